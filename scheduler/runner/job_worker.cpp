/*
 * Records one occurrence on a thread of its own. Run sets up a job, tries to start it until it
 * succeeds, a stop is requested or the window is nearly over, then sleeps until a stop request and
 * turns the job's account into a final status. Other threads reach the worker through RequestStop
 * and Snapshot; mutex_ guards the stop reason and the changes to the recording, and wake_ ends the
 * waits. Results go to the log, the store and the hooks, which are called on the worker's thread.
 */
#include "runner/job_worker.h"

#include <sys/statvfs.h>

#include <velmora/host/mp3_recording_thread_wrapper.h>

#include <filesystem>

#include "common/log.h"
#include "common/utf.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;
using Job = VelmoraNative::MP3RecordingThreadWrapper;

Instant Now() { return floor<seconds>(system_clock::now()); }

Job::DateTime ToHostDateTime(Instant instant) {
    LocalDateTime local = ToLocal(instant);
    // The result is wall-clock time without an offset, so it must not be compared with an Instant.
    return local_days(local.Date()) + local.TimeOfDay();
}

uint64_t FileBytes(const std::string& path) {
    std::error_code error;
    auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
    // On an error file_size returns the largest value of its type, so the error code decides; a
    // missing file counts as 0 bytes.
    return error ? 0 : size;
}

std::string Ids(const Recording& r) {
    return "reservation " + std::to_string(r.reservation) + " recording " + std::to_string(r.id) + ": ";
}

void Configure(Job& job, const Reservation& r, const Occurrence& o) {
    job.set_ReservationName(Utf8ToUtf16(r.name));
    job.set_SaveLocation(Utf8ToUtf16(r.saveLocation));
    job.set_StartTime(ToHostDateTime(o.start));
    // The length covers both rolls, although the start time set above is the programme's own: 3600
    // s with rolls of 60 s and 120 s gives 3780 s.
    job.set_RecordingTime(o.windowEnd - o.windowStart);
    for (int day = 0; day < 7; ++day) job.set_DayOfWeek(day, r.days[static_cast<size_t>(day)]);
    job.set_CheckState(r.enabled);
    job.set_isNightProgram(r.nightProgramme);
    job.set_BitRate(r.bitRate);
    job.set_Mode(r.mode);
    job.set_RecordingCondition(r.condition);
    auto guid = VelmoraNative::HostGuid::Parse(r.device);
    if (guid && !guid->IsEmpty()) {
        // A handle holding the identity itself, so that a device that is not
        // present fails the start instead of recording the default device.
        auto device = std::make_shared<VelmoraNative::RecordingDeviceInformationWrapper>();
        device->set_Guid(*guid);
        device->set_Device(*guid);
        job.set_Device(std::move(device));
    } else {
        job.set_Device(std::shared_ptr<VelmoraNative::RecordingDeviceInformationWrapper>());
    }
}

bool HasGaps(const VelmoraNative::RecordingAccount& account) {
    return account.secondsSilenceInserted > 0 || account.framesDropped > 0 || account.writeFailures > 0 ||
           account.bytesLostToOverruns > 0;
}

}  // namespace

std::optional<std::string> LowSpaceWarning(double freeBytes, int32_t bitRate, seconds length,
                                           const std::string& location) {
    // The bit rate is in kilobits per second: 128 for 3600 s needs 57,600,000 bytes, reported as
    // 58 MB.
    const double needed = bitRate * 1000.0 / 8.0 * static_cast<double>(length.count());
    if (freeBytes >= needed) return std::nullopt;
    auto megabytes = [](double bytes) { return std::to_string(static_cast<uint64_t>(bytes / 1e6 + 0.5)); };
    return "only " + megabytes(freeBytes) + " MB free in " + location + ", the recording needs about " +
           megabytes(needed) + " MB; recording all the same";
}

