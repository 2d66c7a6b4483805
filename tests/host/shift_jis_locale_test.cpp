// A host under a Japanese Shift_JIS locale (ja_JP.SJIS, whose character set
// glibc calls SHIFT_JIS) gets back the '~' and '\' it gave: in host text, in
// the file names a job makes and in device descriptions. glibc's SHIFT_JIS
// would turn those bytes into the yen sign and the overline.
#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "velmora/host/host_text.h"
#include "velmora/host/mp3_recording_thread_wrapper.h"
#include "velmora/host/recording_device_information_wrapper.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// The locale is compiled into a scratch directory, as the machine may not
// have it; it stays in effect for the test program's remaining tests.
class ShiftJisLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
            skipReason_ = "localedef is missing";
            return;
        }
        // -c: glibc warns that SHIFT_JIS is not ASCII-compatible; that is the point.
        const std::string command = "localedef -c -i ja_JP -f SHIFT_JIS '" + (locales_.Path() / "ja_JP.SJIS").string() +
                                    "' >/dev/null 2>&1";
        std::system(command.c_str());
        setenv("LOCPATH", locales_.Path().c_str(), 1);
        if (!std::setlocale(LC_CTYPE, "ja_JP.SJIS")) skipReason_ = "the ja_JP.SJIS locale could not be made";
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_CTYPE, "C");
        unsetenv("LOCPATH");
    }
    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_STREQ(nl_langinfo(CODESET), "SHIFT_JIS") << "not the character set this test is about";
        SetAnsiCodePage("");  // follow the locale
    }

    static inline TemporaryDirectory locales_;
    static inline std::string skipReason_;
};

TEST_F(ShiftJisLocale, TheCodePageIsCp932AndHostTextKeepsTildeAndBackslash) {
    EXPECT_EQ(AnsiCodePage(), "CP932");
    for (const std::u16string text : {u"~/Radio", u"C:\\Radio\\深夜便", u"a~b\\c", u"～＼￥"}) {
        const std::string narrow = HostTextToNarrow(text);
        EXPECT_EQ(NarrowToHostText(narrow), text);
    }
    EXPECT_EQ(HostTextToNarrow(u"~/Radio\\x"), "~/Radio\\x");
    EXPECT_EQ(HostTextToNarrow(u"深夜"), "\x90\x5B\x96\xE9");
    // What the sound libraries report in UTF-8.
    EXPECT_EQ(Utf8ToAnsi("Mic ~ \\ 1"), "Mic ~ \\ 1");
}

TEST_F(ShiftJisLocale, AJobsSaveLocationAndFileNameKeepTildeAndBackslash) {
    ScriptedDevice device;
    ErrorBoxes boxes;
    TemporaryDirectory scratch;
    const std::filesystem::path folder = scratch.Path() / "~Radio\\2024";
    ASSERT_TRUE(std::filesystem::create_directory(folder));

    MP3RecordingThreadWrapper job;
    const std::u16string location = HostPath(scratch) + u"/~Radio\\2024";
    job.set_SaveLocation(location);
    job.set_ReservationName(u"News~\\Late");
    EXPECT_EQ(job.get_SaveLocation(), location);
    EXPECT_EQ(job.get_ReservationName(), u"News~\\Late");
    ASSERT_TRUE(job.Start(u"%file%")) << ::testing::PrintToString(boxes.Texts());
    job.Stop();
    EXPECT_EQ(job.get_CapturingFileName(), location + u"/News~\\Late.mp3");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "News~\\Late.mp3"));
}

TEST_F(ShiftJisLocale, DeviceDescriptionsKeepTildeAndBackslash) {
    ScriptedDevice device;
    device->SetDevices({{TestGuid(1), "Line ~ In \\ 2"}, {TestGuid(2), "\x83\x7d\x83\x43\x83\x4e~"}});
    std::vector<std::shared_ptr<RecordingDeviceInformationWrapper>> slots(3);
    RecordingDeviceInformationWrapper::EnumrateDevices(slots);
    EXPECT_EQ(slots[1]->ToString(), u"Line ~ In \\ 2");
    EXPECT_EQ(slots[2]->ToString(), u"マイク~");
}

}  // namespace
}  // namespace VelmoraTest
