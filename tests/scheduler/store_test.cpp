// The store: migrations from an empty file and from the previous schema,
// durability settings, and the rule that an occurrence is recorded once.
#include <gtest/gtest.h>

#include "store/migrations.h"
#include "store/store.h"
#include "support/temporary_directory.h"

namespace VelmoraScheduler {
namespace {

using namespace std::chrono;

// Exercises the store directly on SQLite files in temporary directories, with no service or sound
// server. Small builders supply a reservation, a one-hour occurrence of it and the event that goes
// with each status change. The migration tests prepare a file through a plain database connection,
// close it, then open it as a store; the others write through a store and read back. Row ids
// written as numbers rely on each test having a fresh file, where numbering starts at 1.
Reservation Weekly(const char* name) {
    Reservation r;
    r.name = name;
    r.saveLocation = "/tmp/Radio";
    r.start = *ParseLocalDateTime("2026-01-05T08:00");
    r.duration = hours(1);
    // Index 0 is Sunday, so this sets Monday and Wednesday. The start above, 5 January 2026, is a
    // Monday and so one of the chosen days.
    r.days = {false, true, false, true, false, false, false};
    r.preRoll = seconds(30);
    r.keep = 3;
    r.device = "{01234567-89ab-cdef-0123-456789abcdef}";
    return r;
}

Recording Of(int64_t reservation, const char* start) {
    Recording r;
    r.reservation = reservation;
    // The text is resolved in the machine's own time zone, so the instant differs between
    // machines. Tests that need an exact instant set it themselves.
    r.scheduledStart = ResolveLocal(*ParseLocalDateTime(start));
    r.scheduledEnd = r.scheduledStart + hours(1);
    return r;
}

// Every event carries the same time, so the order a test expects of them is the order in which
// they were appended.
RecordingEventEntry Why(const char* text) { return {"status", Instant(seconds(1700000000)), text}; }

TEST(StoreMigrations, AnEmptyFileReachesTheNewestVersionWithDurableSettings) {
    VelmoraTest::TemporaryDirectory dir;
    { Store store(dir.Path() / "s.db"); }
    // The store above is closed by its block, so this connection sees what was left in the file
    // itself.
    Database db(dir.Path() / "s.db");
    // Compared with the list of migrations, so a new one needs no change here.
    EXPECT_EQ(SchemaVersion(db), static_cast<int>(Migrations().size()));
    // WAL mode is kept in the database file and can be read from a new connection; settings that
    // SQLite holds per connection could not be checked this way.
    Statement journal = db.Prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal.Step());
    EXPECT_EQ(journal.Text(0), "wal");
}

TEST(StoreMigrations, TheFirstSchemaWithDataKeepsItAll) {
    VelmoraTest::TemporaryDirectory dir;
    {
        Database db(dir.Path() / "s.db");
        // Stops at version 1, so the rows below are inserted under the first schema. It has no
        // column for `keep`, which is why a default is expected later.
        Migrate(db, 1);
        db.Execute(
            "INSERT INTO reservations (name, save_location, template, start, duration, days, enabled, "
            "night_programme, bitrate, mode, device, pre_roll, post_roll, condition) VALUES ('Old', '/tmp/Radio', "
            "'%file%', '2025-06-01T21:00:00', 1800, 1, 1, 0, 192, 1, '', 0, 60, 5)");
        // 1748804400 is 19:00 UTC on 1 June 2025, and the end is 1800 s later, matching the
        // reservation's duration.
        db.Execute(
            "INSERT INTO recordings (reservation, name, scheduled_start, scheduled_end, file, bytes, status) "
            "VALUES (1, 'Old', 1748804400, 1748806200, '/tmp/Radio/Old.mp3', 1234, 'complete')");
    }
    // Opening the store runs the remaining migrations over the rows just inserted.
    Store store(dir.Path() / "s.db");
    auto all = store.Reservations();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "Old");
    EXPECT_EQ(all[0].bitRate, 192);
    EXPECT_EQ(all[0].postRoll, seconds(60));
    EXPECT_EQ(all[0].condition, 5);
    EXPECT_EQ(all[0].keep, 0) << "new columns get their defaults";
    // The days were stored as the number 1, whose lowest bit is Sunday; 1 June 2025 is a Sunday.
    EXPECT_TRUE(all[0].days[0]);
    auto old = store.FindRecording(1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, RecordingStatus::Complete);
    EXPECT_EQ(old->bytes, 1234u);
    store.AppendEvent(1, Why("checked after the migration"));
    EXPECT_EQ(store.FindRecording(1)->events.size(), 1u);
    // The key of the new schema holds for the old rows too.
    Recording again = Of(1, "2025-06-01T19:00");
    // Replaces the locally resolved instant with the exact one in the old row, so the clash does
    // not depend on the machine's time zone.
    again.scheduledStart = Instant(seconds(1748804400));
    EXPECT_FALSE(store.BeginRecording(again, Why("again")));
}

TEST(StoreMigrations, AFileFromANewerProgramIsRefused) {
    VelmoraTest::TemporaryDirectory dir;
    {
        Database db(dir.Path() / "s.db");
        db.Execute("PRAGMA user_version = 99");
    }
    // The version in the file is above the newest known one, so the constructor must throw instead
    // of working on a schema it does not know.
    EXPECT_THROW(Store(dir.Path() / "s.db"), SqliteError);
}

