#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/UnifiedBusinessObject.h"

// Interfaces of the framework that no service of this client uses beyond their names.
namespace ZynUnified {

#define ZYN_NAMED_INTERFACE(Name, Base)                                 \
    class Name : public virtual Base {                                  \
    public:                                                             \
        ~Name() override;                                               \
        std::string getInterfaceName() const override { return #Name; } \
    }

ZYN_NAMED_INTERFACE(LifeCycle, UnifiedBusinessObject);
ZYN_NAMED_INTERFACE(LifeCycleObserver, UnifiedBusinessObjectObserver);
ZYN_NAMED_INTERFACE(ServerAddress, UnifiedBusinessObject);
ZYN_NAMED_INTERFACE(ServerAddressObserver, UnifiedBusinessObjectObserver);
ZYN_NAMED_INTERFACE(ServerHealthInformation, UnifiedBusinessObject);
ZYN_NAMED_INTERFACE(ServerHealthInformationObserver, UnifiedBusinessObjectObserver);
ZYN_NAMED_INTERFACE(ServiceEventHandler, UnifiedBusinessObject);
ZYN_NAMED_INTERFACE(ServiceEventHandlerObserver, UnifiedBusinessObjectObserver);

#undef ZYN_NAMED_INTERFACE

// The plain business objects behind the named interfaces above. No service of this client makes one.
#define ZYN_NAMED_OBJECT(Name, Interface)                                     \
    class Name : public virtual Interface, public UnifiedBusinessObjectImpl { \
    public:                                                                   \
        explicit Name(std::shared_ptr<UnifiedFactory> factory);               \
        ~Name() override;                                                     \
                                                                              \
    protected:                                                                \
        void initNotifiers() override;                                        \
    }

ZYN_NAMED_OBJECT(ServerAddressImpl, ServerAddress);
ZYN_NAMED_OBJECT(ServerHealthInformationImpl, ServerHealthInformation);
ZYN_NAMED_OBJECT(ServiceEventHandlerBaseImpl, ServiceEventHandler);

#undef ZYN_NAMED_OBJECT

// The base of the callbacks of the client's single sign-on. No feature set of this client registers one.
class SSOAuthorizationCallback : public UnifiedCallback {
public:
    ~SSOAuthorizationCallback() override;
    std::string getInterfaceName() const override;
};

class Authenticator {
public:
    virtual ~Authenticator();
};

class ConfigStoreAddedObserver {
public:
    virtual ~ConfigStoreAddedObserver();
};

class IDataPersistor {
public:
    virtual ~IDataPersistor();
};

class ServicesDispatcherCallback {
public:
    virtual ~ServicesDispatcherCallback();
};

// A module as the framework lists it.
struct LibraryRecord {
    std::string name;
    std::string path;
    std::vector<std::string> services;
    std::vector<std::uint32_t> featureSetIds;
};

struct UserProfileEmailAddress {
    std::string address;
    std::int32_t type = 0;
};

}  // namespace ZynUnified
