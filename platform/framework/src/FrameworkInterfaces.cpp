#include "framework/FrameworkInterfaces.h"

namespace ZynUnified {

LifeCycle::~LifeCycle() = default;
LifeCycleObserver::~LifeCycleObserver() = default;
ServerAddress::~ServerAddress() = default;
ServerAddressObserver::~ServerAddressObserver() = default;
ServerHealthInformation::~ServerHealthInformation() = default;
ServerHealthInformationObserver::~ServerHealthInformationObserver() = default;
ServiceEventHandler::~ServiceEventHandler() = default;
ServiceEventHandlerObserver::~ServiceEventHandlerObserver() = default;
Authenticator::~Authenticator() = default;
ConfigStoreAddedObserver::~ConfigStoreAddedObserver() = default;
IDataPersistor::~IDataPersistor() = default;
ServicesDispatcherCallback::~ServicesDispatcherCallback() = default;

}  // namespace ZynUnified
