// Output file naming: tokens, the night-programme date rule, numbering of
// taken names, and matching on characters rather than bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/temporary_directory.h"
#include "velmora/engine/recording_thread_native.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/code_page.h"
#include "velmora/platform/file_system.h"
#include "velmora/platform/trace.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Writes the inherited fields directly, so GenerateFileName can be called without a Start or a
// capture device. The name is expected in bytes of the ANSI code page in force, which is why the
// tests convert UTF-8 text before passing it in.
struct NamingJob : RecordingThreadNative {
    NamingJob(std::string name, std::string location, bool night) {
        reservationName_ = std::move(name);
        saveLocation_ = std::move(location);
        isNightProgram_ = night;
    }
};

// Takes the day before the weekday, as a date is read, and swaps them into SYSTEMTIME's order,
// where the weekday comes first. Weekdays count from 0 for Sunday, so Thursday is 4. Nothing
// checks that the weekday fits the date.
SYSTEMTIME At(uint16_t year, uint16_t month, uint16_t day, uint16_t dayOfWeek, uint16_t hour, uint16_t minute) {
    return SYSTEMTIME{year, month, dayOfWeek, day, hour, minute, 0, 0};
}

class FileNamingTest : public ::testing::Test {
protected:
    // The clock, code page and trace sink are set through free functions and would outlast the
    // test, so they are put back here, which also covers a test that a failed ASSERT ended early.
    void TearDown() override {
        SetLocalClock(nullptr);
        SetAnsiCodePage("");
        SetTraceSink({});
    }
    // The lambda holds its own copy of the time, so the clock stays valid after the caller's value
    // is gone, and repeated calls see the same moment.
    void FixClock(SYSTEMTIME now) {
        SetLocalClock([now] { return now; });
    }
    std::u32string Dir() const { return Utf8ToUtf32(directory.String()); }

    // Belongs to the fixture, which GoogleTest builds anew for each test. Expected names without a
    // number rely on no entry of that name being here yet.
    TemporaryDirectory directory;
};

struct NamingCase {
    const char* name;
    std::string reservation;  // UTF-8
    std::u32string format;
    bool night;
    // Supplies the date and the weekday. With the night flag set, an hour before 5 moves both back
    // one day.
    SYSTEMTIME now;
    std::u32string expectedFile;  // within the save location
};

// Short names in test listings.
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class NamingTableTest : public FileNamingTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTableTest, ReplacesTokensInOrder) {
    const NamingCase& c = GetParam();
    FixClock(c.now);
    // The table is written in UTF-8 but the job wants code page bytes, so the name goes through
    // UTF-32 on its way.
    NamingJob job(UnicodeToAnsi(Utf8ToUtf32(c.reservation)), directory.String(), c.night);
    EXPECT_EQ(Utf32ToUtf8(job.GenerateFileName(c.format, U".mp3")),
              Utf32ToUtf8(Dir() + U"/" + c.expectedFile + U".mp3"));
}

// A Thursday in October, so ww gives 木 and mm gives 10. The hour is past five, so the night rule
// would not move it either.
const SYSTEMTIME kThursdayMorning = At(2004, 10, 28, 4, 8, 10);

