/*
 * Converts reservations, recordings and their events between structs and rows of one SQLite
 * connection. Methods that use the connection first take the mutex; changes to reservations and
 * recordings then run in a Transaction. The helpers InsertRecording and ReadRecordings take no
 * lock and rely on their caller's. A recording starts in BeginRecordings, changes through
 * UpdateRecording, which adds an event each time, and is read back with its events attached.
 * Changes to reservations also raise a version counter that can be read without the lock.
 */
#include "store/store.h"

#include "store/migrations.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

// ReadReservation reads these by position, from id at 0 to keep at 15, and BindReservation's
// parameter n is the column at position n. A column added or moved here must move in both, and in
// the INSERT and UPDATE texts.
constexpr const char* kReservationColumns =
    "id, name, save_location, template, start, duration, days, enabled, night_programme, bitrate, mode, device, "
    "pre_roll, post_roll, condition, keep";
// ReadRecordings depends on this order; name comes last, at position 12.
constexpr const char* kRecordingColumns =
    "id, reservation, scheduled_start, scheduled_end, started, stopped, file, bytes, status, silence_inserted, "
    "bytes_lost, seconds_missed, name";

// Bit i stands for days[i]: with days[0] and days[2] set the mask is 1 + 4 = 5. ReadReservation
// shifts the bits back out.
int64_t DaysMask(const std::array<bool, 7>& days) {
    int64_t mask = 0;
    for (int i = 0; i < 7; ++i)
        if (days[static_cast<size_t>(i)]) mask |= int64_t{1} << i;
    return mask;
}

Reservation ReadReservation(const Statement& s) {
    Reservation r;
    r.id = s.Int(0);
    r.name = s.Text(1);
    r.saveLocation = s.Text(2);
    r.fileTemplate = s.Text(3);
    // A start that cannot be parsed becomes a default LocalDateTime, so one bad row does not stop
    // the whole list from loading.
    r.start = ParseLocalDateTime(s.Text(4)).value_or(LocalDateTime{});
    r.duration = seconds(s.Int(5));
    for (int i = 0; i < 7; ++i) r.days[static_cast<size_t>(i)] = (s.Int(6) >> i) & 1;
    r.enabled = s.Int(7) != 0;
    r.nightProgramme = s.Int(8) != 0;
    r.bitRate = static_cast<int32_t>(s.Int(9));
    r.mode = static_cast<int32_t>(s.Int(10));
    r.device = s.Text(11);
    r.preRoll = seconds(s.Int(12));
    r.postRoll = seconds(s.Int(13));
    r.condition = static_cast<int32_t>(s.Int(14));
    r.keep = static_cast<int32_t>(s.Int(15));
    return r;
}

// Binds every column but the id, from parameter 1 on.
void BindReservation(Statement& s, const Reservation& r) {
    // The int64_t{} conversions pick the integer overload: a bool or int32_t converts equally well
    // to int64_t and double, so the call would be ambiguous without them.
    s.Bind(1, std::string_view(r.name))
        .Bind(2, std::string_view(r.saveLocation))
        .Bind(3, std::string_view(r.fileTemplate))
        .Bind(4, std::string_view(FormatLocalDateTime(r.start)))
        .Bind(5, int64_t{r.duration.count()})
        .Bind(6, DaysMask(r.days))
        .Bind(7, int64_t{r.enabled})
        .Bind(8, int64_t{r.nightProgramme})
        .Bind(9, int64_t{r.bitRate})
        .Bind(10, int64_t{r.mode})
        .Bind(11, std::string_view(r.device))
        .Bind(12, int64_t{r.preRoll.count()})
        .Bind(13, int64_t{r.postRoll.count()})
        .Bind(14, int64_t{r.condition})
        .Bind(15, int64_t{r.keep});
}

// An empty instant becomes an empty optional, which Bind stores as NULL.
std::optional<int64_t> Seconds(const std::optional<Instant>& instant) {
    if (!instant) return std::nullopt;
    return instant->time_since_epoch().count();
}

std::optional<Instant> ReadInstant(const Statement& s, int column) {
    // Without this check NULL would read as 0 and turn a missing instant into the epoch.
    if (s.IsNull(column)) return std::nullopt;
    return Instant(seconds(s.Int(column)));
}

