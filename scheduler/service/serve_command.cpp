/*
 * Runs the service from start to stop signal: it blocks the signals, opens the state and the
 * store, starts the runner and then the HTTP server, and sleeps in sigwait. Status changes flow
 * from the runner through the event hub. Stopping goes the other way, server before runner. A bad
 * listen address returns 2, an exception 1 and a normal stop 0.
 */
#include "service/serve_command.h"

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "api/api_server.h"
#include "api/json_codec.h"
#include "common/log.h"
#include "service/state_paths.h"

namespace VelmoraScheduler {
namespace {

namespace fs = std::filesystem;

// Splits at the last colon, so that IPv6 works: "[::1]:8431" gives "::1" and 8431. The port must
// be digits to the end ("80x" uses two of three characters and fails) and within 0 to 65535, where
// 0 lets the system choose.
bool SplitListen(const std::string& listen, std::string& host, int& port) {
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) return false;
    host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        size_t used = 0;
        port = std::stoi(listen.substr(colon + 1), &used);
        return !host.empty() && used == listen.size() - colon - 1 && port >= 0 && port <= 65535;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int Serve(const ServeOptions& options) {
    // Before any thread starts, so that only sigwait below receives them.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // A long-running service with a pool of HTTP threads: without a bound,
    // glibc gives each thread an arena that keeps the memory of its largest
    // answer for good.
    mallopt(M_ARENA_MAX, 2);

    SecurityPolicy security;
    if (!SplitListen(options.listen, security.listenHost, security.port)) {
        LogLine("--listen needs ADDRESS:PORT, not " + options.listen);
        return 2;
    }
    security.loopback = IsLoopbackAddress(security.listenHost);
    try {
        const fs::path stateDir = options.stateDir.value_or(DefaultStateDir());
        fs::create_directories(stateDir);
        // create_directories leaves the mode to the umask and to whatever existed, so it is
        // narrowed here to the owner.
        chmod(stateDir.c_str(), 0700);
        security.token = LoadOrCreateToken(stateDir / "token");
        LogLine("time zone " + EffectiveTimeZone() + ", now " + FormatInstant(std::chrono::floor<std::chrono::seconds>(
                                                               std::chrono::system_clock::now())));
        Store store(stateDir / "scheduler.db");
        RecordingsRoots roots(options.roots.empty() ? std::vector<fs::path>{RecordingsRoots::Default()} : options.roots);
        for (const auto& root : roots.Roots()) LogLine("recordings root " + root.string());

        // Milliseconds since the epoch, so a restarted service begins above the first id of its
        // previous run unless the clock went back.
        const auto firstId = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        EventHub hub(firstId);
        RunnerHooks hooks;
        hooks.retryInterval = std::chrono::seconds(options.retrySeconds);
        hooks.recordingChanged = [&hub](const Recording& r) { hub.Publish("status", RecordingToJson(r).dump()); };
        // Declared after the store and the hub, which it uses, so an exception further down
        // destroys it, and stops its recordings, while both still exist.
        Runner runner(store, hooks);
        runner.Start();  // reconciles before any rule is evaluated

        ApiOptions api;
        api.security = security;
        fs::path web = options.webDir.value_or(InstalledWebDir());
        std::error_code error;
        if (fs::is_directory(web, error)) api.webDir = web;
        else LogLine("no web page at " + web.string());
        ApiServer server({store, runner, hub, roots}, api);
        // Bound before the serving thread starts, so the actual port is known for the address
        // printed below and READY is sent only afterwards.
        const int port = server.Bind();
        std::thread serving([&server] { server.Serve(); });
        LogLine("listening on " + security.listenHost + ":" + std::to_string(port) +
                (security.loopback ? "" : " (bearer token required)"));
        // The address on standard output, for scripts that start it on port 0.
        const bool v6 = security.listenHost.find(':') != std::string::npos;
        const std::string url = "http://" + (v6 ? "[" + security.listenHost + "]" : security.listenHost) + ":" +
                                std::to_string(port);
        std::printf("%s\n", url.c_str());
        std::fflush(stdout);
        sd_notify(0, "READY=1");

        int received = 0;
        sigwait(&stops, &received);
        sd_notify(0, "STOPPING=1");
        LogLine(std::string("stopping on ") + sigabbrev_np(received));
        // The server ends first, so no request reaches the runner during its shutdown. The thread
        // must be joined before it goes out of scope, or the program would terminate.
        server.Stop();
        serving.join();
        runner.Shutdown();
        LogLine("stopped");
        return 0;
    } catch (const std::exception& error) {
        LogLine(std::string("cannot serve: ") + error.what());
        return 1;
    }
}

}  // namespace VelmoraScheduler
