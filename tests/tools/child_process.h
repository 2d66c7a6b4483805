// A program run as a user would run it: its own standard output and error
// on pipes, an environment of our choosing, and a hang guard on every wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace VelmoraTest {

struct ProcessOptions {
    std::filesystem::path workingDirectory;  // empty: ours
    // Added to (or, for an empty value, removed from) our environment.
    std::map<std::string, std::string> environment;
};

struct ProcessResult {
    int exitStatus = -1;  // -1 when ended by a signal
    int termSignal = 0;
    bool hung = false;  // killed by the hang guard
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    // Kills and reaps a child still running.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // The first line of standard output without its newline; nothing when
    // the output ends first or the guard runs out.
    std::optional<std::string> FirstLine(std::chrono::milliseconds guard);
    // True once standard error holds `text`; false when it ends first or
    // the guard runs out.
    bool WaitForError(const std::string& text, std::chrono::milliseconds guard);
    void Signal(int signal) const;
    // Whether the whole process has ended (it could be reaped; it is not).
    bool Ended() const;
    // Whether its first thread, the one that ran main(), has ended, while
    // another of its threads may still be held inside a system call (the
    // process then ends, and can be reaped, only once that one returns).
    bool MainThreadEnded() const;
    // Reads both outputs to their end and reaps the child; after the guard
    // the child is killed and `hung` set.
    ProcessResult Wait(std::chrono::milliseconds guard);

private:
    // Moves what the pipes have into the buffers, waiting at most `limit`.
    void Pump(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                         std::chrono::milliseconds guard = std::chrono::minutes(2));

}  // namespace VelmoraTest
