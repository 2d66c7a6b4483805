// velmora-rec as users, scripts and launchers run it, through the installed
// program: closed standard descriptors, long and hostile names, a Shift_JIS
// terminal, odd values, pipes and files in other formats. Each row is a
// shell script; the file it leaves is decoded, and a printed path must be
// the file on disk, byte for byte.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "decoded_audio.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"

namespace VelmoraTest {
namespace {

using VelmoraTest::PrintTo;  // for the cases below, by argument-dependent lookup

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSkip = 77;  // a script's status when the machine cannot set the case up

// UTF-8 to Shift_JIS bytes, as a terminal in that locale types them.
std::string ShiftJis(const std::string& utf8) {
    iconv_t convert = iconv_open("SHIFT_JIS", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t fromLeft = in.size(), toLeft = out.size();
    iconv(convert, &from, &fromLeft, &to, &toLeft);
    iconv_close(convert);
    out.resize(out.size() - toLeft);
    return out;
}

// A folder holding ja_JP.SJIS, made once with localedef (LOCPATH).
const fs::path& ShiftJisLocales() {
    static VelmoraTest::TemporaryDirectory folder;
    static const bool made = [] {
        std::string command = "localedef -c -i ja_JP -f SHIFT_JIS '" + (folder.Path() / "ja_JP.SJIS").string() +
                              "' >/dev/null 2>&1";
        [[maybe_unused]] int status = std::system(command.c_str());  // warns about ASCII, and says 1
        return fs::exists(folder.Path() / "ja_JP.SJIS" / "LC_CTYPE");
    }();
    static const fs::path none;
    return made ? folder.Path() : none;
}

// The day-of-week kanji the template's ww gives today (no night rule).
std::string TodaysKanji() {
    constexpr const char* kKanji[] = {"日", "月", "火", "水", "木", "金", "土"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return kKanji[local.tm_wday];
}

enum class Output {
    PathLine,  // one line on standard output: the file's path
    Closed,    // standard output was closed: nothing seen, the file is in the save location
    NoFile,    // nothing recorded
    Gone,      // one line on standard output; the file went with its file system
};

struct WorldCase {
    const char* name;
    // Run by /bin/sh with REC (the recorder), LIBDIR (its libraries), DIR
    // (an empty save location) and HERE (a scratch folder) set.
    std::string script;
    int exitStatus;
    std::vector<std::string> errSays;  // each on standard error, as bytes
    Output output = Output::PathLine;
    std::string fileName{};  // the file's name in DIR, as bytes; "WW" is today's day-of-week kanji; empty: any
    double seconds = 0;    // the decoded length, about; 0: not decoded
    double hz = 0;         // the tone's frequency; 0: not measured
    bool shiftJis = false; // run in the ja_JP.SJIS locale
};

std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

const std::string kTone = "\"$REC\" record --input tone --seconds 1 --dir \"$DIR\" ";

std::vector<WorldCase> Cases() {
    const std::string a242 = Repeat("a", 242), a238 = Repeat("a", 238);
    const std::string longNamed = kTone + "--template %file%_12345678 --name ";
    const std::string captureBox = "キャプチャオブジェクトの作成に失敗しました";
    return {
        // Launchers that start programs without standard descriptors.
        {"StandardOutputClosed", "exec " + kTone + "--template closed >&-", 0, {}, Output::Closed, "closed.mp3", 1,
         1000},
        {"AllStandardDescriptorsClosed", "exec " + kTone + "--template closed <&- >&- 2>&-", 0, {}, Output::Closed,
         "closed.mp3", 1, 1000},
        // Long names: 242 bytes fill the 255 of the file system with "_12345678.mp3".
        {"Name242Bytes", longNamed + a242, 0, {}, Output::PathLine, a242 + "_12345678.mp3", 1, 1000},
        {"Name243Bytes", longNamed + a242 + "b", 0, {}, Output::PathLine, a242 + "_12345678.mp3", 1, 1000},
        {"Name255Bytes", longNamed + a242 + Repeat("b", 13), 0, {}, Output::PathLine, a242 + "_12345678.mp3", 1,
         1000},
        {"Name242BytesNumbered", ": > \"$DIR/" + a242 + "_12345678.mp3\" && " + longNamed + a242, 0, {},
         Output::PathLine, a238 + "_12345678 (1).mp3", 1, 1000},
        {"Japanese81Characters", longNamed + Repeat("放", 81), 0, {}, Output::PathLine,
         Repeat("放", 80) + "_12345678.mp3", 1, 1000},
        // A name from a guide cannot break "one line is the path" or drive the terminal.
        {"ControlCharactersInTheName",
         kTone + "--template %file% --name \"$(printf 'News\\nNow\\r\\033[2J\\177')\"", 0, {}, Output::PathLine,
         "News_Now__[2J_.mp3", 1, 1000},
        // A Shift_JIS terminal: the name typed in it, the day-of-week kanji,
        // the printed path and the engine's box, all in Shift_JIS.
        {"ShiftJisNameAndDayOfWeek", kTone + "--no-night --template %file%_ww --name " + ShiftJis("ニュース"), 0, {},
         Output::PathLine, ShiftJis("ニュース_") + "WW.mp3", 1, 1000, true},
        {"ShiftJisBox", "\"$REC\" record --seconds 1 --dir \"$DIR\" --device '{0badc0de-0000-4000-8000-00000000f00d}'",
         1, {ShiftJis(captureBox), "hint: no capture device found"}, Output::NoFile, "", 0, 0, true},
        // Odd values: usage errors before anything starts, or the box and a hint.
        {"BitRateTheEncoderLacks", kTone + "--bitrate 100", 2, {"allowed (kbit/s): 32, 40"}, Output::NoFile},
        {"ModeTheEncoderLacks", kTone + "--mode 7", 2, {"allowed: stereo, joint, dual, mono"}, Output::NoFile},
        {"EmptySaveLocation", "\"$REC\" record --input tone --seconds 1 --dir ''", 2, {"--dir"}, Output::NoFile},
        {"SecondsBeyondRepresentation", kTone + "--seconds 1e12", 2, {"at most 1000000000"}, Output::NoFile},
        {"ReadOnlySaveLocation",
         "mkdir \"$HERE/ro\" && mount -t tmpfs -o ro,size=64k none \"$HERE/ro\" 2>/dev/null || exit 77; "
         "\"$REC\" record --input tone --seconds 1 --dir \"$HERE/ro\"; s=$?; umount \"$HERE/ro\"; exit $s",
         2, {"Read-only file system"}, Output::NoFile},
        {"FullSaveLocation",
         "mkdir \"$HERE/full\" && mount -t tmpfs -o size=64k none \"$HERE/full\" 2>/dev/null || exit 77; "
         "dd if=/dev/zero of=\"$HERE/full/filler\" bs=4k count=16 2>/dev/null; "
         "\"$REC\" record --input tone --seconds 2 --dir \"$HERE/full\"; s=$?; umount \"$HERE/full\"; exit $s",
         3, {"velmora-rec: write-failed: ", "エンコード中にエラーが発生しました",
             "hint: writing the file failed: No space left on device", "not a clean recording: writing failed"},
         Output::Gone},
        {"EncoderLibraryMissing",
         "mkdir -p \"$HERE/p/bin\" \"$HERE/p/lib\" && cp \"$REC\" \"$HERE/p/bin/\" && "
         "cp -P \"$LIBDIR\"/libvelmora.so* \"$HERE/p/lib/\" && "
         "\"$HERE/p/bin/velmora-rec\" record --input tone --seconds 1 --dir \"$DIR\"",
         1, {"lame_enc.dllまたはBladeEnc.dllが見つかりません。", "hint: neither liblame_enc.so nor libBladeEnc.so",
             "looked in the library search path and in"},
         Output::NoFile},
        {"EncoderLibraryForeign",
         "mkdir -p \"$HERE/p/bin\" \"$HERE/p/lib\" && cp \"$REC\" \"$HERE/p/bin/\" && "
         "cp -P \"$LIBDIR\"/libvelmora.so* \"$HERE/p/lib/\" && "
         "cp \"$(ls /usr/lib/*/libuuid.so.1 /lib/*/libuuid.so.1 2>/dev/null | head -1)\" \"$HERE/p/lib/liblame_enc.so\" "
         "&& \"$HERE/p/bin/velmora-rec\" record --input tone --seconds 1 --dir \"$DIR\"",
         1, {"エンコーダの関数のアドレスの取得に失敗しました", "lacks the entry points beInitStream, beEncodeChunk"},
         Output::NoFile},
        // Pipes and files in other formats.
        {"WavStreamOnStandardInput",
         "sox -n -r 44100 -c 2 -b 16 -t wav - synth 2 sine 1000 | \"$REC\" record --input - --dir \"$DIR\" "
         "--template pipe",
         0, {}, Output::PathLine, "pipe.mp3", 2, 1000},
        {"RawStreamOnStandardInput",
         "sox -n -r 48000 -c 1 -b 16 -e signed -t raw - synth 2 sine 440 | \"$REC\" record --input - "
         "--input-format s16le:48000:1 --dir \"$DIR\" --template raw",
         0, {}, Output::PathLine, "raw.mp3", 2, 440},
        {"WavStreamThroughDevStdin",
         "sox -n -r 44100 -c 2 -b 16 -t wav - synth 2 sine 1000 | \"$REC\" record --input /dev/stdin "
         "--dir \"$DIR\" --template stdin",
         0, {}, Output::PathLine, "stdin.mp3", 2, 1000},
        {"WavStreamThroughANamedPipe",
         "mkfifo \"$HERE/fifo\" && { sox -n -r 44100 -c 2 -b 16 -t wav - synth 2 sine 1000 > \"$HERE/fifo\" & } && "
         "\"$REC\" record --input \"$HERE/fifo\" --dir \"$DIR\" --template fifo",
         0, {}, Output::PathLine, "fifo.mp3", 2, 1000},
        {"File48kHz",
         "sox -n -r 48000 -c 2 -b 16 \"$HERE/in.wav\" synth 2 sine 1000 && \"$REC\" record --input \"$HERE/in.wav\" "
         "--fast --dir \"$DIR\" --template f48",
         0, {}, Output::PathLine, "f48.mp3", 2, 1000},
        {"FileMono",
         "sox -n -r 44100 -c 1 -b 16 \"$HERE/in.wav\" synth 2 sine 440 && \"$REC\" record --input \"$HERE/in.wav\" "
         "--fast --dir \"$DIR\" --template mono",
         0, {}, Output::PathLine, "mono.mp3", 2, 440},
        {"FileNotSound", "\"$REC\" record --input /etc/passwd --dir \"$DIR\"", 1,
         {"cannot read the sound file '/etc/passwd': "}, Output::NoFile},
    };
}

class RealWorld : public ::testing::TestWithParam<WorldCase> {};

TEST_P(RealWorld, RecordsWhatCanBeRecordedAndSaysWhatCannot) {
    const auto& c = GetParam();
    VelmoraTest::TemporaryDirectory save, scratch;
    ProcessOptions options = RecorderOptions();
    options.environment["REC"] = RecorderPath();
    options.environment["LIBDIR"] = (fs::path(RecorderPath()).parent_path().parent_path() / VELMORA_LIBDIR).string();
    options.environment["DIR"] = save.String();
    options.environment["HERE"] = scratch.String();
    if (c.shiftJis) {
        if (ShiftJisLocales().empty()) GTEST_SKIP() << "localedef cannot make ja_JP.SJIS here";
        options.environment["LOCPATH"] = ShiftJisLocales().string();
        options.environment["LC_ALL"] = "ja_JP.SJIS";
    }
    ProcessResult result = RunProgram({"/bin/sh", "-c", c.script}, options);
    if (result.exitStatus == kSkip) GTEST_SKIP() << "this machine cannot set the case up (mount)";
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    for (const auto& text : c.errSays) EXPECT_NE(result.err.find(text), std::string::npos) << text << " in\n" << result.err;

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(save.Path()))
        if (entry.path().extension() == ".mp3" && entry.path().filename().string().find("(1)") == std::string::npos)
            files.push_back(entry.path());
    if (c.output == Output::Gone) {
        EXPECT_EQ(Lines(result.out).size(), 1u) << result.out;
        return;
    }
    if (c.output == Output::NoFile) {
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(files.empty());
        return;
    }
    fs::path file;
    if (c.output == Output::PathLine) {
        auto lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 1u) << result.out;
        file = lines.front();
        struct stat info {};
        ASSERT_EQ(lstat(file.c_str(), &info), 0) << "the printed path does not exist: " << file;
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(file.parent_path(), fs::canonical(save.Path()));
    } else {
        EXPECT_EQ(result.out, "");
        ASSERT_EQ(files.size(), 1u);
        file = files.front();
    }
    if (!c.fileName.empty()) {
        std::string expected = c.fileName;
        if (auto at = expected.find("WW"); at != std::string::npos) expected.replace(at, 2, ShiftJis(TodaysKanji()));
        EXPECT_EQ(file.filename().string(), expected);
        EXPECT_LE(file.filename().string().size(), 255u);
    }
    {
        // The MP3 stream from its first byte: nothing (a printed path) before it.
        std::ifstream in(file, std::ios::binary);
        const int first = in.get(), second = in.get();
        EXPECT_TRUE(first == 0xFF && (second & 0xE0) == 0xE0) << "the file does not begin with an MP3 frame";
    }
    if (c.seconds > 0) {
        DecodedAudio audio = DecodeMp3(file);
        ASSERT_EQ(audio.error, "");
        EXPECT_NEAR(audio.Seconds(), c.seconds, 0.15);
        if (c.hz > 0) {
            EXPECT_NEAR(ZeroCrossingHz(audio.Channel(0), audio.rate), c.hz, c.hz * 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, RealWorld, ::testing::ValuesIn(Cases()), CaseName());

// A named pipe whose writer never comes: the recorder waits, says so, and a
// Ctrl-C still ends it, with nothing recorded.
TEST(NamedPipe, WithoutAWriterCtrlCEndsTheWait) {
    VelmoraTest::TemporaryDirectory save, scratch;
    const fs::path fifo = scratch.Path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto recorder = StartRecorder({"record", "--input", fifo.string(), "--dir", save.String()});
    ASSERT_TRUE(recorder->Started());
    ASSERT_TRUE(recorder->WaitForError("waiting for a writer", 30s));
    recorder->Signal(SIGINT);
    ProcessResult result = recorder->Wait(30s);
    ASSERT_FALSE(result.hung) << "deaf to Ctrl-C while waiting for the writer";
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("stopped by SIGINT"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_empty(save.Path()));
}

}  // namespace
}  // namespace VelmoraTest
