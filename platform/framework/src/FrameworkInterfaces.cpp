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

SSOAuthorizationCallback::~SSOAuthorizationCallback() = default;
std::string SSOAuthorizationCallback::getInterfaceName() const {
    return "SSOAuthorizationCallback";
}

#define ZYN_NAMED_OBJECT(Name)                                                                                    \
    Name::Name(std::shared_ptr<UnifiedFactory> factory) : UnifiedBusinessObjectImpl(std::move(factory), #Name) {} \
    Name::~Name() = default;                                                                                      \
    void Name::initNotifiers() {                                                                                  \
        ensureNotifiers<UnifiedBusinessObjectNotifiersImpl, UnifiedBusinessObjectObserver>();                     \
    }

ZYN_NAMED_OBJECT(ServerAddressImpl)
ZYN_NAMED_OBJECT(ServerHealthInformationImpl)
ZYN_NAMED_OBJECT(ServiceEventHandlerBaseImpl)

#undef ZYN_NAMED_OBJECT

}  // namespace ZynUnified
