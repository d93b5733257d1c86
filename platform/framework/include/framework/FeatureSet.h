#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ZynUnified {

class ServiceEvent;

// The base of every feature-set interface that the factory holds.
class FeatureSet {
public:
    virtual ~FeatureSet();
};

// How the framework drives a feature set. The framework calls it on its own threads.
class FeatureSetAdapter {
public:
    using ServiceEvents = std::shared_ptr<std::vector<std::shared_ptr<ServiceEvent>>>;

    virtual void StartFeatureSet(std::uint32_t featureSetId, ServiceEvents events) = 0;
    virtual void StopFeatureSet(std::uint32_t featureSetId, ServiceEvents events) = 0;
    // After the last stop; the feature set does nothing more.
    virtual void Destroy() = 0;
    virtual bool IsFeatureSetStarted(std::uint32_t featureSetId) = 0;
    virtual bool IsFeatureSetProvisioned(std::uint32_t featureSetId) = 0;
    // The feature sets that must run before this one.
    virtual std::vector<std::uint32_t> GetFeatureSetDependencies(std::uint32_t featureSetId) = 0;
    virtual ~FeatureSetAdapter();
};

}  // namespace ZynUnified
