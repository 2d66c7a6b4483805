// The service end to end against the private sound server: reservations
// record their tone for their time, overlapping and back to back; a kill
// inside a window and a restart; SIGTERM; a device that is absent; an
// occurrence missed while the service was down; and the client's verbs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "decoded_audio.h"
#include "support/freezable_volume.h"
#include "support/signal.h"
#include "service_process.h"
#include "store/store.h"
#include "support/temporary_directory.h"

namespace VelmoraSchedulerTest {
namespace {

using namespace std::chrono;

// Runs the scheduler as a child process and judges it from outside, by its HTTP answers, exit
// status, history entries and the MP3 files it leaves. The fixture gives a test its own temporary
// directory, a null sink and paths for state and recordings. A typical test plays a tone into the
// sink, starts the service, posts a reservation a few seconds ahead and polls the history until
// the status is no longer "recording". Tests that stop and restart the service reuse the state
// directory, so the second process carries on from what the first stored. Everything runs in real
// time, so a reservation must be saved before its start comes.
constexpr long kRate = 44100;
// The engine captures in blocks of 1/8 s; LAME adds its delay and padding.
constexpr double kSlackSeconds = 0.25;
// 2000 samples at 44100 Hz are about 0.045 s. ExpectTone adds this to the upper bound alone,
// because delay and padding make a file longer, not shorter.
constexpr double kEncoderSeconds = 2000.0 / kRate;
// Each test records the monitor of a null sink it has just loaded. Such a
// sink holds back its first audio for up to about 1.5-2 s (parec on the same
// sink waits as long for its first byte); once it runs, recordings are whole.
// So a recording may be short by that much at its start; nothing else is allowed.
constexpr double kFreshSinkStartLossSeconds = 1.5;

class ServiceTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no service is started without a
    // sink to record from. The two paths are only named, not created; a test that needs the folder
    // beforehand creates it itself.
    void SetUp() override {
        ASSERT_TRUE(sink_.Loaded()) << "no sound server: run under scripts/with-sound-server.sh";
        root_ = dir_.Path() / "Radio";
        state_ = dir_.Path() / "state";
    }
    // Reads state_ and root_ at the time of the call, so a test may change root_ first, and a
    // second call starts a new process on the same stored state. The check is an EXPECT because a
    // fatal ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<ServiceProcess> StartService(std::vector<std::string> extra = {}) {
        auto service = std::make_unique<ServiceProcess>(state_, root_, sink_.Monitor(), std::move(extra));
        EXPECT_FALSE(service->Url().empty()) << "the service did not start";
        return service;
    }
    // The reservation's recordings once `count` of them have a final status.
    static json Finished(const ServiceProcess& service, int64_t reservation, size_t count, seconds guard = seconds(40)) {
        // When the guard runs out WaitFor gives null, whose size is 0, so the callers' size checks
        // fail with a message instead of hanging.
        return WaitFor(
            service, "/api/recordings?reservation=" + std::to_string(reservation),
            [count](const json& list) {
                size_t done = 0;
                for (const json& r : list)
                    if (r["status"] != "recording") ++done;
                // At least `count`, not exactly: a surplus recording then ends the wait and is
                // caught by the caller's own check of the list's size. The list comes back whole,
                // with entries that are still recording.
                return list.is_array() && done >= count;
            },
            guard);
    }
    // Checks length, pitch and level of a finished file. An ASSERT that fails in here leaves this
    // helper but not the test that called it.
    static void ExpectTone(const std::string& file, double seconds, double hz) {
        auto audio = VelmoraTest::DecodeMp3(file);
        ASSERT_EQ(audio.error, "") << file;
        // For 3 s the file may last from 3 - 0.25 - 1.5 = 1.25 s to 3 + 0.25 + 0.045 = 3.295 s.
        // The lower bound is the loose one because of the fresh sink.
        EXPECT_GE(audio.Seconds(), seconds - kSlackSeconds - kFreshSinkStartLossSeconds) << file;
        EXPECT_LE(audio.Seconds(), seconds + kSlackSeconds + kEncoderSeconds) << file;
        auto signal = audio.Channel(0);
        // One percent of 440 Hz allows 435.6 to 444.4 Hz.
        EXPECT_NEAR(VelmoraTest::ZeroCrossingHz(signal, kRate), hz, hz * 0.01) << file;
        // A silent file of the right length would pass the length checks, so the level shows that
        // sound was captured.
        EXPECT_GT(VelmoraTest::Rms(signal), 0.05) << file;
    }