// Opens no transaction itself. Its callers hold one, so that a recording's row and the event
// explaining it are stored together or not at all.
void InsertEvent(Database& db, int64_t recording, const RecordingEventEntry& e) {
    db.Prepare("INSERT INTO recording_events (recording, kind, time, text) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, recording)
        .Bind(2, std::string_view(e.kind))
        .Bind(3, int64_t{e.time.time_since_epoch().count()})
        .Bind(4, std::string_view(e.text))
        .Run();
}

}  // namespace

Store::Store(const std::filesystem::path& file) : db_(file) {
    db_.Prepare("PRAGMA journal_mode=WAL").Step();
    // WAL with NORMAL can lose the last commits on a power cut; FULL cannot.
    db_.Execute("PRAGMA synchronous=FULL");
    // This setting belongs to the connection, not the file, so it is made at each opening. SQLite
    // ignores it inside a transaction, hence its place before Migrate.
    db_.Execute("PRAGMA foreign_keys=ON");
    Migrate(db_);
}

std::vector<Reservation> Store::Reservations() {
    // All threads share one connection. The lock keeps one thread's statements out of another's
    // open transaction, and keeps LastInsertId and Changes about the caller's own statement. The
    // mutex is not recursive, so code holding it must not call a public method that locks.
    std::lock_guard lock(mutex_);
    Statement s = db_.Prepare(std::string("SELECT ") + kReservationColumns + " FROM reservations ORDER BY id");
    std::vector<Reservation> all;
    while (s.Step()) all.push_back(ReadReservation(s));
    return all;
}

std::optional<Reservation> Store::FindReservation(int64_t id) {
    std::lock_guard lock(mutex_);
    Statement s = db_.Prepare(std::string("SELECT ") + kReservationColumns + " FROM reservations WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step()) return std::nullopt;
    return ReadReservation(s);
}

int64_t Store::AddReservation(const Reservation& r) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    // The id is not among the columns, so r.id is ignored and the database assigns one.
    Statement s = db_.Prepare(
        "INSERT INTO reservations (name, save_location, template, start, duration, days, enabled, night_programme, "
        "bitrate, mode, device, pre_roll, post_roll, condition, keep) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    BindReservation(s, r);
    s.Run();
    int64_t id = db_.LastInsertId();
    transaction.Commit();
    ++reservationsVersion_;  // after the commit: a reader never keeps older data under it
    return id;
}

// The returned ids are in the order of the input. If the third insert throws, the first two are
// rolled back as well. The version rises once for the whole import, even for an empty list.
std::vector<int64_t> Store::ImportReservations(const std::vector<Reservation>& reservations) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    std::vector<int64_t> ids;
    for (const Reservation& r : reservations) {
        Statement s = db_.Prepare(
            "INSERT INTO reservations (name, save_location, template, start, duration, days, enabled, "
            "night_programme, bitrate, mode, device, pre_roll, post_roll, condition, keep) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        BindReservation(s, r);
        s.Run();
        ids.push_back(db_.LastInsertId());
    }
    transaction.Commit();
    ++reservationsVersion_;  // after the commit: a reader never keeps older data under it
    return ids;
}

bool Store::ReplaceReservation(const Reservation& r) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    Statement s = db_.Prepare(
        "UPDATE reservations SET name = ?1, save_location = ?2, template = ?3, start = ?4, duration = ?5, days = ?6, "
        "enabled = ?7, night_programme = ?8, bitrate = ?9, mode = ?10, device = ?11, pre_roll = ?12, "
        "post_roll = ?13, condition = ?14, keep = ?15 WHERE id = ?16");
    BindReservation(s, r);
    // BindReservation fills 1 to 15 for INSERT and UPDATE alike; the id takes the parameter after
    // them.
    s.Bind(16, r.id);
    s.Run();
    // SQLite counts matched rows, even if the new values equal the old, so false means that the id
    // does not exist. The version rises in that case too.
    bool changed = db_.Changes() > 0;
    transaction.Commit();
    ++reservationsVersion_;  // after the commit: a reader never keeps older data under it
    return changed;
}

bool Store::DeleteReservation(int64_t id) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    db_.Prepare("DELETE FROM reservations WHERE id = ?1").Bind(1, id).Run();
    bool changed = db_.Changes() > 0;
    transaction.Commit();
    ++reservationsVersion_;  // after the commit: a reader never keeps older data under it
    return changed;
}

std::optional<int64_t> Store::BeginRecording(const Recording& r, const RecordingEventEntry& first) {
    return BeginRecordings({r}, {first}).front();
}