// The name is put in before the date tokens are replaced, so "Goodmm" becomes "Good10". Tokens are
// taken from the left in full: five y's give 2004 and a spare y, three m's give 10 and a spare m.
// The night rows step back over real calendar edges: 02:00 on 1 March 2004 gives 29 February, and
// 00:30 on 1 January 2005 gives 31 December 2004, each with the earlier day's weekday. Separators
// in the name become underscores while dots stay.
INSTANTIATE_TEST_SUITE_P(
    Tokens, NamingTableTest,
    ::testing::Values(
        NamingCase{"AllTokens", "News", U"%file%_yyyymmdd(ww)", false, kThursdayMorning, U"News_20041028(木)"},
        NamingCase{"NightBeforeFive", "News", U"%file%_yyyymmdd(ww)", true, At(2004, 10, 29, 5, 1, 30),
                   U"News_20041028(木)"},
        NamingCase{"NightAtFive", "News", U"%file%_yyyymmdd(ww)", true, At(2004, 10, 29, 5, 5, 0),
                   U"News_20041029(金)"},
        NamingCase{"NightLeapDay", "News", U"yyyymmddww", true, At(2004, 3, 1, 1, 2, 0), U"20040229日"},
        NamingCase{"NightNewYear", "News", U"yyyymmddww", true, At(2005, 1, 1, 6, 0, 30), U"20041231金"},
        NamingCase{"NightFlagCleared", "News", U"yyyymmddww", false, At(2005, 1, 1, 6, 0, 30), U"20050101土"},
        NamingCase{"NameBringsAToken", "Goodmm", U"%file%", false, kThursdayMorning, U"Good10"},
        NamingCase{"FiveYs", "", U"yyyyy", false, kThursdayMorning, U"2004y"},
        NamingCase{"FourMs", "", U"mmmm", false, kThursdayMorning, U"1010"},
        NamingCase{"ThreeMs", "", U"mmm", false, kThursdayMorning, U"10m"},
        NamingCase{"NoTokens", "News", U"rec", false, kThursdayMorning, U"rec"},
        NamingCase{"LeadingZeros", "", U"yyyy-mm-dd", false, At(2004, 3, 7, 0, 12, 0), U"2004-03-07"},
        NamingCase{"ShortYear", "", U"yyyy", false, At(999, 3, 7, 0, 12, 0), U"0999"},
        NamingCase{"UpperCaseIsNotAToken", "News", U"YYYY MM DD WW %FILE%", false, kThursdayMorning,
                   U"YYYY MM DD WW %FILE%"},
        NamingCase{"KanjiBeforeYs", "土yyy", U"%file%", false, kThursdayMorning, U"土yyy"},
        NamingCase{"SeparatorInTheName", "AC/DC Special", U"%file%", false, kThursdayMorning, U"AC_DC Special"},
        NamingCase{"NewlineInTheName", "News\nrm -rf", U"%file%", false, kThursdayMorning, U"News_rm -rf"},
        NamingCase{"ParentInTheName", "../../etc/passwd", U"%file%", false, kThursdayMorning,
                   U".._.._etc_passwd"}),
    CaseName());

// In bytes this name ends in four y's in a row, the second half of 土 and three real ones. A search
// over bytes would see yyyy, put 2004 there and leave half a character behind.
TEST_F(FileNamingTest, CharactersAreMatchedNotBytesInShiftJis) {
    // Has to come before the call below, since the job's raw bytes are only 土yyy when read as
    // CP932.
    ASSERT_TRUE(SetAnsiCodePage("CP932"));
    FixClock(kThursdayMorning);
    // 土 is 0x93 0x79 in Shift_JIS: its second byte is 'y'.
    NamingJob job("\x93\x79yyy", directory.String(), false);
    auto path = job.GenerateFileName(U"%file%_ww", U".mp3");
    EXPECT_EQ(Utf32ToUtf8(path), directory.String() + "/土yyy_木.mp3");
    // The same path turned back into the code page: 土 keeps its two original bytes, and 木 from the
    // ww token becomes 0x96 0xD8.
    EXPECT_EQ(UnicodeToAnsi(path), directory.String() + "/\x93\x79yyy_\x96\xd8.mp3");
}

TEST_F(FileNamingTest, TakenNamesAreNumbered) {
    FixClock(kThursdayMorning);
    NamingJob job("News", directory.String(), false);
    const std::u32string format = U"%file%_yyyymmdd(ww)";
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the next name is asked for.
    auto touch = [](const std::u32string& path) { std::ofstream(Utf32ToUtf8(path)) << "taken"; };

    auto first = job.GenerateFileName(format, U".mp3");
    EXPECT_EQ(first, Dir() + U"/News_20041028(木).mp3");
    touch(first);
    auto second = job.GenerateFileName(format, U".mp3");
    EXPECT_EQ(second, Dir() + U"/News_20041028(木) (1).mp3");
    touch(second);
    EXPECT_EQ(job.GenerateFileName(format, U".mp3"), Dir() + U"/News_20041028(木) (2).mp3");
}