    // Members are destroyed in reverse order, so the sink is unloaded before the directory goes.
    // Services and tone players are locals of the test bodies and are gone before either.
    VelmoraTest::TemporaryDirectory dir_;
    OwnSink sink_{"service"};
    std::filesystem::path root_, state_;
};

TEST_F(ServiceTest, AReservationTwoSecondsAheadRecordsItsToneForItsDuration) {
    TonePlayer tone(sink_, dir_.Path(), 440);
    ASSERT_TRUE(tone.Playing());
    auto service = StartService();
    // The start lies two to three seconds ahead, depending on where in the current second the call
    // falls. That is the time the service has to save the reservation and get ready.
    json saved = service->Post("/api/reservations", {{"name", "Tone"}, {"start", LocalStartIn(2)}, {"duration", 3}});
    ASSERT_TRUE(saved.contains("id")) << saved.dump();
    json list = Finished(*service, saved["id"], 1);
    ASSERT_EQ(list.size(), 1u) << list.dump();
    const json& r = list[0];
    EXPECT_EQ(r["status"], "complete") << r.dump();
    EXPECT_EQ(r["started"], r["scheduled_start"]) << "started on the second it was due";
    // The JSON library compares numbers by value, so this asks for exactly zero: a start even
    // slightly late that was counted as missed would fail.
    EXPECT_EQ(r["seconds_missed"], 0.0);
    EXPECT_GT(r["bytes"].get<uint64_t>(), 0u);
    ExpectTone(r["file"], 3.0, 440);
}

TEST_F(ServiceTest, OverlappingReservationsRecordAtOnce) {
    TonePlayer tone(sink_, dir_.Path(), 440);
    ASSERT_TRUE(tone.Playing());
    auto service = StartService();
    // Both from one reading of the clock, with room for a slow (sanitizer) build to save them.
    const std::string start = LocalStartIn(4), later = LocalStartIn(5);
    // The first window runs from 4 to 8 and the second from 5 to 7, so the second lies wholly
    // inside the first.
    json first = service->Post("/api/reservations", {{"name", "First"}, {"start", start}, {"duration", 4}});
    json second = service->Post("/api/reservations", {{"name", "Second"}, {"start", later}, {"duration", 2}});
    // The second answer is the one to check, since nothing else was stored when the first was
    // saved.
    ASSERT_EQ(second["overlaps"].size(), 1u) << "the save shows the overlap: " << second.dump();
    json a = Finished(*service, first["id"], 1);
    json b = Finished(*service, second["id"], 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0]["status"], "complete");
    EXPECT_EQ(b[0]["status"], "complete");
    // Two recordings running at once must not share a file, or each would spoil the other's audio.
    EXPECT_NE(a[0]["file"], b[0]["file"]);
    ExpectTone(a[0]["file"], 4.0, 440);
    ExpectTone(b[0]["file"], 2.0, 440);
}

