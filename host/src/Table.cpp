/*
 * Lays out rows as aligned text. addRow cleans and clips cells as they arrive, and render measures
 * the stored cells before writing them. Widths count code points, since bytes would misalign text
 * beyond ASCII.
 */
#include "Table.h"

#include <algorithm>
#include <utility>

#include "Json.h"

namespace host {
namespace {

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

std::string clipped(std::string_view text, std::size_t widest) {
    if (widest == 0 || characterCount(text) <= widest) return std::string(text);
    std::size_t end = 0;
    // Keeps widest - 1 whole characters to leave room for the ellipsis: "Subject" at 4 gives
    // "Sub…", and at 1 the ellipsis alone.
    for (std::size_t kept = 0; kept + 1 < widest; ++kept) {
        ++end;
        while (end < text.size() && isContinuation(text[end])) ++end;
    }
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

void Table::addRow(std::vector<std::string> cells) {
    // Missing cells become empty and surplus ones are dropped, so render can index widths by cell.
    cells.resize(columns_.size());
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = clipped(safeText(cells[i]), columns_[i].widest);
    rows_.push_back(std::move(cells));
}

std::string Table::render() const {
    std::vector<std::size_t> widths;
    for (const auto& column : columns_) widths.push_back(characterCount(column.heading));
    for (const auto& row : rows_)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], characterCount(row[i]));

    std::string text;
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Cannot go below zero: widths[i] is the maximum over these same cells.
            const std::string padding(widths[i] - characterCount(cells[i]), ' ');
            if (i > 0) out += "  ";
            out += columns_[i].numeric ? padding + cells[i] : cells[i] + padding;
        }
        // For a blank line npos + 1 is 0, which erases everything.
        out.erase(out.find_last_not_of(' ') + 1);
        text += out + "\n";
    };
    std::vector<std::string> headings;
    for (const auto& column : columns_) headings.push_back(column.heading);
    line(headings);
    for (const auto& row : rows_) line(row);
    return text;
}

}  // namespace host