JobWorker::JobWorker(Store& store, WorkerHooks hooks, Reservation reservation, Occurrence occurrence,
                     Recording recording)
    : store_(store),
      hooks_(std::move(hooks)),
      reservation_(std::move(reservation)),
      occurrence_(occurrence),
      recording_(std::move(recording)) {
    // Started in the body, when the members above are already initialised, because Run uses them
    // at once.
    thread_ = std::thread([this] { Run(); });
}

JobWorker::~JobWorker() {
    // Without the request join could wait forever, since Run sleeps until a stop reason is set.
    RequestStop(StopReason::Shutdown);
    thread_.join();
}

void JobWorker::RequestStop(StopReason reason) {
    {
        std::lock_guard lock(mutex_);
        // The first reason wins: a user's stop followed by the destructor's Shutdown still ends as
        // stopped by the user.
        if (stop_ == StopReason::None) stop_ = reason;
    }
    wake_.notify_all();
}

bool JobWorker::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stop_ != StopReason::None;
}

ActiveRecording JobWorker::Snapshot() const {
    std::lock_guard lock(mutex_);
    return {recording_.id,      reservation_.id, reservation_.name, reservation_.device,
            recording_.started, recording_.file, occurrence_};
}

bool JobWorker::WaitForStopOr(steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    // True means a stop was requested, false that the time ran out. The predicate catches a
    // request made before the wait began and ignores spurious wakeups.
    return wake_.wait_until(lock, until, [this] { return stop_ != StopReason::None; });
}

void JobWorker::CheckFreeSpace() {
    std::error_code ignored;
    // statvfs needs an existing path, so the folder is made first. If that fails, the check below
    // gives up quietly.
    std::filesystem::create_directories(reservation_.saveLocation, ignored);
    struct statvfs fs {};
    if (statvfs(reservation_.saveLocation.c_str(), &fs) != 0) return;  // the start will say what is wrong
    // f_bavail counts the blocks open to unprivileged users, leaving out those reserved for root.
    const double free = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    auto warning = LowSpaceWarning(free, reservation_.bitRate, occurrence_.windowEnd - occurrence_.windowStart,
                                   reservation_.saveLocation);
    if (!warning) return;
    LogLine(Ids(recording_) + "warning: " + *warning);
    store_.AppendEvent(recording_.id, {"low-space", Now(), *warning});
}

