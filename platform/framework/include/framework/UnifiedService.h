#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "framework/UnifiedBusinessObject.h"

// The base of every service that the factory holds: a business object with a bulk-update flag.
namespace ZynUnified {

class UnifiedServiceNotifiers;

class UnifiedServiceObserver : public virtual UnifiedBusinessObjectObserver {
public:
    ~UnifiedServiceObserver() override;
    virtual void OnBulkUpdateInProgressChanged() = 0;
    std::string getInterfaceName() const override;
};

#if defined(__clang__)
#pragma clang diagnostic push
// The typed observer operations stand beside those of the business object on purpose: a call through this
// interface sees only the typed ones, so an observer of a derived class converts without ambiguity.
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
class UnifiedService : public virtual UnifiedBusinessObject {
public:
    ~UnifiedService() override;
    virtual void addObserver(std::weak_ptr<UnifiedServiceObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) = 0;
    virtual std::shared_ptr<UnifiedServiceNotifiers> getUnifiedServiceNotifiers() = 0;
    virtual bool getBulkUpdateInProgress() = 0;
    std::string getInterfaceName() const override;
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

class UnifiedServiceNotifiers : public virtual UnifiedBusinessObjectNotifiers {
public:
    ~UnifiedServiceNotifiers() override;
    virtual std::shared_ptr<PropertyNotifier> getBulkUpdateInProgressNotifier() = 0;
};

class UnifiedServiceNotifiersImpl : public UnifiedBusinessObjectNotifiersImpl,
                                    public virtual UnifiedServiceNotifiers,
                                    public virtual UnifiedServiceObserver {
public:
    UnifiedServiceNotifiersImpl() = default;
    // A copy shares the notifiers of its source and a move takes them over.
    UnifiedServiceNotifiersImpl(const UnifiedServiceNotifiersImpl& other);
    UnifiedServiceNotifiersImpl(UnifiedServiceNotifiersImpl&& other) noexcept;
    UnifiedServiceNotifiersImpl& operator=(const UnifiedServiceNotifiersImpl& other);
    UnifiedServiceNotifiersImpl& operator=(UnifiedServiceNotifiersImpl&& other) noexcept;

    std::shared_ptr<PropertyNotifier> getBulkUpdateInProgressNotifier() override;
    void OnBulkUpdateInProgressChanged() override;
    void OnInfoChanged() override;
    void OnGuidChanged() override;
    std::string getInterfaceName() const override;

    std::shared_ptr<UnifiedServiceNotifiersImpl> shared_from_this();

protected:
    std::shared_ptr<PropertyNotifierImpl> bulkUpdateInProgressNotifier_;
};

// The base of a concrete service. Its observers share the one observer list of the business object.
class UnifiedServiceImpl : public virtual UnifiedService, public UnifiedBusinessObjectImpl {
public:
    UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, const std::string& className);
    UnifiedServiceImpl(std::shared_ptr<UnifiedFactory> factory, bool dispatcherOwned, const std::string& className);
    ~UnifiedServiceImpl() override;

    using UnifiedBusinessObjectImpl::addObserver;
    using UnifiedBusinessObjectImpl::removeObserver;
    void addObserver(std::weak_ptr<UnifiedServiceObserver> observer) override;
    void removeObserver(std::weak_ptr<UnifiedServiceObserver> observer) override;
    std::shared_ptr<UnifiedServiceNotifiers> getUnifiedServiceNotifiers() override;
    bool getBulkUpdateInProgress() override;

    virtual std::string getClassName() const;

protected:
    void setBulkUpdateInProgress(bool inProgress);
    void fireOnBulkUpdateInProgressChanged();

private:
    std::atomic<bool> bulkUpdateInProgress_ = false;
};

}  // namespace ZynUnified
