// The job's text attributes as the host hands them over: UTF-16 in, the
// code page's narrow string inside, UTF-16 back out.
#include <gtest/gtest.h>

#include <string>

#include "host_test_support.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"

namespace VelmoraTest {
namespace {

using VelmoraNative::MP3RecordingThreadWrapper;

// Sets a text attribute of a job, reads it back while a chosen code page is in force, and compares
// the result with the text that should survive. Attributes are held as pairs of member pointers,
// so one test body serves them all and every attribute meets every text. The code page is set
// outside the job, so a scope object puts it in force before the job exists and restores the
// previous one after the job is gone.
struct TextAttribute {
    const char* name;
    std::u16string (MP3RecordingThreadWrapper::*get)() const;
    void (MP3RecordingThreadWrapper::*set)(const std::u16string&);
};
const TextAttribute kTextAttributes[] = {
    {"ReservationName", &MP3RecordingThreadWrapper::get_ReservationName,
     &MP3RecordingThreadWrapper::set_ReservationName},
    {"SaveLocation", &MP3RecordingThreadWrapper::get_SaveLocation, &MP3RecordingThreadWrapper::set_SaveLocation},
};

struct TextCase {
    const char* name;
    const char* codePage;
    std::u16string stored;
    std::u16string readBack;
};
// The explicit lengths keep an embedded NUL in the string: length 5 passes all of a, b, NUL, c, d,
// where the bare literal would stop after b. A character the code page lacks becomes one question
// mark, even an emoji that takes two UTF-16 units.
const TextCase kTextCases[] = {
    {"Plain", "UTF-8", u"Morning Show", u"Morning Show"},
    {"NulEndsTheText", "UTF-8", std::u16string(u"ab\0cd", 5), u"ab"},
    {"LeadingNulLeavesNothing", "UTF-8", std::u16string(u"\0ab", 3), u""},
    {"JapaneseInShiftJis", "CP932", u"深夜便 第1回", u"深夜便 第1回"},
    {"AccentMissingFromShiftJis", "CP932", u"café", u"caf?"},
    {"EmojiIsOneSubstitute", "CP932", u"a\U0001F4FBb", u"a?b"},
    {"EmojiKeptInUtf8", "UTF-8", u"a\U0001F4FBb", u"a\U0001F4FBb"},
};

class JobText : public ::testing::TestWithParam<std::tuple<TextAttribute, TextCase>> {};

TEST_P(JobText, ReadsBackThroughTheCodePage) {
    auto [attribute, c] = GetParam();
    CodePageScope codePage(c.codePage);
    MP3RecordingThreadWrapper job;
    (job.*attribute.set)(c.stored);
    EXPECT_EQ((job.*attribute.get)(), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Attributes, JobText,
                         ::testing::Combine(::testing::ValuesIn(kTextAttributes), ::testing::ValuesIn(kTextCases)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
                         });

TEST(JobText, ToStringIsTheReservationName) {
    CodePageScope codePage("CP932");
    MP3RecordingThreadWrapper job;
    job.set_SaveLocation(u"/srv/recordings");
    // Length 11 is five Japanese characters, the accented letter, the NUL and the four letters of
    // the tail. The accented letter has no CP932 form and the NUL ends the name.
    job.set_ReservationName(std::u16string(u"ラジオ講座é\0tail", 11));
    EXPECT_EQ(job.ToString(), u"ラジオ講座?");
    EXPECT_EQ(job.ToString(), job.get_ReservationName());
}

}  // namespace
}  // namespace VelmoraTest
