/*
 * Turns measurements into short texts and prints them as an aligned table followed by the notes.
 * The printing makes two passes over the rows, one to find each column's width and one to write
 * the lines, so both must build their cells in the same way.
 */
#include "Report.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bench {
namespace {

std::string threeFigures(double value, const char* unit) {
    // Fewer decimals as the value grows: 1.234 gives "1.23", 12.34 gives "12.3" and 456.7 gives
    // "457". The choice is made before rounding, so 9.996 prints as "10.00".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

}  // namespace

// Scales to the largest unit that leaves at least 1 before the point: 0.0123 becomes "12.3 ms".
// Anything below a millisecond is given in microseconds, so zero reads "0.00 us".
std::string durationText(double seconds) {
    if (seconds >= 1) return threeFigures(seconds, "s");
    if (seconds >= 1e-3) return threeFigures(seconds * 1e3, "ms");
    return threeFigures(seconds * 1e6, "us");
}

std::string ratioText(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
}

void printReport(std::FILE* out, const std::string& heading, const std::vector<Row>& rows,
                 const std::vector<std::string>& notes) {
    const std::array<std::string, 6> titles{"work", "figure", "floor", "ratio", "target", "met"};
    // Starts from the titles, so a column is never narrower than its heading, even with no rows.
    std::array<std::size_t, 6> widths{};
    for (std::size_t column = 0; column < titles.size(); ++column) widths[column] = titles[column].size();
    const auto cells = [](const Row& row) {
        return std::array<std::string, 6>{row.work,  row.figure, row.floor,
                                          row.ratio, row.target, row.met ? "yes" : "NO"};
    };
    for (const auto& row : rows) {
        const auto values = cells(row);
        for (std::size_t column = 0; column < values.size(); ++column)
            widths[column] = std::max(widths[column], values[column].size());
    }
    // The widths must cover every cell before this runs, since the padding is an unsigned
    // subtraction that would wrap for a wider cell.
    const auto printLine = [&](const std::array<std::string, 6>& values) {
        std::string line;
        for (std::size_t column = 0; column < values.size(); ++column) {
            std::string cell = values[column];
            // The work reads from the left, the numbers from the right.
            const std::string padding(widths[column] - cell.size(), ' ');
            line += column == 0 || column == 5 ? cell + padding : padding + cell;
            if (column + 1 < values.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    };
    std::fprintf(out, "%s\n\n", heading.c_str());
    printLine(titles);
    for (const auto& row : rows) printLine(cells(row));
    if (!notes.empty()) std::fprintf(out, "\n");
    for (const auto& note : notes) std::fprintf(out, "%s\n", note.c_str());
    std::fflush(out);
}

}  // namespace bench
