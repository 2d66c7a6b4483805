// The process's one connection to a PulseAudio server (or PipeWire's pulse
// server), shared by every job's record stream and every device listing: a
// threaded main loop and a context on it. It lives while anything holds it;
// once the server is gone (the context failed) the next Acquire makes a new
// one, so a restarted server is taken up again.
//
// A connection the server refuses is asked again with a short back-off, up
// to the connect limit, while the server's socket exists (many clients
// starting at once fill its listen queue); a missing socket means no server,
// and gives up at once.
//
// Threads: any. libpulse objects of the link are used only under its Lock
// (or on its loop thread, where callbacks run with the lock held).
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace VelmoraNative {

// ThreadSanitizer is kept from libpulse's own calls (its lock-free pools
// look like races), and so does not see the loop's lock either. These tell
// it: the lock is taken (or a callback, which runs under it, begins) and
// let go (or the callback ends).
void PulseLockTaken();
void PulseLockLeaving();
class PulseCallbackScope {
public:
    PulseCallbackScope() { PulseLockTaken(); }
    ~PulseCallbackScope() { PulseLockLeaving(); }
    PulseCallbackScope(const PulseCallbackScope&) = delete;
    PulseCallbackScope& operator=(const PulseCallbackScope&) = delete;
};

// How long a connection, a stream's set-up or a query may take: long enough
// for a busy server, short enough that a dead one does not hold a job.
inline constexpr std::chrono::milliseconds kPulseServerLimit{5000};

class PulseLink {
public:
    using Clock = std::chrono::steady_clock;

    // The live link to `server` (empty: the one the environment names),
    // connecting within `limit` when there is none. Null, with the reason in
    // `why`, when no server answers. `cancel`, when set, ends the attempt early.
    static std::shared_ptr<PulseLink> Acquire(const std::string& server, std::chrono::milliseconds limit,
                                              std::string* why = nullptr,
                                              const std::atomic<bool>* cancel = nullptr);
    // Whether a server answers, remembered for about a second.
    static bool Answers(const std::string& server, std::string* why = nullptr);

    ~PulseLink();
    PulseLink(const PulseLink&) = delete;
    PulseLink& operator=(const PulseLink&) = delete;

    // Holds the loop's lock for a scope.
    class Lock {
    public:
        explicit Lock(const PulseLink& link) : loop_(link.loop_) {
            pa_threaded_mainloop_lock(loop_);
            PulseLockTaken();
        }
        ~Lock() {
            PulseLockLeaving();
            pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* Context() const { return context_; }
    pa_threaded_mainloop* Loop() const { return loop_; }
    // Under the lock: the context is connected.
    bool Alive() const;
    std::string LastError() const;  // under the lock

    // Under the lock: waits for `operation` (taken over) to finish, until
    // `deadline`; an operation still running then is cancelled. True when it
    // completed.
    bool Await(pa_operation* operation, Clock::time_point deadline) const;
    // Under the lock: waits until `done` holds or the deadline passes; every
    // state change the link's callbacks see wakes it.
    template <class Done>
    bool WaitUntil(Done done, Clock::time_point deadline) const {
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            WaitOnce(deadline);
        }
        return true;
    }
    // Under the lock, from a libpulse callback: wakes the waiters.
    void Signal() const { pa_threaded_mainloop_signal(loop_, 0); }

private:
    PulseLink();
    bool Connect(const std::string& server, Clock::time_point deadline, const std::atomic<bool>* cancel,
                 std::string& error);
    void WaitOnce(Clock::time_point deadline) const;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace VelmoraNative