// Any entry makes the name taken: a directory or a dangling link could never
// become the recording.
TEST_F(FileNamingTest, EveryKindOfEntryTakesTheName) {
    FixClock(kThursdayMorning);
    std::filesystem::create_directory(directory.Path() / "News.mp3");
    // The link's target does not exist, so a check that follows links would call this name free.
    std::filesystem::create_symlink(directory.Path() / "nowhere", directory.Path() / "News (1).mp3");
    std::ofstream(directory.Path() / "News (2).mp3") << "taken";
    NamingJob job("News", directory.String(), false);
    EXPECT_EQ(job.GenerateFileName(U"%file%", U".mp3"), Dir() + U"/News (3).mp3");
}

TEST_F(FileNamingTest, ControlCharactersInTheNameBecomeUnderscores) {
    FixClock(kThursdayMorning);
    // The literal is split before E because a hex escape takes in every hex digit that follows,
    // and \x1fE would be read as one character. Each control character becomes its own underscore,
    // so the three after D give three.
    std::string name = "A\nB\rC\x1b[31mD\x7f\x01\x1f" "E\tF";
    NamingJob job(name, directory.String(), false);
    // The template is the host's own and keeps what it holds.
    EXPECT_EQ(job.GenerateFileName(U"%file%\t", U".mp3"), Dir() + U"/A_B_C_[31mD___E_F\t.mp3");
}

// Long programme names: the file's whole name, with its number and the
// extension, fits the file system's limit; the name is cut on a character
// boundary of the code page, and a name that fits is left alone.
struct LongNameCase {
    const char* name;
    const char* codePage;
    std::u32string character;  // the name is this repeated
    size_t characterBytes;     // in the code page
    size_t overLimitBy;        // the name's bytes beyond what the first choice holds (0: exactly fits)
    // Also the number expected in the result: 0 gives none, 11 gives " (11)".
    int taken;                 // names already taken before the call
};

void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name; }

class LongNameTest : public FileNamingTest, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameTest, TheWholeNameFitsTheFileSystem) {
    const LongNameCase& c = GetParam();
    ASSERT_TRUE(SetAnsiCodePage(c.codePage));
    FixClock(kThursdayMorning);
    const std::u32string format = U"%file%_yyyymmdd";
    // Asked of the directory's own file system, as the limit can differ between them. It is
    // compared with bytes, not characters.
    const size_t limit = LongestEntryName(directory.String());
    const size_t fixedBytes = std::string("_20041028.mp3").size();
    // Whole characters only: the name's bytes up to the limit, then beyond it.
    const size_t fitting = (limit - fixedBytes) / c.characterBytes;
    std::u32string reservation;
    // The excess is rounded up to whole characters: 1 byte over with 3-byte characters adds (1 +
    // 2) / 3 = 1 character, and 0 adds none.
    for (size_t i = 0; i < fitting + (c.overLimitBy + c.characterBytes - 1) / c.characterBytes; ++i)
        reservation += c.character;
    NamingJob job(UnicodeToAnsi(reservation), directory.String(), false);

    // Takes the names through the job itself, so these are the very names, shortened or not, that
    // the measured call will run into.
    for (int k = 0; k < c.taken; ++k) {
        auto path = UnicodeToAnsi(job.GenerateFileName(format, U".mp3"));
        ASSERT_TRUE(std::ofstream(path)) << "could not take " << Utf32ToUtf8(AnsiToUnicode(path));
    }
    std::vector<std::string> traces;
    // Set only after the loop, so the lines counted below come from the one call that follows.
    SetTraceSink([&](std::string_view line) { traces.emplace_back(line); });
    const std::u32string path = job.GenerateFileName(format, U".mp3");
    SetTraceSink({});