void JobWorker::Run() {
    Job job;
    Configure(job, reservation_, occurrence_);
    const uint64_t jobId = job.get_JobId();
    // Announces the job's id with its recording before the first start attempt, so that the pair
    // is known when the job begins to work.
    hooks_.jobCreated(jobId, recording_.id);
    CheckFreeSpace();

    bool started = false;
    int attempts = 0;
    while (true) {
        // Set anew for each attempt, so a start that succeeds late carries its real time.
        job.set_StartedTime(ToHostDateTime(Now()));
        if (++attempts == 1 && hooks_.startCalled) hooks_.startCalled(occurrence_, system_clock::now());
        if (job.Start(Utf8ToUtf16(reservation_.fileTemplate))) {
            started = true;
            break;
        }
        // Taken before the log and store writes, so that their time counts towards the interval.
        const auto retryAt = steady_clock::now() + hooks_.retryInterval;
        // Another attempt must fall before the window's end: with 30 s between attempts and an end
        // at 21:00:00, a failure at 20:59:30 is the last.
        const bool windowLeft = Now() + duration_cast<seconds>(hooks_.retryInterval) < occurrence_.windowEnd;
        if (StopRequested() || !windowLeft) break;
        std::string text = "could not start (attempt " + std::to_string(attempts) + "); trying again in " +
                           std::to_string(duration_cast<seconds>(hooks_.retryInterval).count()) + " s";
        LogLine(Ids(recording_) + text);
        store_.AppendEvent(recording_.id, {"retry", Now(), text});
        if (WaitForStopOr(retryAt)) break;
    }

    // Holds a copy taken under the lock, so that the log, the store and the hooks below work
    // without holding mutex_.
    Recording snapshot;
    if (!started) {
        // Each way out of the loop without a start ends here as failed, a stop request between
        // attempts included.
        std::lock_guard lock(mutex_);
        recording_.status = RecordingStatus::Failed;
        recording_.stopped = Now();
        snapshot = recording_;
    } else {
        std::lock_guard lock(mutex_);
        recording_.started = Now();
        // Read after the start, as the name comes from the job and not from the template text.
        recording_.file = Utf16ToUtf8(job.get_CapturingFileName());
        snapshot = recording_;
    }
    if (!started) {
        std::string text = "failed: could not start after " + std::to_string(attempts) + " attempt(s)";
        LogLine(Ids(snapshot) + text);
        store_.UpdateRecording(snapshot, {"status", Now(), text});
        hooks_.changed(snapshot);
    } else {
        std::string text = "started, recording to " + snapshot.file;
        // secondsMissed arrives with the recording given to the constructor; 89.6 is shown as 90.
        if (snapshot.secondsMissed > 0)
            text += " (" + std::to_string(static_cast<int64_t>(snapshot.secondsMissed + 0.5)) + " s late)";
        LogLine(Ids(snapshot) + text);
        store_.UpdateRecording(snapshot, {"status", Now(), text});
        hooks_.changed(snapshot);

        StopReason reason;
        {
            std::unique_lock lock(mutex_);
            // There is no deadline here: the planned end of the window, too, has to arrive as a
            // RequestStop.
            wake_.wait(lock, [this] { return stop_ != StopReason::None; });
            reason = stop_;
        }
        // Must come before the account and the file size are read, which are to describe the
        // finished run.
        job.Stop();
        const auto account = job.get_LastRunAccount();
        std::string why;
        std::optional<Recording> ifCompleted;
        std::string whyIfCompleted;
        {
            std::lock_guard lock(mutex_);
            recording_.stopped = Now();
            recording_.bytes = FileBytes(recording_.file);
            recording_.silenceInserted = account.secondsSilenceInserted;
            recording_.bytesLost = account.bytesLostToOverruns;
            if (reason == StopReason::Shutdown) {
                recording_.status = RecordingStatus::Interrupted;
                why = "interrupted: the service was stopped; the file is complete up to here";
            } else if (!account.fileComplete) {
                // The disk may take the end of the file after all.
                ifCompleted = recording_;
                // The copy was made before the status below turns to failed, so it holds the
                // ending to use if the file does get completed: with or without gaps, by the same
                // account.
                ifCompleted->status = HasGaps(account) ? RecordingStatus::CompleteWithGaps : RecordingStatus::Complete;
                whyIfCompleted = "complete: the disk took the end of the file after the stop";
                recording_.status = RecordingStatus::Failed;
                why = "failed: the file could not be closed complete";
            } else if (HasGaps(account)) {
                recording_.status = RecordingStatus::CompleteWithGaps;
                why = "complete with gaps: " + std::to_string(account.secondsSilenceInserted) +
                      " s of silence inserted, " + std::to_string(account.framesDropped) + " frames dropped";
            } else {
                recording_.status = RecordingStatus::Complete;
                why = reason == StopReason::User ? "complete: stopped by the user" : "complete";
            }
            snapshot = recording_;
        }
        LogLine(Ids(snapshot) + why + " (" + std::to_string(snapshot.bytes) + " bytes)");
        store_.UpdateRecording(snapshot, {"status", Now(), why});
        hooks_.changed(snapshot);
        // Called after the failed status has been stored, so that a later completion follows it in
        // the history.
        if (ifCompleted && hooks_.fileLeftOpen) hooks_.fileLeftOpen(jobId, *ifCompleted, whyIfCompleted);
    }
    // Reached on both paths, started or not, so each jobCreated is matched by one jobReleased.
    hooks_.jobReleased(jobId);
    // This still runs on the worker's thread: the hook must not destroy the worker itself, because
    // the destructor would then join the thread it is running on.
    hooks_.finished(snapshot.id);
}

}  // namespace VelmoraScheduler
