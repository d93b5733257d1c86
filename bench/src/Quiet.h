#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// When the module's working threads have nothing left to do, seen from outside through /proc: the voicemail
// pool's workers and the two dispatchers of the framework. The module offers no such signal of its own, and the
// benchmark must not change the module to get one.
namespace bench {

// Threads of this process whose names begin with one of these: the pool's workers, which take the name of the
// task they run (a class of the module's namespace, or "BT-" and one for a caller that waits) and the pool's name
// between tasks, and the dispatchers.
inline const std::vector<std::string> kWorkingThreads{"zyn-voicemailut", "zyn::", "BT-zyn::", "ServicesDisp",
                                                      "BackgroundDisp"};

// Samples the working threads about once a millisecond until, for `window`, none of them has run and each waits
// on a futex (a worker waiting for the server sits in poll, and counts as busy). Returns the moment after which
// they stayed quiet: the last sample at which one was busy, or the call's start when none was. Runs on the
// calling thread; gives up after `patience` with a Failure.
std::int64_t waitUntilQuiet(std::chrono::milliseconds window = std::chrono::milliseconds(50),
                            std::chrono::seconds patience = std::chrono::seconds(900));

}  // namespace bench