TEST_F(ServiceTest, BackToBackWithRollsOverlapInsteadOfLeavingAGap) {
    TonePlayer tone(sink_, dir_.Path(), 440);
    ASSERT_TRUE(tone.Playing());
    auto service = StartService();
    // Programmes 4..6 and 6..8; the rolls make the windows 4..7 and 5..8.
    const std::string earlyStart = LocalStartIn(4), lateStart = LocalStartIn(6);
    json early = service->Post("/api/reservations",
                               {{"name", "Early"}, {"start", earlyStart}, {"duration", 2}, {"post_roll", 1}});
    json late = service->Post("/api/reservations",
                              {{"name", "Late"}, {"start", lateStart}, {"duration", 2}, {"pre_roll", 1}});
    json a = Finished(*service, early["id"], 1);
    json b = Finished(*service, late["id"], 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0]["status"], "complete");
    EXPECT_EQ(b[0]["status"], "complete");
    // The times are compared as strings, which orders them correctly only while the API writes
    // both year first, at a fixed width and with the same offset.
    EXPECT_LT(b[0]["started"].get<std::string>(), a[0]["stopped"].get<std::string>())
        << "the second started before the first stopped";
    // Each file holds 2 s of programme and 1 s of roll, so a roll that was dropped from the window
    // would show in the upper part of the history but not reliably here, as the lower bound is
    // 1.25 s.
    ExpectTone(a[0]["file"], 3.0, 440);
    ExpectTone(b[0]["file"], 3.0, 440);
}

TEST_F(ServiceTest, KilledInsideAWindowTheRestIsRecordedAfterARestart) {
    TonePlayer tone(sink_, dir_.Path(), 440);
    ASSERT_TRUE(tone.Playing());
    auto service = StartService();
    // Eight seconds leave room for the two recorded before the kill, the restart, and a rest long
    // enough to measure.
    json saved = service->Post("/api/reservations", {{"name", "Long"}, {"start", LocalStartIn(1)}, {"duration", 8}});
    const int64_t id = saved["id"];
    // The emptiness test must come first, because indexing an empty constant array is undefined.
    // Waiting for more than 2.0 s elapsed is what lets the test later demand more than 2.0 s
    // missed.
    json running = WaitFor(*service, "/api/status", [](const json& s) {
        return !s["recording"].empty() && s["recording"][0]["bytes"].get<uint64_t>() > 4000 &&
               s["recording"][0]["elapsed"].get<double>() > 2.0;
    });
    ASSERT_FALSE(running.is_null());
    // SIGKILL cannot be caught, so this process gets no chance to close the file or its history
    // entry. The "interrupted" status checked below must therefore come from the second process.
    service->Signal(SIGKILL);
    service->Wait(seconds(10));

    // The new process is started before the assignment destroys the old object. The Wait above is
    // what makes sure the two do not run on the same state at once.
    service = StartService();
    json list = Finished(*service, id, 2);
    ASSERT_EQ(list.size(), 2u) << list.dump();
    const json& rest = list[0];  // newest first
    const json& first = list[1];
    EXPECT_EQ(first["status"], "interrupted");
    EXPECT_GT(first["bytes"].get<uint64_t>(), 0u) << "its size on disk";
    EXPECT_EQ(rest["status"], "complete") << rest.dump();
    EXPECT_EQ(rest["scheduled_start"], first["scheduled_start"]) << "the same occurrence";
    const double missed = rest["seconds_missed"];
    EXPECT_GT(missed, 2.0) << list.dump(1);
    // The missed time counts from the window's start. With 3.5 s missed the rest should last 4.5
    // s, and ExpectTone accepts 2.75 to 4.795 s.
    ExpectTone(rest["file"], 8.0 - missed, 440);
    auto audio = VelmoraTest::DecodeMp3(first["file"].get<std::string>());
    EXPECT_EQ(audio.error, "");
    EXPECT_GT(audio.Seconds(), 0.1) << "what the first part wrote is kept";
}