// The two vectors run in parallel, so firsts needs an entry for each recording. An occurrence that
// is already recorded yields nothing without undoing the others: if only the second of three
// exists, the result is id, nothing, id. An exception rolls back the whole batch.
std::vector<std::optional<int64_t>> Store::BeginRecordings(const std::vector<Recording>& recordings,
                                                           const std::vector<RecordingEventEntry>& firsts) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    std::vector<std::optional<int64_t>> ids;
    for (size_t i = 0; i < recordings.size(); ++i) ids.push_back(InsertRecording(recordings[i], firsts[i]));
    transaction.Commit();
    return ids;
}

std::optional<int64_t> Store::InsertRecording(const Recording& r, const RecordingEventEntry& first) {
    // An occurrence is a reservation plus a scheduled start. Interrupted rows do not count, so a
    // further part can get its own row. The caller's transaction covers both this check and the
    // insert, so no other writer can slip in between; a duplicate within one batch is found as
    // well.
    Statement exists = db_.Prepare(
        "SELECT 1 FROM recordings WHERE reservation = ?1 AND scheduled_start = ?2 AND status != 'interrupted'");
    exists.Bind(1, r.reservation).Bind(2, int64_t{r.scheduledStart.time_since_epoch().count()});
    if (exists.Step()) return std::nullopt;
    Statement name = db_.Prepare("SELECT name FROM reservations WHERE id = ?1");
    name.Bind(1, r.reservation);
    // The name is copied into the recording, and UpdateRecording leaves it alone, so renaming the
    // reservation later does not change it. Without a matching reservation it is empty.
    std::string reservationName = name.Step() ? name.Text(0) : std::string();
    db_.Prepare(
           "INSERT INTO recordings (reservation, name, scheduled_start, scheduled_end, started, stopped, file, bytes, "
           "status, silence_inserted, bytes_lost, seconds_missed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
           "?11, ?12)")
        .Bind(1, r.reservation)
        .Bind(2, std::string_view(reservationName))
        .Bind(3, int64_t{r.scheduledStart.time_since_epoch().count()})
        .Bind(4, int64_t{r.scheduledEnd.time_since_epoch().count()})
        .Bind(5, Seconds(r.started))
        .Bind(6, Seconds(r.stopped))
        .Bind(7, std::string_view(r.file))
        .Bind(8, static_cast<int64_t>(r.bytes))
        .Bind(9, StatusName(r.status))
        .Bind(10, r.silenceInserted)
        .Bind(11, static_cast<int64_t>(r.bytesLost))
        .Bind(12, r.secondsMissed)
        .Run();
    // Read before InsertEvent, whose own insert replaces the connection's last row id.
    int64_t id = db_.LastInsertId();
    InsertEvent(db_, id, first);
    return id;
}

// Writes only the fields that change as a recording runs; reservation, name and scheduled times
// stay as inserted. r.events is not written, so a recording read earlier can be passed back
// without repeating its history.
void Store::UpdateRecording(const Recording& r, const RecordingEventEntry& why) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    db_.Prepare(
           "UPDATE recordings SET started = ?1, stopped = ?2, file = ?3, bytes = ?4, status = ?5, "
           "silence_inserted = ?6, bytes_lost = ?7, seconds_missed = ?8 WHERE id = ?9")
        .Bind(1, Seconds(r.started))
        .Bind(2, Seconds(r.stopped))
        .Bind(3, std::string_view(r.file))
        .Bind(4, static_cast<int64_t>(r.bytes))
        .Bind(5, StatusName(r.status))
        .Bind(6, r.silenceInserted)
        .Bind(7, static_cast<int64_t>(r.bytesLost))
        .Bind(8, r.secondsMissed)
        .Bind(9, r.id)
        .Run();
    InsertEvent(db_, r.id, why);
    transaction.Commit();
}

void Store::AppendEvent(int64_t recording, const RecordingEventEntry& event) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    InsertEvent(db_, recording, event);
    transaction.Commit();
}

