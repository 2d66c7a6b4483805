/*
 * Starts this same executable again with a filter for the current test and an environment of its
 * own, then gathers the child's output through one pipe and its exit status. Parent and child both
 * enter the same test body, so the test has to ask InIsolatedChild first and do the real work
 * there; calling the run function in the child as well would start yet another process.
 */
#include "isolated_child.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "velmora/platform/dynamic_library.h"

extern char** environ;

namespace VelmoraTest {
namespace {

constexpr const char* kChildVariable = "VELMORA_FAULTS_ISOLATED";

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Resetting to -1 lets the destructor follow an explicit Close without closing a number that
    // may by then belong to another file.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// An inherited shard setting could leave the chosen test out of the child's run. The "=" is part
// of each prefix, so longer variable names that begin alike are kept.
bool Inherited(std::string_view variable) {
    for (std::string_view dropped : {"LD_LIBRARY_PATH=", "GTEST_SHARD_INDEX=", "GTEST_TOTAL_SHARDS=",
                                     "GTEST_FILTER=", "VELMORA_FAULTS_ISOLATED="})
        if (variable.rfind(dropped, 0) == 0) return false;
    return true;
}

}  // namespace

bool InIsolatedChild() { return std::getenv(kChildVariable) != nullptr; }

ChildRun RunCurrentTestInIsolatedChild(const std::string& libraryDirectory) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (Inherited(*variable)) environment.emplace_back(*variable);
    environment.push_back("LD_LIBRARY_PATH=" + libraryDirectory);
    environment.push_back(std::string(kChildVariable) + "=1");
    // Filled only once `environment` is complete: these pointers lead into its strings, and a
    // later push_back could move them.
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), filter.data(), nullptr};

    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    Descriptor readEnd(ends[0]), writeEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, readEnd.Get());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run " + program);
    // While the parent holds a write end, the read loop below never sees the end of the output.
    writeEnd.Close();

    ChildRun run;
    char buffer[4096];
    // Reads to the end before waiting: a child that filled the pipe would block, and waitpid with
    // it.
    for (ssize_t got; (got = read(readEnd.Get(), buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string EngineDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&VelmoraNative::LoadLibraryA), &info) == 0 || !info.dli_fname)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

}  // namespace VelmoraTest
