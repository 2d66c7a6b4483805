/*
 * Lays rows out as text columns, measuring each cell in terminal columns rather than bytes so that
 * wide East Asian characters line up.
 */
#include "cli/table.h"

#include <algorithm>
#include <cstdint>

#include "common/utf.h"

namespace VelmoraScheduler {
namespace {

size_t Width(const std::string& text) {
    size_t width = 0;
    for (char16_t c : Utf8ToUtf16(text)) {
        if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the second half of a pair
        // Ranges of characters that terminals usually draw two columns wide, such as Hangul and
        // full-width forms.
        bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

}  // namespace

std::string Table::Render() const {
    std::vector<size_t> widths;
    for (const auto& row : rows_)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], Width(row[i]));
        }
    std::string out;
    for (const auto& row : rows_) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Two spaces separate columns: a cell of width 2 in a column of 4 gets 4. The last
            // cell gets none, so no padding trails the line.
            if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace VelmoraScheduler
