// Output file naming: tokens of the template replaced by the programme's name
// and the date, placed in the save location, numbered when the name is taken.
// All matching works on characters decoded from the ANSI code page, so a
// token never matches the second byte of a double-byte character.
#include <string>

#include "velmora/engine/recording_thread_native.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/file_system.h"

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

bool Exists(const std::u32string& path) { return FileExists(UnicodeToAnsi(path)); }

}  // namespace

std::u32string RecordingThreadNative::GenerateFileName(std::u32string_view FilenameFormat,
                                                       std::u32string_view ext) const {
    SYSTEMTIME date{};
    GetLocalTime(&date);
    if (isNightProgram_ && date.wHour < 5) PreviousDay(date);

    // A separator in the programme's name would place the file outside the
    // save location; the template is the host's own and is used as given.
    std::u32string reservation = AnsiToUnicode(reservationName_.c_str());
    for (char32_t& c : reservation)
        if (c == kPathSeparator) c = U'_';

    std::u32string name = ReplaceAll(std::u32string(FilenameFormat), U"%file%", reservation);
    name = ReplaceAll(name, U"yyyy", Digits(date.wYear, 4));
    name = ReplaceAll(name, U"mm", Digits(date.wMonth, 2));
    name = ReplaceAll(name, U"dd", Digits(date.wDay, 2));
    name = ReplaceAll(name, U"ww", std::u32string(1, kDayKanji[date.wDayOfWeek % 7]));

    std::u32string directory = AnsiToUnicode(saveLocation_.c_str());
    directory += kPathSeparator;
    std::u32string path = directory + name + std::u32string(ext);
    for (unsigned long k = 1; Exists(path); ++k) {
        std::string number = std::to_string(k);
        path = directory + name + U" (" + std::u32string(number.begin(), number.end()) + U")" + std::u32string(ext);
    }
    return path;
}

}  // namespace VelmoraNative
