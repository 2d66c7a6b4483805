// velmora-scheduler's figures:
//  1. start lateness: how long after its due instant Start is called, over
//     many short reservations (the runner in this process, the tone line-in
//     as the input so that no sound server is needed);
//  2. API latency against the real service holding 1 000 reservations and
//     10 000 recordings;
//  3. the idle service with those 1 000 reservations: CPU, wake-ups (the
//     voluntary context switches of all its threads) and resident memory.
//
//   scheduler_bench PROGRAM [--reservations 100] [--idle-seconds 180]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <velmora/host/platform_hooks.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "runner/runner.h"
#include "store/store.h"

// StartLateness measures a Runner inside this process, while the API and idle figures come from a
// child process started from the program named on the command line. Seed fills the child's
// database before Launch starts it, and Launch learns the port from the child's first line of
// output, which Latency then connects to. UsageOf reads running totals from /proc, so the idle
// cost is the difference of two readings with a sleep between them. Each part has its own
// directory from FreshDir. environ is declared for posix_spawn, which hands it to the child.
extern char** environ;

namespace {

using namespace std::chrono;
using namespace VelmoraScheduler;
namespace fs = std::filesystem;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // Tested before size() - 1, which would wrap round to a huge number on an empty vector.
    if (values.empty()) return -1;
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// The process id keeps runs at the same time apart, and whatever an earlier process with the same
// id left behind is removed. Creating Radio, the save location, creates the directory above it as
// well.
fs::path FreshDir(const std::string& label) {
    fs::path dir = fs::temp_directory_path() / ("velmora-sched-bench-" + label + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Radio");
    return dir;
}

void StartLateness(int count) {
    const fs::path dir = FreshDir("lateness");
    VelmoraNative::CaptureInput tone;
    tone.kind = VelmoraNative::CaptureInputKind::LineInTone;
    VelmoraNative::SetCaptureInput(tone);
    Store store(dir / "scheduler.db");
    std::mutex mutex;
    std::vector<double> lateness;
    RunnerHooks hooks;
    // The hook and the polling loop below both reach lateness, so both take the mutex.
    hooks.startCalled = [&](const Occurrence& o, system_clock::time_point called) {
        std::lock_guard lock(mutex);
        lateness.push_back(duration<double, std::milli>(called - o.windowStart).count());
    };
    // Four reservations a second, each one second long, from 3 s on.
    const Instant first = ceil<seconds>(system_clock::now()) + seconds(3);
    for (int i = 0; i < count; ++i) {
        Reservation r;
        r.name = "Bench" + std::to_string(i);
        r.saveLocation = (dir / "Radio").string();
        // The integer division puts four reservations on the same second: 0 to 3 at first, 4 to 7
        // one second later. With 100 of them the last four start at first + 24 s.
        r.start = ToLocal(first + seconds(i / 4));
        r.duration = seconds(1);
        store.AddReservation(r);
    }
    {
        // The runner's lifetime ends with this block, before lateness is read without the mutex
        // and before the locals that its hook refers to go away.
        Runner runner(store, hooks);
        runner.Start();
        // For 100 reservations this is 25 + 30 = 55 seconds, against last starts due about 28
        // seconds from now. If it runs out, the figures cover the starts seen so far.
        const auto deadline = steady_clock::now() + seconds(count / 4 + 30);
        while (steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (static_cast<int>(lateness.size()) == count) break;
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
        std::this_thread::sleep_for(seconds(2));  // the last ones stop
    }
    std::printf("start lateness over %zu reservations (4 due each second, 1 s each): median %.2f ms, p99 %.2f ms, "
                "worst %.2f ms\n",
                lateness.size(), Percentile(lateness, 0.5), Percentile(lateness, 0.99),
                Percentile(lateness, 1.0));
    fs::remove_all(dir);
}

// The store is local, so it is destroyed before main launches the service on the same database.
void Seed(const fs::path& dir) {
    Store store(dir / "scheduler.db");
    std::vector<Reservation> all;
    // Weekly on every day, none due within the next hours.
    const LocalDateTime later = ToLocal(floor<seconds>(system_clock::now()) + hours(12));
    for (int i = 0; i < 1000; ++i) {
        Reservation r;
        r.name = "Programme " + std::to_string(i);
        r.saveLocation = (dir / "Radio").string();
        r.start = later;
        // Replaces only the minute, which moves a start by less than an hour, so that it stays
        // more than 11 hours away. Minutes 0 to 39 get 17 reservations each and 40 to 59 get 16.
        r.start.minute = i % 60;
        r.duration = minutes(30);
        r.days = {true, true, true, true, true, true, true};
        all.push_back(r);
    }
    auto ids = store.ImportReservations(all);
    for (int i = 0; i < 10000; ++i) {
        Recording r;
        // Deals the recordings out in turn, ten to each reservation: 0, 1000, 2000 and so on go to
        // the first id. This needs 1 000 ids back from the import.
        r.reservation = ids[static_cast<size_t>(i % 1000)];
        r.scheduledStart = Instant(seconds(1600000000 + i * 3600));
        r.scheduledEnd = r.scheduledStart + minutes(30);
        r.id = *store.BeginRecording(r, {"status", r.scheduledStart, "starting"});
        r.started = r.scheduledStart;
        r.stopped = r.scheduledEnd;
        r.file = (dir / "Radio" / ("p" + std::to_string(i) + ".mp3")).string();
        // 28800000 bytes over 1800 seconds is 16000 a second, or 128 kbit/s. Only the database
        // entry is made; no file of this size is written here.
        r.bytes = 28800000;
        r.status = RecordingStatus::Complete;
        store.UpdateRecording(r, {"status", r.scheduledEnd, "complete"});
    }
}

// A port of 0 means that the service did not start or named no port; main tests for it.
struct Service {
    pid_t pid = -1;
    int port = 0;
};

Service Launch(const std::string& program, const fs::path& dir) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Port 0 lets the system choose a free port, which the child then has to print.
    std::vector<std::string> args{program, "serve", "--listen", "127.0.0.1:0", "--state", dir.string(),
                                  "--root", (dir / "Radio").string()};
    // These pointers go into the strings of args, which must stay unchanged until the spawn is
    // done. The array has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Service service;
    posix_spawn(&service.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end open, a child that exited without printing would never
    // give the read below an end of file.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (auto colon = line.rfind(':'); colon != std::string::npos) service.port = std::stoi(line.substr(colon + 1));
    return service;
}

void Latency(const Service& service, const char* label, const std::string& path, int rounds) {
    httplib::Client client("127.0.0.1", service.port);
    // One connection serves all the rounds, so only the first request bears the cost of
    // connecting.
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> ms;
    size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = steady_clock::now();
        auto result = client.Get(path.c_str());
        // Taken once the whole body has arrived, and before the result is judged.
        ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        if (!result || result->status != 200) {
            std::printf("%s: request failed\n", label);
            return;
        }
        bytes = result->body.size();
    }
    std::printf("API %-44s %4d requests, %8zu bytes each: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", label,
                rounds, bytes, Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
}

struct Usage {
    double cpuSeconds = 0;
    long switches = 0;
    long residentKiB = 0;
};

Usage UsageOf(pid_t pid) {
    Usage usage;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The program name stands in parentheses and may itself hold spaces or a closing one, so the
    // split begins after the last. all[0] is then field 3 of the line, the state, which makes
    // all[11] and all[12] fields 14 and 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    std::vector<std::string> all;
    while (fields >> field) all.push_back(field);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    usage.cpuSeconds = (std::stod(all[11]) + std::stod(all[12])) / tick;  // utime, stime
    // The kernel counts context switches per thread, so the threads are added up. One that ends
    // between two readings drops out of the later total.
    for (const auto& task : fs::directory_iterator(proc / "task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        // Matching at the start of the line leaves out nonvoluntary_ctxt_switches; the prefix is
        // 24 characters long.
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:")) usage.switches += std::stol(line.substr(24));
    }
    std::ifstream status(proc / "status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) usage.residentKiB = std::stol(line.substr(6));
    return usage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VELMORA_SCHEDULER [--reservations N] [--idle-seconds S]\n", argv[0]);
        return 2;
    }
    int reservations = 100, idleSeconds = 180;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--reservations") reservations = std::stoi(argv[i + 1]);
        if (option == "--idle-seconds") idleSeconds = std::stoi(argv[i + 1]);
    }
    StartLateness(reservations);

    const fs::path dir = FreshDir("service");
    Seed(dir);
    Service service = Launch(argv[1], dir);
    if (service.port == 0) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(seconds(1));
    // Read before the first request, so that the memory the requests take is not in it.
    std::printf("resident memory after start with 1 000 reservations and 10 000 recordings: %ld KiB\n",
                UsageOf(service.pid).residentKiB);
    Latency(service, "GET /api/reservations (1 000)", "/api/reservations", 300);
    Latency(service, "GET /api/recordings (10 000 held, page of 50)", "/api/recordings", 300);
    Latency(service, "GET /api/recordings?limit=1000", "/api/recordings?limit=1000", 100);
    Latency(service, "GET /api/recordings (page 150 of 200)", "/api/recordings?before=2500", 300);
    Latency(service, "GET /api/upcoming?hours=24 (1 000 daily)", "/api/upcoming?hours=24", 100);
    Latency(service, "GET /api/status", "/api/status", 300);

    // Lets the work of the last request die down before the first idle reading.
    std::this_thread::sleep_for(seconds(2));
    const Usage before = UsageOf(service.pid);
    std::this_thread::sleep_for(seconds(idleSeconds));
    const Usage after = UsageOf(service.pid);
    const double minutesIdle = idleSeconds / 60.0;
    std::printf("idle service with 1 000 reservations for %d s: CPU %.3f s (%.4f %%), %.1f wake-ups a minute "
                "(voluntary switches of all threads), resident %ld KiB after the requests above\n",
                idleSeconds, after.cpuSeconds - before.cpuSeconds,
                100.0 * (after.cpuSeconds - before.cpuSeconds) / idleSeconds,
                static_cast<double>(after.switches - before.switches) / minutesIdle, after.residentKiB);
    kill(service.pid, SIGTERM);
    int status = 0;
    // Reaps the child and makes sure that it is gone before its database directory is deleted.
    waitpid(service.pid, &status, 0);
    fs::remove_all(dir);
    return 0;
}