TEST_F(ServiceTest, SigtermStopsTheRecordingWithACompleteFileAndExitsZero) {
    TonePlayer tone(sink_, dir_.Path(), 440);
    ASSERT_TRUE(tone.Playing());
    auto service = StartService();
    // The minute-long window cannot end by itself during the test, so the signal must be what
    // stops the recording.
    json saved = service->Post("/api/reservations", {{"name", "Cut"}, {"start", LocalStartIn(1)}, {"duration", 60}});
    json running = WaitFor(*service, "/api/status", [](const json& s) {
        return !s["recording"].empty() && s["recording"][0]["bytes"].get<uint64_t>() > 4000;
    });
    ASSERT_FALSE(running.is_null());
    const auto signalled = steady_clock::now();
    service->Signal(SIGTERM);
    ProcessResult result = service->Wait(seconds(10));
    const auto took = steady_clock::now() - signalled;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Nearly a minute of the window is left, so a quick exit shows that the service does not wait
    // for the programme's end.
    EXPECT_LT(took, seconds(2));
    EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;

    service = StartService();
    json list = service->Get("/api/recordings?reservation=" + std::to_string(saved["id"].get<int64_t>()));
    ASSERT_GE(list.size(), 1u);
    // The window is still open after the restart, so the new process may already have begun
    // recording the rest. The list is newest first, which makes the last entry the one that was
    // cut.
    const json& cut = list[list.size() - 1];
    EXPECT_EQ(cut["status"], "interrupted");
    auto audio = VelmoraTest::DecodeMp3(cut["file"].get<std::string>());
    EXPECT_EQ(audio.error, "");
    EXPECT_GT(audio.Seconds(), 0.1);
    // Equal sizes show that the stored number was taken after the last bytes of the file were
    // written.
    EXPECT_EQ(cut["bytes"].get<uint64_t>(), std::filesystem::file_size(cut["file"].get<std::string>()));
}

// The save location freezes during the programme (a hung NAS or USB disk)
// and thaws only after its end: the recording stops on time and is failed,
// with the engine's report; once the disk takes the rest it is complete.
TEST_F(ServiceTest, AFileAFrozenDiskHadNotTakenAtTheStopIsCompleteOnceTheDiskThaws) {
    VelmoraTest::FreezableVolume volume(dir_.Path() / "volume.img", dir_.Path() / "volume");
    // A machine that cannot provide such a volume skips the test instead of failing it.
    if (!volume.Mounted()) GTEST_SKIP() << "no freezable volume here: " << volume.Failure();
    // This must come before StartService, which passes root_ on. The state directory stays outside
    // the volume, so the history can still be written while the save location is frozen.
    root_ = volume.Path();
    TonePlayer tone(sink_, dir_.Path(), 440);
    ASSERT_TRUE(tone.Playing());
    auto service = StartService();
    // Thawed before the service goes, whatever fails: a process with a
    // thread inside a write to a frozen disk cannot end.
    struct ThawFirst {
        VelmoraTest::FreezableVolume& volume;
        // Locals are destroyed in reverse order. Declared after `service`, this object thaws the
        // volume first, also when a failed ASSERT leaves the test early.
        ~ThawFirst() { volume.Thaw(); }
    } thawFirst{volume};
    json saved = service->Post("/api/reservations", {{"name", "Frozen"}, {"start", LocalStartIn(2)}, {"duration", 4}});
    ASSERT_TRUE(saved.contains("id")) << saved.dump();
    const std::string recordings = "/api/recordings?reservation=" + std::to_string(saved["id"].get<int64_t>());
    // Bytes must have been counted before the freeze, so that the disk hangs under a recording in
    // progress and not under one that has yet to open its file.
    json running = WaitFor(*service, "/api/status", [](const json& s) {
        return !s["recording"].empty() && s["recording"][0]["bytes"].get<uint64_t>() > 4000;
    });
    ASSERT_FALSE(running.is_null());
    ASSERT_TRUE(volume.Freeze());

    // Nothing thaws the volume until this returns, so a status other than "recording" shows that
    // the stop did not wait for the disk.
    json stopped = Finished(*service, saved["id"], 1);
    ASSERT_EQ(stopped.size(), 1u) << stopped.dump();
    EXPECT_EQ(stopped[0]["status"], "failed") << stopped[0].dump(1);
    auto kinds = [](const json& r) {
        std::vector<std::string> all;
        for (const json& e : r["events"]) all.push_back(e["kind"]);
        return all;
    };
    const std::vector<std::string> told = kinds(stopped[0]);
    EXPECT_NE(std::find(told.begin(), told.end(), "file-close-failed"), told.end()) << stopped[0].dump(1);
    EXPECT_NE(std::find(told.begin(), told.end(), "mp3-file-failed"), told.end()) << stopped[0].dump(1);

    ASSERT_TRUE(volume.Thaw());
    // The list must still hold a single entry: the failed recording itself turns complete, and no
    // second one is made for the same occurrence.
    json done = WaitFor(*service, recordings, [](const json& list) {
        return list.is_array() && list.size() == 1 && list[0]["status"] == "complete";
    });
    ASSERT_FALSE(done.is_null()) << service->Get(recordings).dump(1);
    const json& r = done[0];
    const std::vector<std::string> all = kinds(r);
    EXPECT_NE(std::find(all.begin(), all.end(), "file-completed-late"), all.end()) << r.dump(1);
    EXPECT_EQ(r["bytes"].get<uint64_t>(), std::filesystem::file_size(r["file"].get<std::string>()));
    // The full length is expected, so audio captured while the disk was frozen has to reach the
    // file after the thaw.
    ExpectTone(r["file"], 4.0, 440);
}

