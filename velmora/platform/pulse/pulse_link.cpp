/*
 * Keeps one shared PulseAudio connection per server, run by a threaded main loop, and lets callers
 * wait on it. Acquire hands out the live link or builds one through Connect, with retries; Answers
 * puts a short memory in front of Acquire. Waiting works by signals: the callbacks carry no result
 * but wake the waiting thread, which looks at the state again itself. Each map has its own mutex,
 * and the loop's lock guards the context. Acquire takes linksMutex first and the loop's lock
 * inside it.
 */
#include "velmora/platform/pulse/pulse_link.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "velmora/platform/trace.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace VelmoraNative {
namespace {

#if defined(__SANITIZE_THREAD__)
char lockToken;  // stands for every link's lock: more order than there is, never less
#endif

// A short-lived wait granularity: waits re-check their deadline and any
// cancellation at least this often.
constexpr pa_usec_t kWaitSliceUs = 50'000;
// The pause doubles from one refusal to the next: 20, 40, 80, 160, 320, then 400 ms each time.
constexpr std::chrono::milliseconds kFirstBackOff{20};
constexpr std::chrono::milliseconds kLongestBackOff{400};
// How long an answer to "is there a server?" is kept.
constexpr std::chrono::milliseconds kProbeMemory{1000};

std::mutex linksMutex;
// Weak, so the map keeps no connection open: a link closes when its last user lets go.
std::map<std::string, std::weak_ptr<PulseLink>> links;  // guarded by linksMutex

struct Probe {
    PulseLink::Clock::time_point when{};
    bool answered = false;
    std::string why;
};
std::mutex probesMutex;
std::map<std::string, Probe> probes;  // guarded by probesMutex

// Links and answers are kept per server, as the environment names it now.
std::string ServerKey(const std::string& server) {
    if (!server.empty()) return server;
    const char* named = std::getenv("PULSE_SERVER");
    return named ? named : "";
}

// The unix socket a connection to `server` goes to, when it is one.
std::string SocketPath(std::string server) {
    if (server.empty())
        if (const char* named = std::getenv("PULSE_SERVER")) server = named;
    if (server.empty()) {
        if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH")) return std::string(runtime) + "/native";
        if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) return std::string(xdg) + "/pulse/native";
        return {};
    }
    server = server.substr(0, server.find(' '));  // a list: the first is tried first
    if (server.rfind("unix:", 0) == 0) server = server.substr(5);
    // Anything but an absolute path, such as a tcp address, gives an empty result and so no second
    // attempt.
    return server.rfind('/', 0) == 0 ? server : std::string();
}

// A refusal from a socket that exists is a server too busy to take us now.
bool WorthAskingAgain(const std::string& server) {
    std::string path = SocketPath(server);
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void OnContextState(pa_context*, void* link) {
    PulseCallbackScope scope;
    static_cast<PulseLink*>(link)->Signal();
}
void OnOperationState(pa_operation*, void* link) {
    PulseCallbackScope scope;
    static_cast<PulseLink*>(link)->Signal();
}
// pa_threaded_mainloop_wait has no time limit of its own; this timer's signal gives it one.
void OnWaitSlice(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* link) {
    PulseCallbackScope scope;
    static_cast<PulseLink*>(link)->Signal();
}

}  // namespace

void PulseLockTaken() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&lockToken);
#endif
}

void PulseLockLeaving() {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&lockToken);
#endif
}

PulseLink::PulseLink() : loop_(pa_threaded_mainloop_new()) {}