    const std::u32string entry = path.substr(Dir().size() + 1);
    const std::string bytes = UnicodeToAnsi(entry);
    EXPECT_LE(bytes.size(), limit);
    // Half a character would not survive the trip through UTF-32 and back, so equality shows a
    // clean cut.
    EXPECT_EQ(AnsiToUnicode(bytes), entry) << "cut inside a character";
    const std::u32string number = c.taken == 0 ? U"" : U" (" + Utf8ToUtf32(std::to_string(c.taken)) + U")";
    ASSERT_TRUE(entry.ends_with(U"_20041028" + number + U".mp3")) << Utf32ToUtf8(entry);
    // Strips the 9 characters of the date part, the number and the 4 of the extension. What is
    // left is the part of the reservation name that was kept.
    const std::u32string kept = entry.substr(0, entry.size() - (9 + number.size() + 4));
    EXPECT_TRUE(reservation.starts_with(kept));
    // The number counts too. With a limit of 255, 242 ASCII letters and the 13 fixed bytes fit
    // exactly, but " (1)" makes 259 and the name must be cut.
    const bool fitsWhole = reservation.size() * c.characterBytes + fixedBytes + (number.size()) <= limit;
    if (fitsWhole) {
        EXPECT_EQ(kept, reservation);
        EXPECT_TRUE(traces.empty());
    } else {
        // As long as it can be: one more character would not fit.
        EXPECT_GT(bytes.size() + c.characterBytes, limit);
        // One line for the call, even when it had to pass over several taken numbers.
        EXPECT_EQ(traces.size(), 1u);
        // The check above lets the test go on, and front() on an empty vector is undefined.
        ASSERT_FALSE(traces.empty());
        EXPECT_NE(traces.front().find("shortened"), std::string::npos) << traces.front();
    }
    // The last word is the file system's: the name must really open for writing.
    std::ofstream created(UnicodeToAnsi(path));
    EXPECT_TRUE(created) << "the chosen name cannot be created";
}

// Rows with nothing over the limit but names taken are those where the number alone may push the
// name past it. Eleven taken names bring in a two-digit number, which leaves one byte less for the
// name.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LongNameTest,
    ::testing::Values(LongNameCase{"AsciiFitsExactly", "UTF-8", U"a", 1, 0, 0},
                      LongNameCase{"AsciiOneByteOver", "UTF-8", U"a", 1, 1, 0},
                      LongNameCase{"AsciiFitsThenNumbered", "UTF-8", U"a", 1, 0, 1},
                      LongNameCase{"AsciiNumberedTwice", "UTF-8", U"a", 1, 0, 2},
                      LongNameCase{"AsciiFarOver", "UTF-8", U"a", 1, 400, 11},
                      LongNameCase{"JapaneseUtf8OneOver", "UTF-8", U"放", 3, 1, 0},
                      LongNameCase{"JapaneseUtf8Numbered", "UTF-8", U"放", 3, 0, 1},
                      LongNameCase{"ShiftJisOneOver", "CP932", U"放", 2, 1, 0},
                      LongNameCase{"ShiftJisNumbered", "CP932", U"放", 2, 0, 3}),
    CaseName());

struct LocationCase {
    std::string location;
    std::u32string expected;
};

// Short names in test listings.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << "\"" << c.location << "\""; }

class SaveLocationTest : public FileNamingTest, public ::testing::WithParamInterface<LocationCase> {};

// The separator is added without looking at the location's end, so "/srv/rec/" yields a double
// slash and an empty location yields a path in the root.
TEST_P(SaveLocationTest, OneSeparatorIsAlwaysAdded) {
    FixClock(kThursdayMorning);
    NamingJob job("News", GetParam().location, false);
    EXPECT_EQ(job.GenerateFileName(U"%file%", U".mp3"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Locations, SaveLocationTest,
                         ::testing::Values(LocationCase{"", U"/News.mp3"},
                                           LocationCase{"/srv/rec/", U"/srv/rec//News.mp3"},
                                           LocationCase{"/srv/rec", U"/srv/rec/News.mp3"}));

}  // namespace
}  // namespace VelmoraTest
