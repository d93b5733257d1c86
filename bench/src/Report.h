#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The table that the benchmark prints: one row per work of the issue, each figure beside its floor.
namespace bench {

struct Row {
    std::string work;
    std::string figure;
    std::string floor;   // "-" where the work has none
    std::string ratio;   // figure over floor, "-" where there is no floor
    std::string target;  // what the figure should stay within
    bool met = false;
};

// "1.234 s", "12.3 ms", "456 us": three significant figures in the unit that suits.
std::string durationText(double seconds);
// "1.93x"
std::string ratioText(double ratio);

// The rows, aligned, with a header; then the notes, one a line.
void printReport(std::FILE* out, const std::string& heading, const std::vector<Row>& rows,
                 const std::vector<std::string>& notes);

}  // namespace bench