TEST(StoreReservations, RoundTripEveryFieldReplaceAndDelete) {
    VelmoraTest::TemporaryDirectory dir;
    Store store(dir.Path() / "s.db");
    // The name includes a character outside ASCII, so the round trip covers UTF-8 text as well.
    Reservation r = Weekly("Jazz 夜");
    r.id = store.AddReservation(r);
    auto back = store.FindReservation(r.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Jazz 夜");
    EXPECT_EQ(back->days, r.days);
    EXPECT_EQ(back->start, r.start);
    EXPECT_EQ(back->preRoll, r.preRoll);
    EXPECT_EQ(back->keep, 3);
    EXPECT_EQ(back->device, r.device);
    r.name = "Changed";
    r.enabled = false;
    EXPECT_TRUE(store.ReplaceReservation(r));
    EXPECT_EQ(store.FindReservation(r.id)->name, "Changed");
    EXPECT_FALSE(store.FindReservation(r.id)->enabled);
    EXPECT_TRUE(store.DeleteReservation(r.id));
    // The row is already gone, so a repeated delete reports false instead of succeeding again.
    EXPECT_FALSE(store.DeleteReservation(r.id));
    Reservation missing = r;
    missing.id = 999;
    // Replacing an unknown id must report false; it does not turn into an insert.
    EXPECT_FALSE(store.ReplaceReservation(missing));
}

TEST(StoreRecordings, AnOccurrenceIsRecordedOnceExceptTheRestAfterAnInterruption) {
    VelmoraTest::TemporaryDirectory dir;
    Store store(dir.Path() / "s.db");
    const int64_t reservation = store.AddReservation(Weekly("Show"));
    Recording first = Of(reservation, "2026-01-05T08:00");
    auto id = store.BeginRecording(first, Why("starting"));
    ASSERT_TRUE(id);
    EXPECT_FALSE(store.BeginRecording(first, Why("again"))) << "never twice";
    EXPECT_TRUE(store.HasRecording(reservation, first.scheduledStart));

    first.id = *id;
    first.status = RecordingStatus::Interrupted;
    store.UpdateRecording(first, Why("interrupted"));
    // By default an interrupted recording does not count, which leaves the occurrence open for its
    // rest. Passing true counts it too.
    EXPECT_FALSE(store.HasRecording(reservation, first.scheduledStart));
    EXPECT_TRUE(store.HasRecording(reservation, first.scheduledStart, true));
    first.status = RecordingStatus::Recording;
    auto rest = store.BeginRecording(first, Why("the rest"));
    ASSERT_TRUE(rest) << "the rest of an interrupted window may be recorded";
    // The rest has now been begun, so the occurrence is taken again.
    EXPECT_FALSE(store.BeginRecording(first, Why("a third")));

    Recording missed = Of(reservation, "2026-01-07T08:00");
    missed.status = RecordingStatus::Missed;
    ASSERT_TRUE(store.BeginRecording(missed, Why("missed")));
    EXPECT_FALSE(store.BeginRecording(missed, Why("late"))) << "a missed occurrence is not recorded afterwards";

    auto history = store.FindRecording(*id);
    ASSERT_TRUE(history);
    // Two events, not three: the rest was given an entry of its own and its event did not land on
    // the first.
    ASSERT_EQ(history->events.size(), 2u) << "every status change is appended";
    EXPECT_EQ(history->events[0].text, "starting");
    EXPECT_EQ(history->events[1].text, "interrupted");
    // The recording was begun without a name, so the store took it from the reservation.
    EXPECT_EQ(history->name, "Show");
}

TEST(StoreRecordings, HistoryIsNewestFirstFilteredAndPaged) {
    VelmoraTest::TemporaryDirectory dir;
    Store store(dir.Path() / "s.db");
    const int64_t a = store.AddReservation(Weekly("A"));
    const int64_t b = store.AddReservation(Weekly("B"));
    const char* starts[] = {"2026-01-05T08:00", "2026-01-07T08:00", "2026-01-12T08:00", "2026-01-14T08:00"};
    // A and B take turns, so A's recordings get the ids 1, 3, 5 and 7 and B's get 2, 4, 6 and 8.
    for (const char* start : starts) {
        store.BeginRecording(Of(a, start), Why("a"));
        store.BeginRecording(Of(b, start), Why("b"));
    }
    auto ids = [](const std::vector<Recording>& list) {
        std::vector<int64_t> out;
        for (const auto& r : list) out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(ids(store.Recordings({std::nullopt, std::nullopt, 3})), (std::vector<int64_t>{8, 7, 6}));
    EXPECT_EQ(ids(store.Recordings({a, std::nullopt, 50})), (std::vector<int64_t>{7, 5, 3, 1}));
    // The second value is an exclusive upper bound on the id: of A's 7, 5, 3 and 1, those below 5
    // remain. The third value limits the count.
    EXPECT_EQ(ids(store.Recordings({a, 5, 50})), (std::vector<int64_t>{3, 1}));
    EXPECT_TRUE(store.DeleteRecording(7));
    EXPECT_FALSE(store.FindRecording(7));
}

TEST(StoreRecordings, ChangesAreSeenByASecondConnection) {
    VelmoraTest::TemporaryDirectory dir;
    Store writer(dir.Path() / "s.db");
    // Both connections stay open on the same file, so the reader must see writes made after it was
    // opened.
    Store reader(dir.Path() / "s.db");
    const int64_t id = writer.AddReservation(Weekly("Shared"));
    EXPECT_EQ(reader.FindReservation(id)->name, "Shared");
    writer.SetLastAlive(Instant(seconds(1800000000)));
    EXPECT_EQ(reader.LastAlive(), Instant(seconds(1800000000)));
}

}  // namespace
}  // namespace VelmoraScheduler
