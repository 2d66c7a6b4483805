// Output file naming: tokens, the night-programme date rule, numbering of
// taken names, and matching on characters rather than bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "support/case_name.h"
#include "support/temporary_directory.h"
#include "velmora/engine/recording_thread_native.h"
#include "velmora/platform/clock.h"
#include "velmora/platform/code_page.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

struct NamingJob : RecordingThreadNative {
    NamingJob(std::string name, std::string location, bool night) {
        reservationName_ = std::move(name);
        saveLocation_ = std::move(location);
        isNightProgram_ = night;
    }
};

SYSTEMTIME At(uint16_t year, uint16_t month, uint16_t day, uint16_t dayOfWeek, uint16_t hour, uint16_t minute) {
    return SYSTEMTIME{year, month, dayOfWeek, day, hour, minute, 0, 0};
}

class FileNamingTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetLocalClock(nullptr);
        SetAnsiCodePage("");
    }
    void FixClock(SYSTEMTIME now) {
        SetLocalClock([now] { return now; });
    }
    std::u32string Dir() const { return Utf8ToUtf32(directory.String()); }

    TemporaryDirectory directory;
};

struct NamingCase {
    const char* name;
    std::string reservation;  // UTF-8
    std::u32string format;
    bool night;
    SYSTEMTIME now;
    std::u32string expectedFile;  // within the save location
};

// Short names in test listings.
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class NamingTableTest : public FileNamingTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTableTest, ReplacesTokensInOrder) {
    const NamingCase& c = GetParam();
    FixClock(c.now);
    NamingJob job(UnicodeToAnsi(Utf8ToUtf32(c.reservation)), directory.String(), c.night);
    EXPECT_EQ(Utf32ToUtf8(job.GenerateFileName(c.format, U".mp3")),
              Utf32ToUtf8(Dir() + U"/" + c.expectedFile + U".mp3"));
}

const SYSTEMTIME kThursdayMorning = At(2004, 10, 28, 4, 8, 10);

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
        NamingCase{"ParentInTheName", "../../etc/passwd", U"%file%", false, kThursdayMorning,
                   U".._.._etc_passwd"}),
    CaseName());

TEST_F(FileNamingTest, CharactersAreMatchedNotBytesInShiftJis) {
    ASSERT_TRUE(SetAnsiCodePage("CP932"));
    FixClock(kThursdayMorning);
    // 土 is 0x93 0x79 in Shift_JIS: its second byte is 'y'.
    NamingJob job("\x93\x79yyy", directory.String(), false);
    auto path = job.GenerateFileName(U"%file%_ww", U".mp3");
    EXPECT_EQ(Utf32ToUtf8(path), directory.String() + "/土yyy_木.mp3");
    EXPECT_EQ(UnicodeToAnsi(path), directory.String() + "/\x93\x79yyy_\x96\xd8.mp3");
}

TEST_F(FileNamingTest, TakenNamesAreNumbered) {
    FixClock(kThursdayMorning);
    NamingJob job("News", directory.String(), false);
    const std::u32string format = U"%file%_yyyymmdd(ww)";
    auto touch = [](const std::u32string& path) { std::ofstream(Utf32ToUtf8(path)) << "taken"; };

    auto first = job.GenerateFileName(format, U".mp3");
    EXPECT_EQ(first, Dir() + U"/News_20041028(木).mp3");
    touch(first);
    auto second = job.GenerateFileName(format, U".mp3");
    EXPECT_EQ(second, Dir() + U"/News_20041028(木) (1).mp3");
    touch(second);
    EXPECT_EQ(job.GenerateFileName(format, U".mp3"), Dir() + U"/News_20041028(木) (2).mp3");
}

TEST_F(FileNamingTest, ADirectoryWithTheNameIsNotATakenFile) {
    FixClock(kThursdayMorning);
    std::filesystem::create_directory(directory.Path() / "News.mp3");
    NamingJob job("News", directory.String(), false);
    EXPECT_EQ(job.GenerateFileName(U"%file%", U".mp3"), Dir() + U"/News.mp3");
}

struct LocationCase {
    std::string location;
    std::u32string expected;
};

// Short names in test listings.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << "\"" << c.location << "\""; }

class SaveLocationTest : public FileNamingTest, public ::testing::WithParamInterface<LocationCase> {};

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
