// Which encoder library a job of the installed library loads. The dynamic
// loader reads the library path only when a process starts, so each case
// runs the probe program (load_probe.cpp, a host of libvelmora.so) in a
// process of its own with the path it needs. The
// Velmora library comes from a directory holding only a link to it (or, for
// the last case, the probe's own run path), so the real liblame_enc.so
// built beside libvelmora.so never answers for a fake one.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "support/case_name.h"
#include "gtest/gtest.h"
#include "velmora/engine/error_texts.h"

extern char** environ;

namespace VelmoraTest {
namespace {

struct ProbeReport {
    std::string velmora;
    std::string encoder;
    bool initialised = false;
    std::vector<std::string> boxes;
    int exitStatus = -1;
};

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Runs the probe with LD_LIBRARY_PATH set to `libraryPath`, or unset.
ProbeReport RunProbe(const std::optional<std::string>& libraryPath, const std::string& saveLocation) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    Descriptor readEnd(ends[0]), writeEnd(ends[1]);

    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::string_view(*variable).rfind("LD_LIBRARY_PATH=", 0) != 0) environment.emplace_back(*variable);
    if (libraryPath) environment.push_back("LD_LIBRARY_PATH=" + *libraryPath);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = MP3_LOAD_PROBE;
    std::string location = saveLocation;
    char* argv[] = {program.data(), location.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, readEnd.Get());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run " + program);
    writeEnd.Close();

    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(readEnd.Get(), buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    ProbeReport report;
    int status = 0;
    waitpid(child, &status, 0);
    report.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "velmora") report.velmora = value;
        if (key == "encoder") report.encoder = value;
        if (key == "init") report.initialised = value == "1";
        if (key == "box") report.boxes.push_back(value);
    }
    return report;
}

struct LoadingCase {
    const char* name;
    std::optional<std::string> libraryPath;
    std::string velmoraDirectory;
    std::string encoder;  // empty: none is found
};
void PrintTo(const LoadingCase& c, std::ostream* os) { *os << c.name; }

class EncoderLoading : public ::testing::TestWithParam<LoadingCase> {
protected:
    void SetUp() override {
        std::random_device seed;
        saveLocation_ = std::filesystem::temp_directory_path() /
                        ("velmora-mp3-probe-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
        std::filesystem::create_directory(saveLocation_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(saveLocation_, ignored);
    }
    std::filesystem::path saveLocation_;
};

TEST_P(EncoderLoading, LameEncIsPreferredThenBladeEncOnTheUsualPathThenBesideVelmora) {
    const LoadingCase& c = GetParam();
    const ProbeReport report = RunProbe(c.libraryPath, saveLocation_.string());
    ASSERT_EQ(report.exitStatus, 0);
    // Otherwise the case does not test what it says.
    ASSERT_EQ(std::filesystem::path(report.velmora).parent_path().string(), c.velmoraDirectory);

    EXPECT_EQ(report.encoder, c.encoder);
    EXPECT_EQ(report.initialised, !c.encoder.empty());
    const std::vector<std::string> expectedBoxes =
        c.encoder.empty() ? std::vector<std::string>{VelmoraNative::kEncoderNotFound, VelmoraNative::kLibraryInitFailed}
                          : std::vector<std::string>{};
    EXPECT_EQ(report.boxes, expectedBoxes);
}

const std::string kIsolated = LOADER_ISOLATED_DIR;
const std::string kLameDir = TEST_ENCODER_LAME_DIR;
const std::string kBladeDir = TEST_ENCODER_BLADE_DIR;
const std::string kBeside = LOADER_BESIDE_DIR;

INSTANTIATE_TEST_SUITE_P(
    Paths, EncoderLoading,
    ::testing::Values(
        LoadingCase{"BothFound", kIsolated + ":" + kLameDir + ":" + kBladeDir, kIsolated, kLameDir + "/liblame_enc.so"},
        LoadingCase{"BothFoundBladeEncDirectoryFirst", kIsolated + ":" + kBladeDir + ":" + kLameDir, kIsolated,
                    kLameDir + "/liblame_enc.so"},
        LoadingCase{"OnlyBladeEnc", kIsolated + ":" + kBladeDir, kIsolated, kBladeDir + "/libBladeEnc.so"},
        LoadingCase{"Neither", kIsolated, kIsolated, ""},
        // No library path: the probe's run path finds Velmora, and the
        // encoder is found only by looking beside it.
        LoadingCase{"BesideVelmora", std::nullopt, kBeside, kBeside + "/libBladeEnc.so"}),
    CaseName());

}  // namespace
}  // namespace VelmoraTest
