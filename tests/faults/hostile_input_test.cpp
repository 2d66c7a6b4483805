// Hostile values from the host, through the public handles only: text that
// is not valid UTF-16, NULs inside, names far beyond any file system's
// limit, day indexes around the week, every edge of bit rate and mode, and
// date-times at the ends of what the handle can represent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support/case_name.h"
#include "host/host_test_support.h"
#include "support/mp3_decoding.h"
#include "mp3_frames.h"
#include "velmora/engine/error_texts.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"

namespace VelmoraTest {
namespace {

using namespace std::chrono;
using VelmoraNative::MP3RecordingThreadWrapper;
using Texts = std::vector<std::string>;
using DateTime = MP3RecordingThreadWrapper::DateTime;

// The full list of boxes expected, in order, when the file cannot be made. Whole vectors are
// compared, so a missing, extra or swapped box fails the test as well.
const Texts kFileRefused{VelmoraNative::kMp3FileFailed, VelmoraNative::kLibraryInitFailed};
const Texts kStreamRefused{VelmoraNative::kEncoderStreamFailed, VelmoraNative::kLibraryInitFailed};

// True when every surrogate is half of a high-low pair.
bool IsValidUtf16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A low surrogate met here has no high one before it, because the extra step below jumps
        // over the low half of each good pair. The reversed pair DE00 D83D therefore fails on its
        // first unit.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // The end of the text is tested first, so that a high surrogate in the last place does
            // not read past the view. In "a", D83D, DE00, "z" the pair at 1 and 2 passes and the
            // scan goes on at 3.
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

// A job handle on the scripted device, saving under `inside`, a directory of
// a scratch directory that must hold nothing else afterwards.
class HostileHandle : public ::testing::Test {
protected:
    // The reservation name "n" is what the template "%file%" turns into, hence the "n.mp3"
    // expected when the save location is the field under test.
    explicit HostileHandle(const char* codePage = "UTF-8") : codePage_(codePage) {
        std::filesystem::create_directory(inside_);
        job_.set_SaveLocation(HostPath(inside_));
        job_.set_ReservationName(u"n");
    }
    // Runs after each test of the derived fixtures, also after one that returned early or failed
    // an ASSERT, so the checks on open streams and stray files hold for refused starts too. The
    // job is stopped first, since a running one may rightly have a stream open.
    ~HostileHandle() override {
        job_.Stop();
        EXPECT_EQ(device_->StreamsOpen(), 0);
        std::vector<std::filesystem::path> entries;
        // Lists the top level only: whatever a test made below `inside_` is allowed, while a file
        // or directory beside it breaks the comparison with the one expected entry.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) entries.push_back(entry.path());
        EXPECT_EQ(entries, std::vector<std::filesystem::path>{inside_}) << "written outside the save location";
    }

    // Records half a second of the counting pattern; the file it went to.
    std::filesystem::path Record(const std::u16string& filenameFormat, uint16_t channels) {
        // After a refused start the returned path is empty and nothing is fed to the device;
        // callers find out from the path or from the missing file.
        const bool started = job_.Start(filenameFormat);
        EXPECT_TRUE(started) << ::testing::PrintToString(boxes_.Texts());
        if (!started) return {};
        EXPECT_EQ(device_->LastFormat().channels, channels);
        // 22050 sample frames of 2 bytes per channel: 88200 bytes in stereo, 44100 in mono.
        EXPECT_TRUE(device_->AppendPattern(size_t{22050} * 2 * channels));
        // Callers walk or decode the file as soon as this returns, so the job has to be stopped
        // here.
        job_.Stop();
        const std::u16string name = job_.get_CapturingFileName();
        EXPECT_TRUE(IsValidUtf16(name));
        return VelmoraNative::Utf16ToAnsi(name);
    }

