/*
 * Converts between the short texts people type and the values the API carries: seconds, seven
 * booleans and a mode number. The parsers ignore case and answer bad text with an empty optional,
 * leaving the message to the caller. The day arrays and both name tables share one index, 0 for
 * Sunday, so their order must stay the same.
 */
#include "cli/human_input.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace VelmoraScheduler {
namespace {

constexpr std::array<std::string_view, 7> kDayNames{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// The unsigned char parameter matters: tolower is undefined for most negative values, which a
// plain char can hold.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "mo", "mon", "monday" (any prefix of two letters or more).
std::optional<int> Day(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kFull{"sunday",   "monday", "tuesday", "wednesday",
                                                          "thursday", "friday", "saturday"};
    std::string lower = Lower(name);
    // One letter would be ambiguous, "t" for tuesday or thursday; two are enough to tell all seven
    // apart.
    if (lower.size() < 2) return std::nullopt;
    for (int i = 0; i < 7; ++i)
        if (kFull[static_cast<size_t>(i)].starts_with(lower)) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::chrono::seconds> ParseHumanDuration(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); })) {
        // Nine digits at most, so stoll cannot overflow.
        if (text.size() > 9) return std::nullopt;
        return std::chrono::seconds(std::stoll(std::string(text)));
    }
    long long total = 0;
    // -1 means no digits since the last unit, which tells "h" from "0h". For "1h30m" the total
    // goes 0, 3600, 5400.
    long long number = -1;
    std::string seen;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            number = (number < 0 ? 0 : number) * 10 + (c - '0');
            // The cap keeps the next multiplication, by 10 or by 3600, far below the long long
            // limit.
            if (number > 100000000) return std::nullopt;
            continue;
        }
        char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        long long scale = unit == 'h' ? 3600 : unit == 'm' ? 60 : unit == 's' ? 1 : 0;
        // Each unit once, in order h, m, s, each after a number.
        if (scale == 0 || number < 0 || seen.find(unit) != std::string::npos ||
            (!seen.empty() && std::string("hms").find(unit) < std::string("hms").find(seen.back())))
            return std::nullopt;
        seen += unit;
        total += number * scale;
        number = -1;
    }
    if (number >= 0) return std::nullopt;  // a number without its unit at the end
    return std::chrono::seconds(total);
}

// Zero parts are left out and hours are the largest unit: 5400 gives "1h30m", 3605 "1h5s", 90000
// "25h".
std::string FormatHumanDuration(std::chrono::seconds value) {
    long long s = value.count();
    if (s == 0) return "0s";
    std::string out;
    if (s >= 3600) out += std::to_string(s / 3600) + "h";
    if (s % 3600 >= 60) out += std::to_string(s % 3600 / 60) + "m";
    if (s % 60) out += std::to_string(s % 60) + "s";
    return out;
}

std::optional<std::array<bool, 7>> ParseDays(std::string_view text) {
    std::array<bool, 7> days{};
    std::string lower = Lower(text);
    if (lower == "daily" || lower == "every day" || lower == "all") return std::array<bool, 7>{1, 1, 1, 1, 1, 1, 1};
    if (lower == "weekdays") return std::array<bool, 7>{0, 1, 1, 1, 1, 1, 0};
    if (lower == "weekends") return std::array<bool, 7>{1, 0, 0, 0, 0, 0, 1};
    // Seven times false is a valid answer, unlike the empty optional for text that names no day.
    if (lower == "once" || lower == "none") return days;
    size_t start = 0;
    // The <= lets a trailing comma produce one more, empty part, so "mon," is refused.
    while (start <= lower.size()) {
        size_t comma = lower.find(',', start);
        std::string part = lower.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
        if (part.empty()) return std::nullopt;
        size_t dash = part.find('-');
        auto first = Day(part.substr(0, dash));
        auto last = dash == std::string::npos ? first : Day(part.substr(dash + 1));
        if (!first || !last) return std::nullopt;
        // A range may wrap round the week: "fri-mon".
        for (int d = *first;; d = (d + 1) % 7) {
            days[static_cast<size_t>(d)] = true;
            // Tested after marking, so both ends count and a single day stops at once; "fri-mon"
            // marks 5, 6, 0, 1.
            if (d == *last) break;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return days;
}

std::string FormatDays(const std::array<bool, 7>& days) {
    if (std::ranges::none_of(days, [](bool d) { return d; })) return "once";
    if (std::ranges::all_of(days, [](bool d) { return d; })) return "daily";
    // Monday first reads best: runs of days as ranges.
    std::vector<std::string> parts;
    const int order[] = {1, 2, 3, 4, 5, 6, 0};
    for (int i = 0; i < 7;) {
        if (!days[static_cast<size_t>(order[i])]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < 7 && days[static_cast<size_t>(order[j + 1])]) ++j;
        std::string part(kDayNames[static_cast<size_t>(order[i])]);
        // Three days or more become a range, two a pair: Monday to Wednesday with the weekend
        // gives "mon-wed,sat,sun". Runs end at Sunday, so the days of "fri-mon" come back as
        // "mon,fri-sun".
        if (j - i >= 2) part += "-" + std::string(kDayNames[static_cast<size_t>(order[j])]);
        else if (j > i) part += "," + std::string(kDayNames[static_cast<size_t>(order[j])]);
        parts.push_back(part);
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

std::optional<int> ParseMode(std::string_view text) {
    std::string lower = Lower(text);
    if (lower == "stereo" || lower == "0") return 0;
    if (lower == "joint" || lower == "1") return 1;
    if (lower == "dual" || lower == "2") return 2;
    if (lower == "mono" || lower == "3") return 3;
    return std::nullopt;
}

}  // namespace VelmoraScheduler
