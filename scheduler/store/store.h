// The scheduler's store: reservations and the history of recordings in one
// SQLite file (WAL, synchronous=FULL: a change the API has answered survives
// a crash or a power cut). Every change is one transaction. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "model/recording.h"
#include "model/reservation.h"
#include "store/sqlite.h"

namespace VelmoraScheduler {

struct RecordingQuery {
    std::optional<int64_t> reservation;
    std::optional<int64_t> before;  // ids below this one
    int limit = 50;
};

class Store {
public:
    explicit Store(const std::filesystem::path& file);

    std::vector<Reservation> Reservations();
    // Grows with every change of the reservations made through this store.
    uint64_t ReservationsVersion() const { return reservationsVersion_.load(); }
    std::optional<Reservation> FindReservation(int64_t id);
    int64_t AddReservation(const Reservation& reservation);  // the new id
    bool ReplaceReservation(const Reservation& reservation);  // false: no such id
    bool DeleteReservation(int64_t id);
    // All at once or nothing; ids are new.
    std::vector<int64_t> ImportReservations(const std::vector<Reservation>& reservations);

    // Inserts the recording of an occurrence with its first event. Nothing
    // when that occurrence already has a recording that was not interrupted.
    std::optional<int64_t> BeginRecording(const Recording& recording, const RecordingEventEntry& first);
    // The same for several at once, in one transaction (one flush to disk):
    // an id, or nothing, for each.
    std::vector<std::optional<int64_t>> BeginRecordings(const std::vector<Recording>& recordings,
                                                        const std::vector<RecordingEventEntry>& firsts);
    // Writes the row's fields and appends the event saying why.
    void UpdateRecording(const Recording& recording, const RecordingEventEntry& why);
    void AppendEvent(int64_t recording, const RecordingEventEntry& event);
    std::optional<Recording> FindRecording(int64_t id);
    std::vector<Recording> Recordings(const RecordingQuery& query);
    std::vector<Recording> RecordingsWithStatus(RecordingStatus status);
    // includeInterrupted: any row at all, even an interrupted part.
    bool HasRecording(int64_t reservation, Instant scheduledStart, bool includeInterrupted = false);
    bool DeleteRecording(int64_t id);

    // The last instant the service was known to run (for missed recordings).
    std::optional<Instant> LastAlive();
    void SetLastAlive(Instant when);

private:
    std::vector<Recording> ReadRecordings(Statement& statement);
    std::optional<int64_t> InsertRecording(const Recording& recording, const RecordingEventEntry& first);

    std::mutex mutex_;
    std::atomic<uint64_t> reservationsVersion_{0};
    Database db_;
};

}  // namespace VelmoraScheduler