PulseLink::~PulseLink() {
    if (!loop_) return;
    if (context_) {
        // The inner scope lets go of the lock before the loop is stopped: stopping joins the
        // loop's thread, which needs the lock to finish.
        Lock lock(*this);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

std::shared_ptr<PulseLink> PulseLink::Acquire(const std::string& server, std::chrono::milliseconds limit,
                                              std::string* why, const std::atomic<bool>* cancel) {
    // Held for the whole attempt, so callers arriving together do not each connect: the second
    // waits and then finds the first one's link.
    std::lock_guard guard(linksMutex);
    const std::string key = ServerKey(server);
    if (auto existing = links[key].lock()) {
        // Declared after existing, so the lock is let go first, before a last reference to a dead
        // link can destroy it.
        Lock lock(*existing);
        if (existing->Alive()) return existing;
    }
    std::shared_ptr<PulseLink> link(new PulseLink());
    std::string error = "no main loop";
    if (link->loop_ && pa_threaded_mainloop_start(link->loop_) >= 0) {
        const auto deadline = Clock::now() + limit;
        for (auto backOff = kFirstBackOff;; backOff = std::min(backOff * 2, kLongestBackOff)) {
            if (link->Connect(server, deadline, cancel, error)) {
                links[key] = link;
                return link;
            }
            // LastError returns libpulse's own text, so comparing with the text of that code tells
            // a refusal from other failures.
            bool refused = error == pa_strerror(PA_ERR_CONNECTIONREFUSED);
            if (!refused || !WorthAskingAgain(server) || Clock::now() + backOff >= deadline) break;
            if (cancel && cancel->load()) break;
            if (TraceListening()) TraceLine("pulse: the server refused, asking again: " + error);
            std::this_thread::sleep_for(backOff);
        }
    }
    if (why) *why = error;
    return nullptr;
}

bool PulseLink::Answers(const std::string& server, std::string* why) {
    const std::string key = ServerKey(server);
    {
        std::lock_guard guard(probesMutex);
        auto found = probes.find(key);
        if (found != probes.end() && Clock::now() - found->second.when < kProbeMemory) {
            if (why) *why = found->second.why;
            return found->second.answered;
        }
    }
    // probesMutex is not held while connecting, so a slow server does not block remembered answers
    // for others.
    Probe probe;
    probe.answered = Acquire(server, kPulseServerLimit, &probe.why) != nullptr;
    // Taken after the attempt, so that a failure that used up five seconds is still remembered for
    // one.
    probe.when = Clock::now();
    if (why) *why = probe.why;
    std::lock_guard guard(probesMutex);
    probes[key] = probe;
    return probe.answered;
}

bool PulseLink::Connect(const std::string& server, Clock::time_point deadline, const std::atomic<bool>* cancel,
                        std::string& error) {
    Lock lock(*this);
    // A retry finds the failed context of the attempt before; a context cannot be connected twice.
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Velmora");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Velmora", properties);
    pa_proplist_free(properties);
    if (!context_) {
        error = "no context";
        return false;
    }
    pa_context_set_state_callback(context_, &OnContextState, this);
    // NOAUTOSPAWN: asking must never start a server on a machine that has none.
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0) {
        error = LastError();
        return false;
    }
    // Nothing signals a cancel; it is noticed when a wait slice ends, within about 50 ms.
    bool settled = WaitUntil(
        [&] {
            pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || (cancel && cancel->load());
        },
        deadline);
    if (settled && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    // Settled with a context still good can only mean the cancel flag, hence "given up"; Acquire
    // does not retry after it.
    error = !settled ? "no answer in time" : PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ? "given up" : LastError();
    return false;
}

bool PulseLink::Alive() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

std::string PulseLink::LastError() const {
    if (!context_) return "no context";
    return pa_strerror(pa_context_errno(context_));
}

bool PulseLink::Await(pa_operation* operation, Clock::time_point deadline) const {
    if (!operation) return false;
    pa_operation_set_state_callback(operation, &OnOperationState, const_cast<PulseLink*>(this));
    // A lost connection ends the wait too, as the operation may then never finish.
    WaitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || !Alive(); }, deadline);
    pa_operation_state_t state = pa_operation_get_state(operation);
    // Cancelled, its callback is never called: the caller's data may go.
    if (state == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    // libpulse may hold the operation longer than we do, and must not signal this link through it.
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return state == PA_OPERATION_DONE;
}

void PulseLink::WaitOnce(Clock::time_point deadline) const {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // With 120 ms left, waits without a signal last about 50, 50 and 20 ms. A deadline already
    // passed is turned to 0 before the cast to an unsigned type, then raised to 1 microsecond.
    pa_usec_t slice = std::clamp<pa_usec_t>(left > 0 ? static_cast<pa_usec_t>(left) : 0, 1, kWaitSliceUs);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* wake = pa_context_rttime_new(context_, pa_rtclock_now() + slice, &OnWaitSlice,
                                                const_cast<PulseLink*>(this));
    // The wait gives up the loop's lock and takes it back before returning, so the sanitizer is
    // told both.
    PulseLockLeaving();
    pa_threaded_mainloop_wait(loop_);
    PulseLockTaken();
    if (wake) api->time_free(wake);
}

}  // namespace VelmoraNative