// Expects a bound, unstepped statement that selects kRecordingColumns, and the caller's lock.
std::vector<Recording> Store::ReadRecordings(Statement& s) {
    std::vector<Recording> found;
    while (s.Step()) {
        Recording r;
        r.id = s.Int(0);
        r.reservation = s.Int(1);
        r.scheduledStart = Instant(seconds(s.Int(2)));
        r.scheduledEnd = Instant(seconds(s.Int(3)));
        r.started = ReadInstant(s, 4);
        r.stopped = ReadInstant(s, 5);
        r.file = s.Text(6);
        // SQLite integers are signed, so the unsigned counts are cast on the way in and cast back
        // here.
        r.bytes = static_cast<uint64_t>(s.Int(7));
        // A status text that is not recognised reads as Failed.
        r.status = ParseStatus(s.Text(8)).value_or(RecordingStatus::Failed);
        r.silenceInserted = s.Real(9);
        r.bytesLost = static_cast<uint64_t>(s.Int(10));
        r.secondsMissed = s.Real(11);
        r.name = s.Text(12);
        found.push_back(std::move(r));
    }
    // Events take one more query per recording, so a page of 50 costs 51. They are sorted by id
    // rather than by time, so a clock set back does not reorder them.
    for (Recording& r : found) {
        Statement events =
            db_.Prepare("SELECT kind, time, text FROM recording_events WHERE recording = ?1 ORDER BY id");
        events.Bind(1, r.id);
        while (events.Step())
            r.events.push_back({events.Text(0), Instant(seconds(events.Int(1))), events.Text(2)});
    }
    return found;
}

std::optional<Recording> Store::FindRecording(int64_t id) {
    std::lock_guard lock(mutex_);
    Statement s = db_.Prepare(std::string("SELECT ") + kRecordingColumns + " FROM recordings WHERE id = ?1");
    s.Bind(1, id);
    auto found = ReadRecordings(s);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// A filter left empty is bound as NULL, which makes its condition true for every row. To page,
// pass the lowest id received as before: after ids 120 to 71, before = 71 continues with 70.
// SQLite treats a negative limit as no limit.
std::vector<Recording> Store::Recordings(const RecordingQuery& q) {
    std::lock_guard lock(mutex_);
    Statement s = db_.Prepare(std::string("SELECT ") + kRecordingColumns +
                              " FROM recordings WHERE (?1 IS NULL OR reservation = ?1) AND (?2 IS NULL OR id < ?2) "
                              "ORDER BY id DESC LIMIT ?3");
    s.Bind(1, q.reservation).Bind(2, q.before).Bind(3, int64_t{q.limit});
    return ReadRecordings(s);
}

std::vector<Recording> Store::RecordingsWithStatus(RecordingStatus status) {
    std::lock_guard lock(mutex_);
    Statement s =
        db_.Prepare(std::string("SELECT ") + kRecordingColumns + " FROM recordings WHERE status = ?1 ORDER BY id");
    s.Bind(1, StatusName(status));
    return ReadRecordings(s);
}

bool Store::HasRecording(int64_t reservation, Instant scheduledStart, bool includeInterrupted) {
    std::lock_guard lock(mutex_);
    // With ?3 as 1 any row of the occurrence matches; with 0 the test is the one InsertRecording
    // makes. The answer can be out of date once the lock is released, which is why InsertRecording
    // checks again.
    Statement s = db_.Prepare(
        "SELECT 1 FROM recordings WHERE reservation = ?1 AND scheduled_start = ?2 AND (?3 OR status != 'interrupted')");
    s.Bind(1, reservation).Bind(2, int64_t{scheduledStart.time_since_epoch().count()}).Bind(3, int64_t{includeInterrupted});
    return s.Step();
}

bool Store::DeleteRecording(int64_t id) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    db_.Prepare("DELETE FROM recordings WHERE id = ?1").Bind(1, id).Run();
    // Counts only the recording's own row, not rows removed through foreign keys. The reservations
    // version stays as it is.
    bool changed = db_.Changes() > 0;
    transaction.Commit();
    return changed;
}

std::optional<Instant> Store::LastAlive() {
    std::lock_guard lock(mutex_);
    Statement s = db_.Prepare("SELECT value FROM service WHERE key = 'last_alive'");
    // Empty until SetLastAlive has run once on this file.
    if (!s.Step()) return std::nullopt;
    return Instant(seconds(s.Int(0)));
}

void Store::SetLastAlive(Instant when) {
    std::lock_guard lock(mutex_);
    // A single statement is its own transaction in SQLite, so none is opened here. The one row is
    // overwritten whatever it holds, even by an earlier instant.
    db_.Prepare("INSERT INTO service (key, value) VALUES ('last_alive', ?1) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .Bind(1, int64_t{when.time_since_epoch().count()})
        .Run();
}

}  // namespace VelmoraScheduler
