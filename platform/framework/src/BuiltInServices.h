#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/UnifiedFactory.h"

// The framework's own services and how the factory loads them.
namespace ZynUnified::builtin {

inline constexpr std::uint32_t kSystemServiceId = 1000;
inline constexpr std::uint32_t kConfigServiceId = 1001;
inline constexpr std::uint32_t kTelemetryServiceId = 1002;

void addConfigurationLoaders(std::map<std::string, UnifiedFactory::Loader>& loaders);
void addSystemServiceLoader(std::map<std::string, UnifiedFactory::Loader>& loaders);
void addTelemetryLoader(std::map<std::string, UnifiedFactory::Loader>& loaders);

}  // namespace ZynUnified::builtin
