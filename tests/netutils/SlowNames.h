#pragma once

#include <string>

namespace nettest {

// Makes the name resolution of every host under ".slow.test" wait, on whichever thread asks, until this goes; it
// then fails. Other names resolve as usual. One may exist at a time.
class SlowNames {
public:
    SlowNames();
    // Lets the waiting resolutions go and waits until they have returned.
    ~SlowNames();
    SlowNames(const SlowNames&) = delete;
    SlowNames& operator=(const SlowNames&) = delete;

    // How many resolutions wait now.
    int waiting() const;

    static bool isSlow(const std::string& host);
    // Whether the libraries' calls of the resolver come here. Without it, a slow name would go to the network.
    static bool isInPlace();
};

}  // namespace nettest
