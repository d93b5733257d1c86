#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Report.h"

// Every work of the table, measured against the loopback server in one run: the module in hosts, the floors in
// this process, each the median of several runs.
namespace bench {

struct Settings {
    // The size of the large mailbox; the others follow from it (a tenth, a fifth, a hundredth).
    int messages = 200;
    int runs = 3;
    // Recordings that the prefetch fetches; 0: a tenth of the messages.
    int recordings = 0;
    int recordingKb = 80;
    // The idle figure: seconds with the module's clock still, then seconds of the module's clock moved on.
    int idleSeconds = 3;
    int idleModuleSeconds = 7200;
    // The work whose hosts run under perf (first, restart, answer, prefetch, cached, events, fewevents); empty:
    // none.
    std::string profile;
};

// The works that Settings::profile may name.
inline const std::vector<std::string> kWorks{"first", "restart", "answer", "prefetch", "cached", "events", "fewevents"};

// Runs everything and returns the rows; progress goes to `progress`, notes (what each figure rests on) to
// `notes`. Throws Failure when a measurement cannot be made.
std::vector<Row> measure(const Settings& settings, const std::string& workDirectory, std::FILE* progress,
                         std::vector<std::string>& notes);

}  // namespace bench
