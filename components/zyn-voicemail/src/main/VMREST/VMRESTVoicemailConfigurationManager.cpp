/*
 * Queues each settings request as a pool task and, when the task runs, makes one session call and
 * hands its outcome straight to the listeners. Neither request method returns a result, so success
 * and failure both arrive through the notify calls.
 */
#include "VMREST/VMRESTVoicemailConfigurationManager.h"

#include "VMREST/VMRESTSession.h"
#include "VoicemailUtils/ComponentLog.h"
#include "VoicemailUtils/VoicemailUtils.h"

namespace zyn {

void VMRESTVoicemailConfigurationManager::retrieveConfiguration(ConfigType type) {
    VM_LOG_DEBUG("ConfigType: " << configTypeToString(type));
    VoicemailUtils::getInstance()->enqueue(std::make_shared<RetrieveConfigurationHandler>(shared_from_this(), type));
}

void VMRESTVoicemailConfigurationManager::updateConfiguration(const VoicemailConfigurationPtr& configuration) {
    // A null configuration is logged as "none" and still queued.
    VM_LOG_DEBUG("ConfigType: " << (configuration ? configTypeToString(configuration->getType()) : "none"));
    VoicemailUtils::getInstance()->enqueue(
        std::make_shared<UpdateConfigurationHandler>(shared_from_this(), configuration));
}

void VMRESTVoicemailConfigurationManager::RetrieveConfigurationHandler::execute() {
    ErrorPtr error;
    const VoicemailConfigurationPtr configuration = manager_->session_->fetchConfiguration(type_, error);
    manager_->notifyRetrieveConfigurationComplete(type_, configuration, error);
}

void VMRESTVoicemailConfigurationManager::UpdateConfigurationHandler::execute() {
    const ErrorPtr error = manager_->session_->updateConfiguration(configuration_);
    // Listeners get back the object that was submitted, not a fresh copy from the server.
    manager_->notifyUpdateConfigurationComplete(configuration_, error);
}

}  // namespace zyn
