// Output file naming: tokens of the template replaced by the programme's name
// and the date, placed in the save location, numbered when the name is taken.
// All matching works on characters decoded from the ANSI code page, so a
// token never matches the second byte of a double-byte character.
//
// Three guards on the programme's name, which comes from guides and not from
// the host's own hand: a separator or a control character becomes '_' (the
// file stays in the save location, and "one line on standard output is the
// path" holds), and a name too long for the file system is shortened, by
// whole characters, until the file's name with its number and extension fits.
#include <string>

#include "velmora/engine/recording_thread_native.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/file_system.h"
#include "velmora/platform/trace.h"

namespace VelmoraNative {
namespace {

constexpr char32_t kPathSeparator = U'/';
constexpr char32_t kDayKanji[7] = {U'日', U'月', U'火', U'水', U'木', U'金', U'土'};

// Every occurrence from left to right, without overlap; inserted text is not
// searched again.
std::u32string ReplaceAll(const std::u32string& text, std::u32string_view token, std::u32string_view value) {
    std::u32string out;
    out.reserve(text.size());
    size_t from = 0;
    while (true) {
        size_t at = text.find(token, from);
        if (at == std::u32string::npos) break;
        out.append(text, from, at - from);
        out.append(value);
        from = at + token.size();
    }
    out.append(text, from, std::u32string::npos);
    return out;
}

std::u32string Digits(unsigned value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return std::u32string(digits.begin(), digits.end());
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The calendar day before `date`.
void PreviousDay(SYSTEMTIME& date) {
    date.wDayOfWeek = static_cast<uint16_t>((date.wDayOfWeek + 6) % 7);
    if (date.wDay > 1) {
        --date.wDay;
        return;
    }
    if (date.wMonth > 1) {
        --date.wMonth;
    } else {
        date.wMonth = 12;
        --date.wYear;
    }
    date.wDay = static_cast<uint16_t>(DaysInMonth(date.wYear, date.wMonth));
}

// Anything at the path, a directory too, makes the name taken: a directory
// of that name could never become the file.
bool Taken(const std::u32string& path) { return EntryExists(UnicodeToAnsi(path)); }

bool IsUnsafeInName(char32_t c) { return c == kPathSeparator || c < 0x20 || c == 0x7F; }

struct DateParts {
    std::u32string year, month, day, dayOfWeek;
};

std::u32string ReplaceTokens(std::u32string_view format, std::u32string_view reservation, const DateParts& date) {
    std::u32string name = ReplaceAll(std::u32string(format), U"%file%", reservation);
    name = ReplaceAll(name, U"yyyy", date.year);
    name = ReplaceAll(name, U"mm", date.month);
    name = ReplaceAll(name, U"dd", date.day);
    return ReplaceAll(name, U"ww", date.dayOfWeek);
}

// The bytes, in the code page, of the last path component of name + suffix:
// the entry the file system must take.
size_t EntryBytes(const std::u32string& name, std::u32string_view suffix) {
    std::u32string entry = name + std::u32string(suffix);
    size_t slash = entry.rfind(kPathSeparator);
    if (slash != std::u32string::npos) entry.erase(0, slash + 1);
    return UnicodeToAnsi(entry).size();
}

// The name for one candidate (`suffix`: " (k)" and the extension): the
// reservation name as long as it can stay within `limit`. A name that fits
// is untouched; one that cannot be made to fit by shortening the programme's
// name is left whole, and creating the file reports it.
struct FittedName {
    std::u32string name;
    size_t keptCharacters = 0;
    bool shortened = false;
};

FittedName FitName(std::u32string_view format, const std::u32string& reservation, const DateParts& date,
                   std::u32string_view suffix, size_t limit) {
    FittedName fitted{ReplaceTokens(format, reservation, date), reservation.size(), false};
    if (EntryBytes(fitted.name, suffix) <= limit || reservation.empty() ||
        format.find(U"%file%") == std::u32string_view::npos)
        return fitted;
    auto fits = [&](size_t keep) {
        return EntryBytes(ReplaceTokens(format, std::u32string_view(reservation).substr(0, keep), date), suffix) <=
               limit;
    };
    if (!fits(0)) return fitted;
    // The length grows with the characters kept: the longest prefix that fits.
    size_t low = 0, high = reservation.size();  // fits(low), !fits(high)
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return {ReplaceTokens(format, std::u32string_view(reservation).substr(0, low), date), low, true};
}

}  // namespace

std::u32string RecordingThreadNative::GenerateFileName(std::u32string_view FilenameFormat,
                                                       std::u32string_view ext) const {
    SYSTEMTIME date{};
    GetLocalTime(&date);
    if (isNightProgram_ && date.wHour < 5) PreviousDay(date);

    // The template is the host's own and is used as given; the programme's
    // name is made safe (see the top of the file).
    std::u32string reservation = AnsiToUnicode(reservationName_.c_str());
    for (char32_t& c : reservation)
        if (IsUnsafeInName(c)) c = U'_';

    const DateParts parts{Digits(date.wYear, 4), Digits(date.wMonth, 2), Digits(date.wDay, 2),
                          std::u32string(1, kDayKanji[date.wDayOfWeek % 7])};
    const size_t limit = LongestEntryName(saveLocation_.c_str());
    std::u32string directory = AnsiToUnicode(saveLocation_.c_str());
    directory += kPathSeparator;

    FittedName fitted = FitName(FilenameFormat, reservation, parts, ext, limit);
    std::u32string path = directory + fitted.name + std::u32string(ext);
    for (unsigned long k = 1; Taken(path); ++k) {
        std::string number = std::to_string(k);
        std::u32string suffix = U" (" + std::u32string(number.begin(), number.end()) + U")" + std::u32string(ext);
        fitted = FitName(FilenameFormat, reservation, parts, suffix, limit);
        path = directory + fitted.name + suffix;
    }
    if (fitted.shortened && TraceListening())
        TraceLine("GenerateFileName: the reservation name was shortened from {0} to {1} characters to fit the "
                  "file system's limit of {2} bytes for a name",
                  {reservation.size(), fitted.keptCharacters, limit});
    return path;
}

}  // namespace VelmoraNative