TEST_F(ServiceTest, AnAbsentDeviceIsRetriedThenFailsWithTheBoxInTheHistory) {
    // A retry each second fits several attempts into the four-second window; at least two are
    // required below. No tone is needed, since nothing is captured.
    auto service = StartService({"--retry-interval", "1"});
    json saved = service->Post("/api/reservations", {{"name", "Nowhere"},
                                                     {"start", LocalStartIn(1)},
                                                     {"duration", 4},
                                                     {"device", "{0badc0de-0000-4000-8000-000000000001}"}});
    json list = Finished(*service, saved["id"], 1);
    ASSERT_EQ(list.size(), 1u) << list.dump();
    const json& r = list[0];
    EXPECT_EQ(r["status"], "failed");
    int boxes = 0, retries = 0;
    for (const json& e : r["events"]) {
        if (e["kind"] == "retry") ++retries;
        // Any of the three kinds counts as a failed attempt, so the test does not depend on which
        // step of opening the device fails.
        if (e["kind"] == "capture-object-failed" || e["kind"] == "capture-buffer-failed" ||
            e["kind"] == "capture-start-failed")
            ++boxes;
    }
    EXPECT_GE(retries, 2) << r.dump(1);
    // The first attempt has no retry event before it: three retries mean four attempts and so four
    // boxes.
    EXPECT_EQ(boxes, retries + 1) << "each attempt's box, as the user was told: " << r.dump(1);
}

TEST_F(ServiceTest, AnOccurrenceThatEndedWhileTheServiceWasDownIsMissed) {
    auto service = StartService();
    json saved = service->Post("/api/reservations", {{"name", "Gone"}, {"start", LocalStartIn(2)}, {"duration", 1}});
    // Sent right after the save, two to three seconds before the start, so the first process is
    // gone before the occurrence is due.
    service->Signal(SIGTERM);
    ASSERT_EQ(service->Wait(seconds(10)).exitStatus, 0);
    std::this_thread::sleep_for(seconds(5));  // past the window; no race: the service is not running
    service = StartService();
    // A single request without polling: the missed entry must be in the history by the time the
    // restarted service answers.
    json list = service->Get("/api/recordings?reservation=" + std::to_string(saved["id"].get<int64_t>()));
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["status"], "missed");
    EXPECT_NE(list[0]["events"][0]["text"].get<std::string>().find("not running"), std::string::npos);
}