    // The order of these members matters. They are built from top to bottom, so the code page is
    // set before the rest exist and `inside_` can use `folder_`; they are destroyed from bottom to
    // top, so the job goes while its device, boxes and directory are still there.
    VelmoraTest::CodePageScope codePage_;
    VelmoraTest::ScriptedDevice device_;
    VelmoraTest::ErrorBoxes boxes_;
    VelmoraTest::TemporaryDirectory folder_;
    std::filesystem::path inside_ = folder_.Path() / "inside";
    MP3RecordingThreadWrapper job_;
};

// ---- Text fields ----

struct TextCase {
    const char* name;
    std::u16string text;
    // What the handle gives back, per code page: a character the code page
    // cannot hold (a lone surrogate always) becomes its substitute, U+FFFD in
    // UTF-8 and '?' in CP932. A file or directory of this name is made.
    std::u16string backInUtf8;
    std::u16string backInCp932;
    bool fitsFileSystem;  // false: no file or directory can have the name (a programme's name is shortened)
};
// GoogleTest finds this overload through the argument's type and prints the name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

enum class Field { ReservationName, Template, SaveLocation };
const char* FieldName(Field field) {
    switch (field) {
        case Field::ReservationName: return "InName";
        case Field::Template: return "InTemplate";
        case Field::SaveLocation: return "InSaveLocation";
    }
    // No enumerator gets here; the return keeps the function from running off its end.
    return "";
}

// `name` becomes part of a test name, where a hyphen is not allowed, so it is kept apart from
// `charset`, the spelling that selects the code page.
struct CodePage {
    const char* name;
    const char* charset;
};

// Must stay above kTexts, which copies it: within one source file such objects are initialised in
// the order of their definitions.
const std::u16string k64KiB(64 * 1024, u'x');
constexpr size_t kLongestName = 255;  // the file systems the tests run on

// The texts with a NUL are built with an explicit length, since a plain literal would end at the
// NUL; what comes back does end there. The "z" after an escape is deliberate too: a hex escape
// takes in every hex digit that follows, so a letter from a to f would become part of it.
const TextCase kTexts[] = {
    {"LoneHighSurrogate", u"a\xD800z", u"a\xFFFDz", u"a?z", true},
    {"LoneLowSurrogate", u"a\xDC00z", u"a\xFFFDz", u"a?z", true},
    {"ReversedPair", u"a\xDE00\xD83Dz", u"a\xFFFD\xFFFDz", u"a??z", true},
    {"HighSurrogateAtTheEnd", u"az\xD83D", u"az\xFFFD", u"az?", true},
    {"LowSurrogateFirst", u"\xDE00z", u"\xFFFDz", u"?z", true},
    {"PairKept", u"a\xD83D\xDE00z", u"a\xD83D\xDE00z", u"a?z", true},
    {"NulInside", std::u16string(u"ab\0cd", 5), u"ab", u"ab", true},
    {"NulAfterLoneSurrogate", std::u16string(u"\xD800\0z", 3), u"\xFFFD", u"?", true},
    {"SixtyFourKiB", k64KiB, k64KiB, k64KiB, false},
};

class HostileText : public HostileHandle,
                    public ::testing::WithParamInterface<std::tuple<TextCase, Field, CodePage>> {
protected:
    // The base is constructed before the parameter interface, but GetParam is static and
    // GoogleTest sets its value before it creates the fixture, so the code page can be passed on
    // from here.
    HostileText() : HostileHandle(std::get<2>(GetParam()).charset) {}
};

// Puts one text into one of three fields, works out the path the recording should get, and then
// expects either a refusal that leaves nothing behind or a decodable file at that path. Nine
// texts, three fields and two code pages make 54 tests.
TEST_P(HostileText, ComesBackValidAndStartRecordsInsideTheSaveLocationOrShowsTheFileBox) {
    const auto& [c, field, codePage] = GetParam();
    // The string_view makes this compare characters; two `const char*` would be compared by
    // address.
    const std::u16string& back = std::string_view(codePage.name) == "Utf8" ? c.backInUtf8 : c.backInCp932;
    const std::filesystem::path narrow(back);  // ASCII, or UTF-8 in the UTF-8 code page
    std::u16string filenameFormat = u"%file%";
    std::filesystem::path expected;
    switch (field) {
        // Only the file name is cut, not the field: all 65536 characters are read back, while the
        // file gets 251 of them, which with ".mp3" makes 255.
        case Field::ReservationName:
            job_.set_ReservationName(c.text);
            EXPECT_EQ(job_.get_ReservationName(), back);
            EXPECT_EQ(job_.ToString(), back);
            // Too long a name is cut to what the file system takes, with ".mp3".
            expected = inside_ / (c.fitsFileSystem ? narrow.string() + ".mp3"
                                                   : narrow.string().substr(0, kLongestName - 4) + ".mp3");
            break;
        // The text is itself the whole template and holds no "%file%", so the reservation name "n"
        // plays no part in the expected name.
        case Field::Template:
            filenameFormat = c.text;
            expected = inside_ / (narrow.string() + ".mp3");
            break;
        case Field::SaveLocation:
            job_.set_SaveLocation(HostPath(inside_) + u"/" + c.text);
            EXPECT_EQ(job_.get_SaveLocation(), HostPath(inside_) + u"/" + back);
            // Skipped for the 64 KiB text, as create_directories would throw on a name that long
            // before Start had been tried.
            if (c.fitsFileSystem) std::filesystem::create_directories(inside_ / narrow);
            expected = inside_ / narrow / "n.mp3";
            break;
    }
    EXPECT_TRUE(IsValidUtf16(job_.get_ReservationName()));
    EXPECT_TRUE(IsValidUtf16(job_.get_SaveLocation()));

    // An oversized reservation name does not belong here: it is shortened and goes on to record,
    // whereas an oversized template or save location is refused.
    if (!c.fitsFileSystem && field != Field::ReservationName) {
        EXPECT_FALSE(job_.Start(filenameFormat));
        EXPECT_EQ(boxes_.Texts(), kFileRefused);
        EXPECT_TRUE(std::filesystem::is_empty(inside_));
        return;
    }
    const std::filesystem::path file = Record(filenameFormat, 2);
    // Fatal on purpose: `equivalent` reports a missing file by throwing, which would hide the
    // plainer message given here.
    ASSERT_TRUE(std::filesystem::is_regular_file(expected)) << expected;
    // Compares the files themselves, not the spelling of their paths, so the handle may write the
    // same location differently.
    EXPECT_TRUE(std::filesystem::equivalent(file, expected)) << file;
    EXPECT_EQ(VelmoraTest::DecodeMp3(expected).error, "");
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileText,
    ::testing::Combine(::testing::ValuesIn(kTexts),
                       ::testing::Values(Field::ReservationName, Field::Template, Field::SaveLocation),
                       ::testing::Values(CodePage{"Utf8", "UTF-8"}, CodePage{"Cp932", "CP932"})),
    [](const auto& testInfo) {
        // Gives names such as "NulInsideInTemplateCp932", unique because each of the three parts
        // differs between cases.
        return std::string(std::get<0>(testInfo.param).name) + FieldName(std::get<1>(testInfo.param)) +
               std::get<2>(testInfo.param).name;
    });

// ---- Bit rate and mode ----

struct EncodingCase {
    const char* name;
    int32_t bitRate;
    int32_t mode;
    // When false, the three members below are placeholders: the test returns before it reads them.
    bool accepted;
    int headerKbps;  // what every frame of the file says
    ChannelMode headerMode;
    uint16_t channels;  // captured and decoded
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class EncodingEdge : public HostileHandle, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingEdge, StartRecordsAtTheRequestedRateAndModeOrRefusesWithTheStreamBox) {
    const EncodingCase& c = GetParam();
    job_.set_BitRate(c.bitRate);
    job_.set_Mode(c.mode);
    // The getters give back the full 32 bits even where the job uses fewer: 65664 reads back as
    // 65664, though the frames then say 128.
    EXPECT_EQ(job_.get_BitRate(), c.bitRate);
    EXPECT_EQ(job_.get_Mode(), c.mode);

    if (!c.accepted) {
        EXPECT_FALSE(job_.Start(u"%file%"));
        EXPECT_EQ(boxes_.Texts(), kStreamRefused);
        // The refusal has to come before the device is started, and no file may be left from the
        // attempt.
        EXPECT_EQ(device_->StartsSeen(), 0);
        EXPECT_TRUE(std::filesystem::is_empty(inside_));
        return;
    }
    const std::filesystem::path file = Record(u"%file%", c.channels);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());

