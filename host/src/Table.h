#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// Rows of text in aligned columns, for a person. Cells pass through safeText, so nothing in them steers the
// terminal; a column marked numeric is aligned to the right.
class Table {
public:
    struct Column {
        std::string heading;
        std::size_t widest = 0;  // cells are cut to this many characters; 0: never cut
        bool numeric = false;
    };
    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

    void addRow(std::vector<std::string> cells);
    bool empty() const { return rows_.empty(); }
    // The heading line and one line per row, each ending in a line feed; two blanks between columns, none after
    // the last.
    std::string render() const;

private:
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// How many characters (code points) the UTF-8 text has.
std::size_t characterCount(std::string_view text);
// The text cut to `widest` characters, the last of them "…" when something was cut.
std::string clipped(std::string_view text, std::size_t widest);

}  // namespace host
