/*
 * Wraps a SQLite connection, its statements and its transactions in objects that release them on
 * destruction, and reports failed calls as SqliteError. Database hands its raw handle to each
 * Statement it prepares, so the statement can fetch the connection's error text itself. A caller
 * binds parameters, steps, then reads columns of the current row; work inside a Transaction lasts
 * only if Commit succeeds.
 */
#include "store/sqlite.h"

namespace VelmoraScheduler {
namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw SqliteError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Database::Database(const std::filesystem::path& file) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to it,
        // so it is copied before the close; the close happens here because a throwing constructor
        // never reaches the destructor.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError("cannot open " + file.string() + ": " + message);
    }
    // Another process (a backup, a second client) may hold the file briefly.
    sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw SqliteError(std::string("SQL failed: ") + message);
    }
}

Statement Database::Prepare(std::string_view sql) { return Statement(db_, sql); }
int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Database::Changes() const { return sqlite3_changes(db_); }

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
        Fail(db, "cannot prepare " + std::string(sql));
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}
Statement& Statement::Bind(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}
Statement& Statement::Bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary string may be
    // bound.
    if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        Fail(db_, "bind");
    return *this;
}
Statement& Statement::BindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

bool Statement::Step() {
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail(db_, "step");
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::Real(int column) const { return sqlite3_column_double(statement_, column); }
std::string Statement::Text(int column) const {
    // The text is fetched before its byte count, as fetching may convert the value and change its
    // length. NULL reads as an empty string; IsNull tells the two apart.
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}
bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// IMMEDIATE takes the write lock here, so waiting for another writer happens before any work is
// done.
Transaction::Transaction(Database& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }
Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.Execute("ROLLBACK");
        } catch (const SqliteError&) {  // nothing more to undo
        }
    }
}
void Transaction::Commit() {
    db_.Execute("COMMIT");
    // Set only once COMMIT has succeeded: if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace VelmoraScheduler