TEST_F(ServiceTest, KeepingTheNewestDeletesOnlyOlderFilesTheSchedulerMade) {
    TonePlayer tone(sink_, dir_.Path(), 440);
    ASSERT_TRUE(tone.Playing());
    std::filesystem::create_directories(root_);
    const auto older = root_ / "Kept_older.mp3";
    const auto foreign = root_ / "not-ours.mp3";
    // Plain text is enough, as these files are judged by whether they exist and not by their
    // audio. Both lie in the save folder with the same extension; only the older one will be
    // entered in the history.
    std::ofstream(older) << "an older recording";
    std::ofstream(foreign) << "the user's own file";
    auto service = StartService();
    json saved = service->Post("/api/reservations",
                               {{"name", "Kept"}, {"start", LocalStartIn(5)}, {"duration", 1}, {"keep", 1}});
    const int64_t id = saved["id"];
    service->Signal(SIGTERM);
    ASSERT_EQ(service->Wait(seconds(10)).exitStatus, 0);
    {
        // An earlier recording of the same reservation, as the history holds it.
        VelmoraScheduler::Store store(state_ / "scheduler.db");
        VelmoraScheduler::Recording r;
        r.reservation = id;
        r.scheduledStart = VelmoraScheduler::Instant(seconds(1700000000));
        r.scheduledEnd = r.scheduledStart + seconds(1);
        // BeginRecording gives the entry its id, which UpdateRecording then needs to store the
        // file and the final status. The enclosing block closes the store before the service opens
        // the same database.
        r.id = *store.BeginRecording(r, {"status", r.scheduledStart, "starting"});
        r.file = older.string();
        r.status = VelmoraScheduler::RecordingStatus::Complete;
        store.UpdateRecording(r, {"status", r.scheduledEnd, "complete"});
    }
    service = StartService();
    // The planted recording is final from the start, so waiting for two means waiting for the new
    // one to end.
    json list = Finished(*service, id, 2);
    ASSERT_EQ(list.size(), 2u) << list.dump();
    EXPECT_EQ(list[0]["status"], "complete");
    EXPECT_TRUE(std::filesystem::exists(list[0]["file"].get<std::string>())) << "the newest stays";
    // The deletion may follow the final status, so the test waits for the event on the older entry
    // before it looks at the disk.
    ASSERT_TRUE(WaitFor(*service, "/api/recordings/" + std::to_string(list[1]["id"].get<int64_t>()),
                        [](const json& r) { return r["events"].back()["kind"] == "kept-newest"; })
                    .is_object());
    EXPECT_FALSE(std::filesystem::exists(older)) << "the older recording is deleted";
    EXPECT_TRUE(std::filesystem::exists(foreign)) << "a file the scheduler did not make is never touched";
}

TEST_F(ServiceTest, TellsSystemdItIsReadyOnceTheApiListens) {
    const std::string socketPath = (dir_.Path() / "notify").string();
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // The socket is bound before the service starts, so a message sent at once waits in its queue.
    // The structure was zeroed, so the path ends at its terminating zero although the full size is
    // passed.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Built directly because StartService takes no environment.
    auto service = std::make_unique<ServiceProcess>(state_, root_, sink_.Monitor(), std::vector<std::string>{},
                                                    std::map<std::string, std::string>{{"NOTIFY_SOCKET", socketPath}});
    pollfd waiting{fd, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 30000), 1) << "no notification";
    // Receiving one byte less than the zeroed buffer holds keeps a terminating zero for the string
    // made below.
    char message[256] = {};
    ASSERT_GT(recv(fd, message, sizeof message - 1, 0), 0);
    close(fd);
    EXPECT_NE(std::string(message).find("READY=1"), std::string::npos) << message;
    EXPECT_TRUE(service->Get("/api/status").contains("recording")) << "the API answers once ready";
}

// Runs the program once as a client and returns its output and exit status. The arguments are
// taken by value because the program's path is put in front of them; the address goes through the
// environment, since the service's port differs from run to run.
ProcessResult Client(const ServiceProcess& service, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VELMORA_SCHEDULER_PROGRAM);
    VelmoraTest::ProcessOptions options;
    options.environment["VELMORA_SCHEDULER_URL"] = service.Url();
    return VelmoraTest::RunProgram(arguments, options, seconds(30));
}

