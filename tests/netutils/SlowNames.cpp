#include "SlowNames.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <mutex>

#include "runtime/NeverDestroyed.h"
#include "support/Wait.h"

// The sanitizers' own wrapper, where there is one: the test's replacement goes through it, as the system's would.
extern "C" int __interceptor_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo**) __attribute__((weak));

namespace nettest {
namespace {

struct Gate {
    std::mutex mutex;  // guards the two below
    std::condition_variable changed;
    bool holding = false;
    int waiting = 0;
};

// Resolver threads that libcurl let go may still be in here while the process exits.
Gate& gate() {
    static zyn::NeverDestroyed<Gate> instance;
    return *instance;
}

}  // namespace

SlowNames::SlowNames() {
    std::lock_guard lock(gate().mutex);
    gate().holding = true;
}

SlowNames::~SlowNames() {
    Gate& state = gate();
    std::unique_lock lock(state.mutex);
    state.holding = false;
    state.changed.notify_all();
    state.changed.wait_for(lock, test::kPatience, [&] { return state.waiting == 0; });
}

int SlowNames::waiting() const {
    std::lock_guard lock(gate().mutex);
    return gate().waiting;
}

bool SlowNames::isSlow(const std::string& host) {
    return host.ends_with(".slow.test");
}

bool SlowNames::isInPlace() {
    return dlsym(RTLD_DEFAULT, "getaddrinfo") == reinterpret_cast<void*>(&::getaddrinfo);
}

}  // namespace nettest

// Takes the place of the system's resolver for the whole test program: libcurl's resolver thread and the address
// lookups of the library call it.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Resolve = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Resolve system = __interceptor_getaddrinfo
                                      ? &__interceptor_getaddrinfo
                                      : reinterpret_cast<Resolve>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!node || !nettest::SlowNames::isSlow(node)) return system(node, service, hints, result);
    auto& state = nettest::gate();
    std::unique_lock lock(state.mutex);
    ++state.waiting;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return !state.holding; });
    --state.waiting;
    state.changed.notify_all();
    return EAI_NONAME;
}
