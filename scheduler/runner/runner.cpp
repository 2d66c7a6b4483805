/*
 * Plans and runs the recording jobs. The planning thread loops: it reaps workers that have ended,
 * starts the occurrences that are due, asks those past their window to stop, then sleeps until the
 * nearest window edge. Workers and the engine call back on other threads, through the hooks and
 * the event handler installed here, and meet the planner in the maps under mutex_. Workers are
 * joined with that mutex released, since their callbacks take it. Start reconciles the store
 * before the planning thread exists; Shutdown ends that thread before it stops the workers.
 */
#include "runner/runner.h"

#include <velmora/host/platform_hooks.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/log.h"
#include "planner/planner.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

// Whole seconds, rounded down: a wake at 20:00:00.4 plans as 20:00:00. Lateness is measured on the
// unrounded clock instead.
Instant Now() { return floor<seconds>(system_clock::now()); }
// The longest sleep when no window edge is nearer.
constexpr auto kSafetyWake = seconds(60);
// How far back missed occurrences are looked for after a long stop.
constexpr auto kMissedHorizon = days(31);

// Gives 0 for an empty path and for a file that is missing or cannot be read, so callers can
// record a size without handling errors.
uint64_t FileBytes(const std::string& path) {
    std::error_code error;
    auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

Runner::Runner(Store& store, RunnerHooks hooks) : store_(store), hooks_(std::move(hooks)) {}

Runner::~Runner() { Shutdown(); }

// Reconcile must come first: it marks every row still in status Recording as interrupted, which
// would hit live recordings once the loop had started some. The handler is in place before the
// loop so that the first job's events are not lost.
void Runner::Start() {
    Reconcile();
    VelmoraNative::SetMessageBoxHandler([](std::string_view) {});  // boxes arrive as events, with their job
    VelmoraNative::SetRecordingEventHandler([this](const VelmoraNative::RecordingEvent& e) {
        RecordingEventEntry entry{std::string(VelmoraNative::RecordingEventKindName(e.kind)),
                                  floor<seconds>(e.time), e.text};
        OnEngineEvent(e.job, entry, VelmoraNative::IsBox(e.kind));
    });
    started_ = true;
    loop_ = std::thread([this] { Loop(); });
}

// Does nothing when not started or already shut down, so the destructor may call it again. The
// loop is joined first, after which no new worker can appear.
void Runner::Shutdown() {
    if (!started_) return;
    started_ = false;
    quit_ = true;
    wait_.Poke();
    loop_.join();
    std::map<int64_t, std::unique_ptr<JobWorker>> workers;
    {
        // Taken out under the lock but joined without it: an ending worker calls hooks that lock
        // mutex_, and a join holding it would deadlock.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // All are asked before the first is joined, so the recordings stop side by side and not one
    // after another.
    for (auto& [id, worker] : workers) worker->RequestStop(StopReason::Shutdown);
    workers.clear();  // joins: each Stop closes its file and writes the status
    // Removed only after the joins, so that events raised while the files close still reach their
    // recordings.
    VelmoraNative::SetRecordingEventHandler({});
    VelmoraNative::SetMessageBoxHandler({});
    store_.SetLastAlive(Now());
}

void Runner::Replan() { wait_.Poke(); }

std::vector<ActiveRecording> Runner::Active() const {
    std::lock_guard lock(mutex_);
    std::vector<ActiveRecording> active;
    // A worker asked to stop stays in the map until it is reaped, but no longer counts as active.
    for (const auto& [id, worker] : workers_)
        if (!worker->StopRequested()) active.push_back(worker->Snapshot());
    return active;
}

// Only asks: the worker stops on its own thread, and the caller does not wait for it. A second
// call for the same recording returns false.
bool Runner::StopRecording(int64_t recording) {
    std::lock_guard lock(mutex_);
    auto found = workers_.find(recording);
    if (found == workers_.end() || found->second->StopRequested()) return false;
    found->second->RequestStop(StopReason::User);
    return true;
}

// Settles what happened while the service was down, in two passes: rows left as Recording become
// Interrupted with the size found on disk, then occurrences whose whole window passed get a row as
// Missed.
void Runner::Reconcile() {
    const Instant now = Now();
    for (Recording r : store_.RecordingsWithStatus(RecordingStatus::Recording)) {
        r.status = RecordingStatus::Interrupted;
        r.bytes = FileBytes(r.file);
        std::string why = "interrupted: the service ended while recording; " + std::to_string(r.bytes) +
                          " bytes on disk";
        LogLine("reservation " + std::to_string(r.reservation) + " recording " + std::to_string(r.id) + ": " + why);
        store_.UpdateRecording(r, {"status", now, why});
    }
    auto lastAlive = store_.LastAlive();
    // With no earlier sign of life there is no gap to search.
    if (!lastAlive) return;
    // After 40 days down the search covers the last 31, while the text below still names the real
    // beginning of the gap.
    const Instant from = std::max(*lastAlive, now - kMissedHorizon);
    const auto reservations = store_.Reservations();
    for (const Occurrence& o : OccurrencesBetween(reservations, from, now)) {
        if (o.windowEnd > now) continue;  // still inside its window: the plan starts it late
        Recording missed;
        missed.reservation = o.reservation;
        missed.scheduledStart = o.start;
        missed.scheduledEnd = o.end;
        missed.status = RecordingStatus::Missed;
        missed.secondsMissed = duration<double>(o.windowEnd - o.windowStart).count();
        std::string why = "missed: the service was not running from " + FormatInstant(*lastAlive) + " to " +
                          FormatInstant(now);
        // Only an occurrence with no row at all: an interrupted one keeps its own account.
        if (store_.HasRecording(o.reservation, o.start, true)) continue;
        if (auto id = store_.BeginRecording(missed, {"status", now, why})) {
            missed.id = *id;
            LogLine("reservation " + std::to_string(o.reservation) + " recording " + std::to_string(*id) + ": " + why);
            if (hooks_.recordingChanged) hooks_.recordingChanged(missed);
        }
    }
}

// Finds the recording of an engine job, through jobs_ while the job is held and through lateFiles_
// after its release. The maps are read under the lock; logging, the store and the hook follow
// without it.
void Runner::OnEngineEvent(uint64_t job, const RecordingEventEntry& entry, bool box) {
    int64_t recording = 0;
    std::optional<LateFile> completed;
    {
        std::lock_guard lock(mutex_);
        if (auto found = jobs_.find(job); found != jobs_.end()) recording = found->second;
        // The end of a file Stop left to the disk comes after Stop, its job
        // maybe released by then.
        const bool completedLate = entry.kind == "file-completed-late";
        // The worker's report and the engine's can come in either order. If the worker's came
        // first, its entry is taken here and applied below. If the engine's completion came first,
        // a marker stays behind for fileLeftOpen to find. A failed end only drops the entry and
        // rewrites no status.
        if (completedLate || entry.kind == "file-failed-late") {
            if (auto late = lateFiles_.find(job); late != lateFiles_.end()) {
                recording = late->second.recording;
                if (completedLate) completed = std::move(late->second);
                lateFiles_.erase(late);
            } else if (completedLate && recording != 0) {
                LateFile early;
                early.recording = recording;
                early.completed = true;
                lateFiles_[job] = std::move(early);
            }
        }
    }
    if (recording == 0) {
        LogLine("engine " + entry.kind + ": " + entry.text);
        return;
    }
    LogLine("recording " + std::to_string(recording) + ": " + (box ? "box " : "event ") + entry.kind + ": " +
            entry.text);
    store_.AppendEvent(recording, entry);
    // After AppendEvent, so that the engine's event precedes the status change it causes. A bare
    // marker has no ifCompleted and changes nothing.
    if (completed && completed->ifCompleted) CompleteLate(*completed->ifCompleted, completed->why);
}

// The size is read again because the file may have grown since the worker made its copy of the
// recording.
void Runner::CompleteLate(Recording recording, const std::string& why) {
    recording.bytes = FileBytes(recording.file);
    LogLine("recording " + std::to_string(recording.id) + ": " + why + " (" + std::to_string(recording.bytes) +
            " bytes)");
    store_.UpdateRecording(recording, {"status", Now(), why});
    if (hooks_.recordingChanged) hooks_.recordingChanged(recording);
}

// The hooks capture this and run on worker threads, so the Runner must outlive its workers; the
// joins in Shutdown see to that.
WorkerHooks Runner::HooksForWorkers() {
    WorkerHooks hooks;
    hooks.retryInterval = hooks_.retryInterval;
    hooks.startCalled = hooks_.startCalled;
    hooks.jobCreated = [this](uint64_t job, int64_t recording) {
        std::lock_guard lock(mutex_);
        jobs_[job] = recording;
    };
    hooks.jobReleased = [this](uint64_t job) {
        std::lock_guard lock(mutex_);
        jobs_.erase(job);
    };
    hooks.fileLeftOpen = [this](uint64_t job, const Recording& ifCompleted, const std::string& why) {
        {
            std::lock_guard lock(mutex_);
            // Creates an empty entry when the engine has not reported yet; it is then filled and
            // waits for OnEngineEvent. When the marker is there, the entry is dropped and the
            // recording completed right away, outside the lock.
            LateFile& late = lateFiles_[job];
            if (!late.completed) {
                late.recording = ifCompleted.id;
                late.ifCompleted = ifCompleted;
                late.why = why;
                return;
            }
            lateFiles_.erase(job);
        }
        CompleteLate(ifCompleted, why);
    };
    hooks.changed = [this](const Recording& changed) {
        if (hooks_.recordingChanged) hooks_.recordingChanged(changed);
    };
    // A worker cannot remove itself from workers_, since destroying it would join the thread it
    // runs on. It leaves its id and wakes the planner, which reaps it.
    hooks.finished = [this](int64_t recording) {
        {
            std::lock_guard lock(mutex_);
            finished_.push_back(recording);
        }
        wait_.Poke();
    };
    return hooks;
}

// Starts a worker for each occurrence due now. An occurrence may come back on later passes while
// its window is open, so it is checked against the running workers and then against the store.
void Runner::StartDue(const std::vector<Reservation>& reservations, Instant now) {
    std::vector<Occurrence> due;
    std::vector<Recording> recordings;
    std::vector<RecordingEventEntry> firsts;
    for (const Occurrence& o : OccurrencesBetween(reservations, now, now + seconds(1))) {
        {
            std::lock_guard lock(mutex_);
            bool running = std::ranges::any_of(workers_, [&](const auto& entry) {
                const Occurrence& w = entry.second->Window();
                return w.reservation == o.reservation && w.start == o.start;
            });
            if (running) continue;
        }
        if (store_.HasRecording(o.reservation, o.start)) continue;  // recorded already: never twice
        Recording r;
        r.reservation = o.reservation;
        r.scheduledStart = o.start;
        r.scheduledEnd = o.end;
        r.status = RecordingStatus::Recording;
        // Negative when the window opens within the coming second. At 0.04 the text is plain
        // "starting" and no loss is noted; at 12.34 it reads "starting 12.3 s late" and 12.34
        // seconds are recorded as missed.
        const double late = duration<double>(system_clock::now() - o.windowStart).count();
        // Beyond the lateness of an on-time start.
        if (late >= 0.05) r.secondsMissed = late;
        char lateText[64];
        std::snprintf(lateText, sizeof lateText, "starting %.1f s late, for the rest of its window", late);
        due.push_back(o);
        recordings.push_back(r);
        firsts.push_back({"status", now, r.secondsMissed > 0 ? lateText : "starting"});
    }
    if (due.empty()) return;
    // One transaction for all that are due at once, so that none waits for
    // the others' flushes to disk before its Start.
    auto ids = store_.BeginRecordings(recordings, firsts);
    // due, recordings and ids run in parallel by index. An occurrence without an id gets no
    // worker.
    for (size_t i = 0; i < due.size(); ++i) {
        if (!ids[i]) continue;
        recordings[i].id = *ids[i];
        auto reservation = std::ranges::find(reservations, due[i].reservation, &Reservation::id);
        auto worker = std::make_unique<JobWorker>(store_, HooksForWorkers(), *reservation, due[i], recordings[i]);
        // The worker may already be running, and even finished, before it is in the map. That is
        // harmless: its id waits in finished_, and only this thread reaps.
        std::lock_guard lock(mutex_);
        workers_.emplace(recordings[i].id, std::move(worker));
    }
}

// Moves finished workers out under the lock and joins them after it, so other callbacks are not
// held up. KeepNewest comes last, when the threads have ended and their recordings are no longer
// being written.
void Runner::ReapFinished() {
    std::vector<std::unique_ptr<JobWorker>> done;
    std::vector<int64_t> reservations;
    {
        std::lock_guard lock(mutex_);
        for (int64_t id : finished_) {
            auto found = workers_.find(id);
            if (found == workers_.end()) continue;
            reservations.push_back(found->second->Window().reservation);
            done.push_back(std::move(found->second));
            workers_.erase(found);
        }
        finished_.clear();
    }
    done.clear();  // joins threads that have already returned
    for (int64_t reservation : reservations) KeepNewest(reservation);
}

// Keeps the first `keep` files in the store's order, which must be newest first, and deletes the
// rest: with keep 3 and five files, the last two go. Zero or less keeps everything. Rows whose
// file is already gone do not use up a place, and the row of a deleted file stays, with an event
// saying so.
void Runner::KeepNewest(int64_t reservationId) {
    auto reservation = store_.FindReservation(reservationId);
    if (!reservation || reservation->keep <= 0) return;
    RecordingQuery query;
    query.reservation = reservationId;
    query.limit = 100000;
    int kept = 0;
    for (Recording& r : store_.Recordings(query)) {
        if (r.file.empty() || r.status == RecordingStatus::Recording) continue;
        std::error_code error;
        if (!std::filesystem::exists(r.file, error)) continue;
        if (++kept <= reservation->keep) continue;
        // Only the files this service recorded are ever named here.
        std::filesystem::remove(r.file, error);
        std::string why = error ? "could not delete " + r.file + " to keep the newest " +
                                      std::to_string(reservation->keep) + ": " + error.message()
                                : "deleted " + r.file + " to keep the newest " + std::to_string(reservation->keep);
        LogLine("reservation " + std::to_string(reservationId) + " recording " + std::to_string(r.id) + ": " + why);
        store_.AppendEvent(r.id, {"kept-newest", Now(), why});
    }
}

void Runner::Loop() {
    Instant lastAliveWritten{};
    while (!quit_) {
        ++wakeups_;
        const Instant now = Now();
        ReapFinished();
        const auto reservations = store_.Reservations();
        StartDue(reservations, now);
        Instant next = now + kSafetyWake;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, worker] : workers_) {
                // Its window end no longer matters, and would only wake the loop needlessly.
                if (worker->StopRequested()) continue;
                if (worker->Window().windowEnd <= now) worker->RequestStop(StopReason::WindowEnded);
                else next = std::min(next, worker->Window().windowEnd);
            }
        }
        // Only windows that open after now may shorten the sleep; one already open would give an
        // instant in the past and make the loop spin. With a window opening in 20 s, the 60 s
        // sleep becomes 20.
        for (const Occurrence& o : OccurrencesBetween(reservations, now + seconds(1), next + seconds(1)))
            if (o.windowStart > now) next = std::min(next, o.windowStart);
        // At most twice a minute: a flush to disk on every wake would delay
        // starts that fall due meanwhile.
        if (now - lastAliveWritten >= seconds(30)) {
            store_.SetLastAlive(now);
            lastAliveWritten = now;
        }
        if (quit_) break;
        // Each kind of wake leads to the same full pass, which reads the clock and the
        // reservations afresh; a clock step is only logged in addition.
        if (wait_.Until(next) == WallClockWait::Woke::ClockSet)
            LogLine("the clock was set; planning again from " + FormatInstant(Now()));
    }
}

}  // namespace VelmoraScheduler