TEST_F(ServiceTest, TheClientReservesAWeeklyProgrammeAndListsWhatIsComing) {
    auto service = StartService();
    // The date is far ahead, so no occurrence falls due while the test runs.
    ProcessResult added = Client(*service, {"add", "--name", "Morning Show", "--start", "2035-01-01 06:00",
                                            "--duration", "1h30m", "--days", "mon-fri", "--pre-roll", "30s"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    // The first line printed by `add` is the id, which the later commands take.
    const std::string id = added.out.substr(0, added.out.find('\n'));
    ProcessResult shown = Client(*service, {"show", id, "--json"});
    ASSERT_EQ(shown.exitStatus, 0) << shown.err;
    json r = json::parse(shown.out);
    EXPECT_EQ(r["duration"], 5400);
    EXPECT_EQ(r["pre_roll"], 30);
    // The array starts with Sunday, so mon-fri sets indexes 1 to 5, and sat,sun further down sets
    // 6 and 0.
    EXPECT_EQ(r["days"], json({false, true, true, true, true, true, false}));
    EXPECT_EQ(r["start"], "2035-01-01T06:00:00");

    ProcessResult listed = Client(*service, {"list"});
    EXPECT_NE(listed.out.find("Morning Show"), std::string::npos);
    EXPECT_NE(listed.out.find("mon-fri"), std::string::npos);
    ProcessResult changed = Client(*service, {"change", id, "--days", "sat,sun", "--json"});
    ASSERT_EQ(changed.exitStatus, 0) << changed.err;
    EXPECT_EQ(json::parse(changed.out)["days"], json({true, false, false, false, false, false, true}));
    EXPECT_EQ(Client(*service, {"disable", id}).exitStatus, 0);
    EXPECT_EQ(json::parse(Client(*service, {"show", id, "--json"}).out)["enabled"], false);

    ProcessResult upcoming = Client(*service, {"upcoming", "--hours", "24", "--json"});
    ASSERT_EQ(upcoming.exitStatus, 0);
    // The reservation is disabled and starts in 2035, so nothing falls within the next 24 hours.
    EXPECT_EQ(json::parse(upcoming.out).size(), 0u);

    ProcessResult bad = Client(*service, {"add", "--name", "X", "--start", "2035-01-01 06:00", "--duration", "0"});
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_NE(bad.err.find("(duration)"), std::string::npos) << bad.err;
    ProcessResult badDays = Client(*service, {"add", "--name", "X", "--start", "2035-01-01 06:00", "--duration",
                                              "10m", "--days", "someday"});
    EXPECT_EQ(badDays.exitStatus, 1);
    EXPECT_NE(badDays.err.find("--days"), std::string::npos);

    const std::string backup = (dir_.Path() / "backup.json").string();
    ASSERT_EQ(Client(*service, {"export", backup}).exitStatus, 0);
    // Removed between export and import, so the entry listed afterwards can only come from the
    // backup. A count of one also shows that the two refused `add` calls stored nothing.
    ASSERT_EQ(Client(*service, {"remove", id}).exitStatus, 0);
    ASSERT_EQ(Client(*service, {"import", backup}).exitStatus, 0);
    json all = json::parse(Client(*service, {"list", "--json"}).out);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["name"], "Morning Show");

    VelmoraTest::ProcessOptions nowhere;
    nowhere.environment["VELMORA_SCHEDULER_URL"] = "http://127.0.0.1:1";
    ProcessResult down = VelmoraTest::RunProgram({VELMORA_SCHEDULER_PROGRAM, "list"}, nowhere, seconds(30));
    EXPECT_EQ(down.exitStatus, 1);
    EXPECT_NE(down.err.find("cannot reach the service"), std::string::npos) << down.err;
}

}  // namespace
}  // namespace VelmoraSchedulerTest
