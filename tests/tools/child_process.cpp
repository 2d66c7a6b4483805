/*
 * Starts a program with posix_spawnp and gathers its standard output and error through two pipes.
 * Pump moves data from the pipes into the buffers, and FirstLine, WaitForError and Wait call it
 * until they have what they need, the pipe ends or the time is up. A descriptor of -1 means that
 * output has ended; pid_ is positive from a successful start until Wait reaps the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace VelmoraTest {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". An entry
        // without one is dropped.
        auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
    return out;
}

// Builds the null-terminated array that posix_spawnp expects. The pointers lead into `strings`,
// which must stay alive and unchanged while they are used.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original descriptors out of the child; the dup2 copies on its
    // standard output and error don't inherit the flag. An early return here leaves pid_ at -1, so
    // Started() is false.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    // The child starts with default signal handling and nothing blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = Environment(options.environment);
    auto argumentPointers = Pointers(arguments);
    auto environmentPointers = Pointers(environment);
    pid_t pid = -1;
    int status = posix_spawnp(&pid, arguments.front().c_str(), &actions, &attributes, argumentPointers.data(),
                              environmentPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the write ends must go, or reading would never reach the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (status == 0) pid_ = pid;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

// Does one poll and at most one read of up to 4096 bytes per pipe, so callers loop. poll skips
// negative descriptors, which leaves out an output that has ended.
void ChildProcess::Pump(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    std::string* buffers[2] = {&out_, &err_};
    int* owners[2] = {&outFd_, &errFd_};
    if (poll(fds, 2, static_cast<int>(limit.count())) <= 0) return;
    for (int i = 0; i < 2; ++i) {
        // Any event leads to a read: a hang-up may come without POLLIN, and read then returns 0,
        // which closes the pipe below.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char chunk[4096];
        ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
        if (got > 0) {
            buffers[i]->append(chunk, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fds[i].fd);
            *owners[i] = -1;
        }
    }
}

// The line stays in out_, so a later Wait still returns it as part of the output.
std::optional<std::string> ChildProcess::FirstLine(std::chrono::milliseconds guard) {
    auto deadline = Clock::now() + guard;
    while (out_.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (outFd_ < 0 || left.count() <= 0) return std::nullopt;
        Pump(left);
    }
    return out_.substr(0, out_.find('\n'));
}

// Searches the whole buffer each time, so text split between two reads is found. Pump empties
// standard output meanwhile, which keeps the child from blocking on a full pipe.
bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds guard) {
    auto deadline = Clock::now() + guard;
    while (err_.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (errFd_ < 0 || left.count() <= 0) return false;
        Pump(left);
    }
    return true;
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

bool ChildProcess::Ended() const {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped later. With WNOHANG, a child still running gives
    // success with si_pid at 0, hence the comparison below.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == pid_;
}

bool ChildProcess::MainThreadEnded() const {
    if (pid_ <= 0) return true;
    // "PID (NAME) STATE ...": NAME may hold spaces and parentheses.
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last ')' ends the name, as the fields after it hold none: in "12 (a) b) S 1" the state S
    // is two characters past it.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return Ended();
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds guard) {
    ProcessResult result;
    auto deadline = Clock::now() + guard;
    // Both outputs are drained before waitpid, since a child blocked on a full pipe would never
    // exit.
    while (outFd_ >= 0 || errFd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            result.hung = true;
            kill(pid_, SIGKILL);
            deadline = Clock::time_point::max();  // now the pipes close at once
            continue;
        }
        // The cap matters after the kill: the time left is then huge and wouldn't fit the int that
        // Pump passes to poll.
        Pump(std::min(left, std::chrono::milliseconds(1000)));
    }
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the number may be reused by another process; -1 keeps Signal and the
        // destructor from reaching it.
        pid_ = -1;
        if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    }
    result.out = std::move(out_);
    result.err = std::move(err_);
    return result;
}

// Needs a non-empty argv. A program that can't be started throws, while one that runs out of time
// comes back with `hung` set.
ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options,
                         std::chrono::milliseconds guard) {
    ChildProcess child(argv, options);
    if (!child.Started()) throw std::runtime_error("cannot start " + argv.front());
    return child.Wait(guard);
}

}  // namespace VelmoraTest
