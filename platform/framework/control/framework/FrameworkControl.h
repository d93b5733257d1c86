#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/SystemService.h"
#include "framework/UnifiedFactory.h"
#include "runtime/SecureString.h"

namespace ZynUnified {

// What a host or a test sets and reads in the framework of one factory. Safe to call from any thread. Changes that
// the framework announces through property notifiers are fired on the factory's services dispatcher; callbacks
// (edge policy, data reset) run on the calling thread.
struct FrameworkControl {
    // Replaces what the factory runs to load the type of that run-time name (TypeMap<...>::typeName<T>()); an empty
    // loader leaves the framework without that type.
    static void setLoader(UnifiedFactory& factory, const std::string& typeName, UnifiedFactory::Loader loader);

    // Configuration. A watched value (ConfigService::getConfigValue) of that key fires its notifier.
    static void setConfigValue(UnifiedFactory& factory, const std::string& key, const std::string& value);
    static void removeConfigValue(UnifiedFactory& factory, const std::string& key);
    // What a lookup with its default flag set answers for a key that is not configured.
    static void setConfigDefault(UnifiedFactory& factory, const std::string& key, const std::string& value);

    // The credentials of one feature set, made on the first call. This sets every value and fires nothing.
    struct CredentialsValues {
        std::uint32_t identifier = 0;
        std::string username;
        zyn::SecureString password;
        zyn::SecureString oauthToken;
        bool ssoEnabled = false;
        bool credentialsVerified = false;
        bool authenticateError = false;
        bool oauth2 = false;
        std::int32_t tokenExpiryTime = 0;
    };
    static void setCredentials(UnifiedFactory& factory, std::uint32_t featureSetId, const CredentialsValues& values);
    // Each sets one value of existing credentials and fires its notifier, changed or not.
    static void setUsername(UnifiedFactory& factory, std::uint32_t featureSetId, const std::string& username);
    static void setPassword(UnifiedFactory& factory, std::uint32_t featureSetId, const zyn::SecureString& password);
    static void setOAuthToken(UnifiedFactory& factory, std::uint32_t featureSetId, const zyn::SecureString& token);
    // Sets the single-sign-on flag; it has no notifier.
    static void setSSOEnabled(UnifiedFactory& factory, std::uint32_t featureSetId, bool enabled);
    static void removeCredentials(UnifiedFactory& factory, std::uint32_t featureSetId);

    // Edge policy; the policy's callbacks are told on this thread.
    static void setServiceAllowed(UnifiedFactory& factory, OvixServiceKindEnum::OvixServiceKind kind, bool allowed);
    // Tells the reset-data callbacks, on this thread.
    static void resetData(UnifiedFactory& factory, std::int32_t reason);

    // Telemetry.
    struct TelemetryEvent {
        std::string name;
        std::map<std::string, std::int32_t> integers;
        std::map<std::string, std::string> strings;
    };
    // Makes a new current event of that name, as the framework does when it starts a reporting period.
    static void createTelemetryEvent(UnifiedFactory& factory, const std::string& name);
    static std::optional<TelemetryEvent> currentTelemetryEvent(UnifiedFactory& factory, const std::string& name);
    // The events marked submittable, in order.
    static std::vector<TelemetryEvent> submittedTelemetryEvents(UnifiedFactory& factory);

    // Forgets what the records keep of the past, as a client does once it has reported it: each server-health record
    // keeps its present state only, and the submitted telemetry events are dropped.
    static void forgetRecords(UnifiedFactory& factory);

    // Modules. Hands over the modules that the factory loaded, in order of loading; the factory forgets them.
    static std::vector<UnifiedFactory::Module> takeModules(UnifiedFactory& factory);
    // Unloads a module that takeModules handed over, once the framework has shut down and every object and thread
    // of the module has gone, the factory too: a module may hold it. True when the process no longer has the
    // module loaded.
    static bool unloadModule(const UnifiedFactory::Module& module);
};

}  // namespace ZynUnified
