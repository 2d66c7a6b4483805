// The capture devices of the private sound server (scripts/with-sound-server.sh:
// null sinks sinkA and sinkB): `devices` lists their monitors, and
// `record --device` records from the one named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "decoded_audio.h"
#include "installed_recorder.h"
#include "support/temporary_directory.h"
#include "tone_file.h"

namespace VelmoraTest {
namespace {

using namespace std::chrono_literals;

struct Device {
    std::string identity;
    std::string description;
    std::string systemName;
};

std::string Lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hexadecimal.
bool IsRegistryIdentity(std::string_view text) {
    constexpr std::string_view kShape = "{........-....-....-....-............}";
    if (text.size() != kShape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
        if (kShape[i] == '.' ? !hex : text[i] != kShape[i]) return false;
    }
    return true;
}

// The device after the default entry whose description names the sink.
const Device* MonitorOf(const std::vector<Device>& devices, const std::string& sink) {
    const Device* found = nullptr;
    for (size_t i = 1; i < devices.size(); ++i) {
        auto description = Lower(devices[i].description);
        if (description.find(Lower(sink)) == std::string::npos) continue;
        if (found) return nullptr;  // two would make the choice ambiguous
        found = &devices[i];
    }
    return found;
}

class SoundServerDevices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SoundServerAnswers()) GTEST_SKIP() << "no sound server answers (run under scripts/with-sound-server.sh)";
        ProcessResult listing = RunRecorder({"devices"});
        ASSERT_EQ(listing.exitStatus, 0) << listing.err;
        output = listing.out;
        // identity, a tab, the description, a tab, the system's name: the
        // first two as before, so that `cut -f1` scripts keep working.
        for (const auto& line : Lines(output)) {
            auto tab = line.find('\t');
            auto second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
            ASSERT_TRUE(second != std::string::npos && IsRegistryIdentity(std::string_view(line).substr(0, tab)))
                << "not a device line: " << line;
            ASSERT_EQ(line.find('\t', second + 1), std::string::npos) << "more than three columns: " << line;
            devices.push_back({line.substr(0, tab), line.substr(tab + 1, second - tab - 1), line.substr(second + 1)});
        }
    }

    std::string output;
    std::vector<Device> devices;
};

TEST_F(SoundServerDevices, ListsTheDefaultThenEachMonitor) {
    ASSERT_GE(devices.size(), 3u) << output;
    EXPECT_EQ(devices.front().identity, "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(devices.front().systemName, "") << "the default device has no system name";
    EXPECT_EQ(output.back(), '\n');
    const Device* a = MonitorOf(devices, "sinkA");
    const Device* b = MonitorOf(devices, "sinkB");
    ASSERT_NE(a, nullptr) << output;
    ASSERT_NE(b, nullptr) << output;
    std::set<std::string> identities;
    for (const auto& device : devices) identities.insert(device.identity);
    EXPECT_EQ(identities.size(), devices.size()) << output;
    // The server's own names: what `pactl list sources` calls them.
    EXPECT_EQ(a->systemName, "sinkA.monitor") << output;
    EXPECT_EQ(b->systemName, "sinkB.monitor") << output;
}

// Plays into a sink until destroyed.
class Playback {
public:
    Playback(const std::string& sink, const std::filesystem::path& file)
        : player_({"paplay", "--device=" + sink, file.string()}) {}
    bool Started() const { return player_.Started(); }

private:
    ChildProcess player_;
};

// Waits (with a hang guard) until the server has `count` streams playing.
bool StreamsPlaying(size_t count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        ProcessResult inputs = RunProgram({"pactl", "list", "short", "sink-inputs"}, {}, 20s);
        if (inputs.exitStatus == 0 && Lines(inputs.out).size() >= count) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST_F(SoundServerDevices, RecordsFromTheMonitorNamed) {
    struct Sink {
        const char* name;
        double hz;
    };
    const std::vector<Sink> sinks{{"sinkA", 1000.0}, {"sinkB", 440.0}};
    VelmoraTest::TemporaryDirectory folder;
    std::vector<std::unique_ptr<Playback>> players;
    for (const auto& sink : sinks) {
        auto file = folder.Path() / (std::string(sink.name) + ".wav");
        ASSERT_FALSE(WriteToneWav(file, 20.0, {{sink.hz, 0.5}, {sink.hz, 0.5}}).empty());
        players.push_back(std::make_unique<Playback>(sink.name, file));
        ASSERT_TRUE(players.back()->Started());
    }
    ASSERT_TRUE(StreamsPlaying(sinks.size()));

    // By the identity and by the system's name, each the same device.
    for (const bool byName : {false, true}) {
        for (const auto& sink : sinks) {
            const Device* monitor = MonitorOf(devices, sink.name);
            ASSERT_NE(monitor, nullptr) << output;
            const std::string name = std::string(sink.name) + (byName ? "-by-name" : "");
            ProcessResult result =
                RunRecorder({"record", "--device", byName ? monitor->systemName : monitor->identity, "--seconds", "2",
                             "--dir", folder.String(), "--name", name, "--template", "%file%"});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            DecodedAudio audio = DecodeMp3(folder.Path() / (name + ".mp3"));
            ASSERT_EQ(audio.error, "");
            auto signal = audio.Channel(0);
            EXPECT_GT(Rms(signal), 0.1) << name;
            EXPECT_NEAR(ZeroCrossingHz(signal, audio.rate), sink.hz, sink.hz * 0.01) << name;
        }
    }
}

// A device that goes away mid-run: the box and its hint as it happens, the
// summary says how much silence stands in for it and why, and the exit
// status tells a script the recording is not clean.
TEST_F(SoundServerDevices, ALostDeviceIsToldAndTheRunEndsWithThree) {
    const std::string sink = "velmora_rec_loss_" + std::to_string(getpid());
    ProcessResult loaded = RunProgram({"pactl", "load-module", "module-null-sink", "sink_name=" + sink}, {}, 20s);
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
    const std::string module = Lines(loaded.out).at(0);
    VelmoraTest::TemporaryDirectory folder;
    auto recorder = StartRecorder({"record", "--device", sink + ".monitor", "--seconds", "8", "--dir",
                                   folder.String(), "--template", "lost"});
    auto path = recorder->FirstLine(30s);
    ProcessResult unloaded = RunProgram({"pactl", "unload-module", module}, {}, 20s);
    ASSERT_TRUE(path.has_value()) << "the recording did not start";
    ASSERT_EQ(unloaded.exitStatus, 0) << unloaded.err;

    ProcessResult result = recorder->Wait(60s);
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_NE(result.err.find("キャプチャデバイスが失われました\nhint: the capture device is gone"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("silence inserted: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("for a lost device); device lost 1 time"), std::string::npos) << result.err;
    EXPECT_EQ(DecodeMp3(*path).error, "");
}

}  // namespace
}  // namespace VelmoraTest
