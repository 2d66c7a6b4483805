// Helpers for tests against a real PulseAudio server: the one
// scripts/with-sound-server.sh runs (sinkA and sinkB) and sinks a test adds
// to it, players started with paplay, and private servers a test starts,
// kills and restarts itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/wait_until.h"
#include "velmora/platform/pulse/pulse_backend.h"
#include "velmora/platform/pulse/pulse_connection.h"

extern char** environ;

namespace VelmoraTest {

inline bool ServerAnswers(const std::string& server = {}) {
    return VelmoraNative::PulseServerAnswers(server, std::chrono::seconds(2));
}

inline bool HasProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// A null sink of the test's own on the server the environment names,
// unloaded with the object. Tests that play and measure use these rather
// than the shared sinkA and sinkB, so that tests running at the same time
// (in this suite or another) never hear each other.
class TestSink {
public:
    explicit TestSink(const std::string& label) {
        static int made = 0;
        name_ = "velmora_" + label + "_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        std::string error;
        if (!connection_.Connect({}, std::chrono::seconds(3), error)) return;
        std::string arguments = "sink_name=" + name_ + " sink_properties=device.description=" + name_;
        auto onLoaded = [](pa_context*, uint32_t index, void* self) { static_cast<TestSink*>(self)->module_ = index; };
        connection_.Complete(pa_context_load_module(connection_.Context(), "module-null-sink", arguments.c_str(),
                                                    onLoaded, this),
                             Deadline());
    }
    ~TestSink() {
        if (Loaded())
            connection_.Complete(pa_context_unload_module(connection_.Context(), module_, nullptr, nullptr), Deadline());
    }
    TestSink(const TestSink&) = delete;
    TestSink& operator=(const TestSink&) = delete;

    bool Loaded() const { return module_ != PA_INVALID_INDEX; }
    const std::string& Name() const { return name_; }
    std::string Monitor() const { return name_ + ".monitor"; }

private:
    static VelmoraNative::PulseConnection::Clock::time_point Deadline() {
        return VelmoraNative::PulseConnection::Clock::now() + std::chrono::seconds(5);
    }

    VelmoraNative::PulseConnection connection_;
    std::string name_;
    uint32_t module_ = PA_INVALID_INDEX;
};

// Sets an environment variable for the object's lifetime. Only while no
// other thread of the test reads the environment.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// A child process, ended (SIGTERM, then reaped) with the object.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
        Spawn(arguments, extraEnvironment);
    }
    ~ChildProcess() { End(SIGTERM); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
        End(SIGTERM);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environment(extraEnvironment);
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);  // later entries lose to earlier ones
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed) pid_ = -1;
        return pid_ > 0;
    }
    void End(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool Running() const { return pid_ > 0; }
    void Send(int signal) const {
        if (pid_ > 0) kill(pid_, signal);
    }

private:
    pid_t pid_ = -1;
};

// paplay playing a file into a sink until the object goes.
class Player {
public:
    Player(const std::string& sink, const std::string& file) : process_({"paplay", "-d", sink, file}) {}
    bool Started() const { return process_.Running(); }

private:
    ChildProcess process_;
};

// A PulseAudio server of the test's own, on a socket in `directory`, with
// one null sink (by default "privateSink"). Start again after Kill to
// restart it.
class PrivateServer {
public:
    explicit PrivateServer(std::filesystem::path directory, std::string sink = "privateSink")
        : directory_(std::move(directory)), sink_(std::move(sink)) {}

    std::string Address() const { return "unix:" + SocketPath(); }
    std::string SocketPath() const { return (directory_ / "native").string(); }
    const std::string& Sink() const { return sink_; }

    // Starts the server without waiting for it to answer.
    bool Launch() {
        std::string dir = directory_.string();
        return process_.Spawn(
            {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + SocketPath(),
             "--load=module-null-sink sink_name=" + sink_ + " sink_properties=device.description=PrivateSink"},
            {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "XDG_CONFIG_HOME=" + dir + "/config",
             "PULSE_RUNTIME_PATH=" + dir + "/runtime"});
    }
    bool Start() {
        return Launch() && WaitUntil([&] { return ServerAnswers(Address()); }, std::chrono::seconds(20));
    }
    void Kill() { process_.End(SIGKILL); }
    // Holds the server still (it answers nothing) until Resume.
    void Pause() const { process_.Send(SIGSTOP); }
    void Resume() const { process_.Send(SIGCONT); }

private:
    std::filesystem::path directory_;
    std::string sink_;
    ChildProcess process_;
};

}  // namespace VelmoraTest
