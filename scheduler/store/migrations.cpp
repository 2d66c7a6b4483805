/*
 * Holds the schema as a list of SQL steps and brings a store up to date by running those it has
 * not had. The version is SQLite's user_version, which counts the steps already applied and so is
 * also the index of the next one.
 */
#include "store/migrations.h"

#include <string>

namespace VelmoraScheduler {
namespace {

// Order is meaning here: entry 0 takes version 0 to 1, entry 1 takes 1 to 2. Add new steps at the
// end; an edit to an old one never reaches stores that are past it.
constexpr const char* kMigrations[] = {
    // 1: reservations and one row per recording.
    R"sql(
CREATE TABLE reservations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  save_location TEXT NOT NULL,
  template TEXT NOT NULL,
  start TEXT NOT NULL,
  duration INTEGER NOT NULL,
  days INTEGER NOT NULL,
  enabled INTEGER NOT NULL,
  night_programme INTEGER NOT NULL,
  bitrate INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  device TEXT NOT NULL,
  pre_roll INTEGER NOT NULL,
  post_roll INTEGER NOT NULL,
  condition INTEGER NOT NULL);
CREATE TABLE recordings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  reservation INTEGER NOT NULL,
  name TEXT NOT NULL,
  scheduled_start INTEGER NOT NULL,
  scheduled_end INTEGER NOT NULL,
  started INTEGER,
  stopped INTEGER,
  file TEXT NOT NULL DEFAULT '',
  bytes INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL,
  silence_inserted REAL NOT NULL DEFAULT 0,
  bytes_lost INTEGER NOT NULL DEFAULT 0);
CREATE INDEX recordings_by_reservation ON recordings(reservation, id);
)sql",
    // 2: keep-N, the seconds a late start missed, the engine's events per
    // recording with every status change, and the key of an occurrence: it
    // is recorded at most once, apart from the interrupted parts before a
    // restart inside its window.
    R"sql(
ALTER TABLE reservations ADD COLUMN keep INTEGER NOT NULL DEFAULT 0;
ALTER TABLE recordings ADD COLUMN seconds_missed REAL NOT NULL DEFAULT 0;
CREATE TABLE recording_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  recording INTEGER NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  time INTEGER NOT NULL,
  text TEXT NOT NULL);
CREATE INDEX recording_events_by_recording ON recording_events(recording, id);
CREATE UNIQUE INDEX one_recording_per_occurrence ON recordings(reservation, scheduled_start)
  WHERE status != 'interrupted';
CREATE TABLE service (key TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql",
};

}  // namespace

std::span<const char* const> Migrations() { return kMigrations; }

// A new database reports 0, so it gets every step.
int SchemaVersion(Database& db) {
    Statement version = db.Prepare("PRAGMA user_version");
    version.Step();
    return static_cast<int>(version.Int(0));
}

void Migrate(Database& db, int target) {
    const int newest = static_cast<int>(Migrations().size());
    // A negative target means the newest version. A target at or below the store's version does
    // nothing, as there are no steps back.
    if (target < 0) target = newest;
    int version = SchemaVersion(db);
    // A newer program's tables may differ from what this one expects, so it refuses the store.
    if (version > newest)
        throw SqliteError("the store is at schema version " + std::to_string(version) + ", newer than this program (" +
                          std::to_string(newest) + ")");
    while (version < target) {
        // One transaction per step, holding the version number too: if a step fails, the store
        // stays whole at the version before it, and the next run resumes there.
        Transaction transaction(db);
        db.Execute(Migrations()[static_cast<size_t>(version)]);
        db.Execute(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
        transaction.Commit();
        ++version;
    }
}

}  // namespace VelmoraScheduler