    const Mp3FrameWalk walk = WalkMp3Frames(file);
    ASSERT_EQ(walk.fault, "");
    // Without this the loop below would pass on a file that has no frames at all.
    ASSERT_FALSE(walk.frames.empty());
    EXPECT_EQ(walk.tornTail, 0u);
    // Each frame is checked, not just the first, so a rate or mode that changes within the file is
    // caught; the ASSERTs stop at the first wrong one and give its offset.
    for (const Mp3Frame& frame : walk.frames) {
        ASSERT_EQ(frame.bitRateKbps, c.headerKbps) << "frame at " << frame.offset;
        ASSERT_EQ(frame.mode, c.headerMode) << "frame at " << frame.offset;
    }
    const VelmoraTest::DecodedMp3 decoded = VelmoraTest::DecodeMp3(file);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.channels, c.channels);
    // A lower bound, because an encoder works in frames of 1152 samples: 22050 fill 19.14 of them,
    // so the decoded length can exceed what was fed in.
    EXPECT_GE(decoded.Frames(), 22050u);
}

constexpr auto kStereo = ChannelMode::Stereo;

// Accepted rates are tried with their refused neighbours, 31 beside 32 and 321 beside 320. Of -1
// the low 16 bits are 65535 and the low byte is 255, so it is refused as a rate and as a mode; 259
// is 256 + 3 and leaves 3.
INSTANTIATE_TEST_SUITE_P(
    Edges, EncodingEdge,
    ::testing::Values(EncodingCase{"BitRate0", 0, 0, false, 0, kStereo, 2},
                      EncodingCase{"BitRate31", 31, 0, false, 0, kStereo, 2},
                      EncodingCase{"BitRate32", 32, 0, true, 32, kStereo, 2},
                      EncodingCase{"BitRate320", 320, 0, true, 320, kStereo, 2},
                      EncodingCase{"BitRate321", 321, 0, false, 0, kStereo, 2},
                      EncodingCase{"BitRate4464", 4464, 0, false, 0, kStereo, 2},
                      // The job passes the low 16 bits: 70000 is 4464 there.
                      EncodingCase{"BitRate70000", 70000, 0, false, 0, kStereo, 2},
                      EncodingCase{"BitRate65536Plus128", 65536 + 128, 0, true, 128, kStereo, 2},
                      EncodingCase{"BitRateMinus1", -1, 0, false, 0, kStereo, 2},
                      EncodingCase{"ModeMinus1", 128, -1, false, 0, kStereo, 2},
                      EncodingCase{"Mode0Stereo", 128, 0, true, 128, kStereo, 2},
                      EncodingCase{"Mode1JointStereo", 128, 1, true, 128, ChannelMode::JointStereo, 2},
                      EncodingCase{"Mode2DualChannel", 128, 2, true, 128, ChannelMode::DualChannel, 2},
                      EncodingCase{"Mode3Mono", 128, 3, true, 128, ChannelMode::Mono, 1},
                      EncodingCase{"Mode4", 128, 4, false, 0, kStereo, 2},
                      // The low byte is the mode: 259 is mono.
                      EncodingCase{"Mode259", 128, 259, true, 128, ChannelMode::Mono, 1},
                      EncodingCase{"Mode255", 128, 255, false, 0, kStereo, 2}),
    CaseName());

// ---- Day indexes ----

struct DayCase {
    int32_t index;
    bool valid;
};
void PrintTo(const DayCase& c, std::ostream* os) { *os << c.index; }

class DayIndex : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayIndex, InsideTheWeekRoundTripsOutsideThrowsAndChangesNothing) {
    const DayCase& c = GetParam();
    MP3RecordingThreadWrapper job;
    // Every other day set, so that a stray write shows either way.
    for (int32_t day = 0; day < 7; ++day) job.set_DayOfWeek(day, day % 2 == 0);
    const auto days = [&] {
        std::vector<bool> flags;
        for (int32_t day = 0; day < 7; ++day) flags.push_back(job.get_DayOfWeek(day));
        return flags;
    };
    const std::vector<bool> before = days();

    if (!c.valid) {
        EXPECT_THROW(job.get_DayOfWeek(c.index), std::out_of_range);
        // Both states are tried because either alone could go unseen: if 7 wrapped round to day 0,
        // which is set, only writing false would show it.
        EXPECT_THROW(job.set_DayOfWeek(c.index, true), std::out_of_range);
        EXPECT_THROW(job.set_DayOfWeek(c.index, false), std::out_of_range);
        EXPECT_EQ(days(), before);
        return;
    }
    // Whichever state the day starts in, this sequence changes it both ways. Day 0 starts set, so
    // its first write changes nothing, the second clears it and the third sets it again.
    for (bool state : {true, false, true}) {
        job.set_DayOfWeek(c.index, state);
        // Built from `before` each time, so the six other days must keep their first values
        // through all three writes.
        std::vector<bool> expected = before;
        expected[static_cast<size_t>(c.index)] = state;
        EXPECT_EQ(days(), expected) << "after setting " << state;
    }
}

INSTANTIATE_TEST_SUITE_P(AroundTheWeek, DayIndex,
                         ::testing::Values(DayCase{-1, false}, DayCase{0, true}, DayCase{1, true}, DayCase{2, true},
                                           DayCase{3, true}, DayCase{4, true}, DayCase{5, true}, DayCase{6, true},
                                           DayCase{7, false}),
                         [](const auto& testInfo) {
                             const int32_t index = testInfo.param.index;
                             // A test name may not hold a minus sign, so -1 is spelled out.
                             return index < 0 ? std::string("Minus1") : "Day" + std::to_string(index);
                         });

// ---- Date-times ----

struct DateCase {
    const char* name;
    std::optional<DateTime> value;     // none: never set
    std::optional<DateTime> expected;  // none: reading throws std::out_of_range
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class StartTimeEdge : public ::testing::TestWithParam<DateCase> {};

// A stored value comes back rounded down to its whole second; a field never set, or a second that
// cannot be represented, makes the getter throw, not the setter.
TEST_P(StartTimeEdge, RoundTripsToTheSecondOrThrowsOutOfRange) {
    const DateCase& c = GetParam();
    MP3RecordingThreadWrapper job;
    if (c.value) job.set_StartTime(*c.value);
    if (c.expected) {
        EXPECT_EQ(job.get_StartTime(), *c.expected);
    } else {
        EXPECT_THROW(job.get_StartTime(), std::out_of_range);
    }
    // The other date-time field is untouched.
    EXPECT_THROW(job.get_StartedTime(), std::out_of_range);
}

constexpr DateTime kEarliest = DateTime::min();
constexpr DateTime kLatest = DateTime::max();
constexpr DateTime At(year_month_day date, seconds timeOfDay = seconds{0}, nanoseconds fraction = nanoseconds{0}) {
    return DateTime{local_days{date}} + timeOfDay + fraction;
}

// One nanosecond after 23:59:59 on the last day of 1969 is -999999999 ns from the epoch. Rounding
// down gives -1 s, the expected second; cutting towards zero would give 0, which is already 1970.
// The dates in 1900 and 2000 cover a century year without a leap day and one with it.
INSTANTIATE_TEST_SUITE_P(
    Calendar, StartTimeEdge,
    ::testing::Values(
        DateCase{"NeverSet", std::nullopt, std::nullopt},
        // The earliest value's second begins before the earliest value: that
        // second cannot be given back.
        DateCase{"Earliest", kEarliest, std::nullopt},
        DateCase{"EarliestWholeSecond", ceil<seconds>(kEarliest), ceil<seconds>(kEarliest)},
        DateCase{"Latest", kLatest, floor<seconds>(kLatest)},
        DateCase{"LeapDay2000", At(2000y / February / 29, hours{12} + minutes{34} + seconds{56}, 999999999ns),
                 At(2000y / February / 29, hours{12} + minutes{34} + seconds{56})},
        DateCase{"LastSecondOfFebruary1900", At(1900y / February / 28, hours{23} + minutes{59} + seconds{59}),
                 At(1900y / February / 28, hours{23} + minutes{59} + seconds{59})},
        DateCase{"March1900", At(1900y / March / 1), At(1900y / March / 1)},
        DateCase{"BeforeTheEpochMidSecond", At(1969y / December / 31, hours{23} + minutes{59} + seconds{59}, 1ns),
                 At(1969y / December / 31, hours{23} + minutes{59} + seconds{59})}),
    CaseName());

}  // namespace
}  // namespace VelmoraTest
