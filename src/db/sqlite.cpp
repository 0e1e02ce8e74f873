/*
 * Wraps SQLite's C handles in types that free them on destruction and report failures as values. A
 * connection prepares statements, whose bind errors are held back until the first step, so binds
 * can be chained without checks. Statements keep the raw database handle for their error texts. A
 * transaction that is not committed is rolled back when it goes out of scope.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <mutex>

#include "support/log.h"
#include "support/path_text.h"

namespace tirvel::db {

namespace {

// SQLite keeps only the latest message per connection, so call this right after the failure. The
// handle is null when SQLite could not allocate one.
std::unexpected<Error> sqlite_error(sqlite3* db) {
    return fail(db ? sqlite3_errmsg(db) : "out of memory");
}

// SQLite's own diagnostics (recovered journals, misuse, corruption) go to the log under their own target.
void forward_sqlite_log(void*, int code, const char* message) {
    using logging::Level;
    // The low byte of an extended code is its primary code: 283 gives 27, SQLITE_NOTICE, and is
    // logged as info.
    int primary = code & 0xff;
    Level level = primary == SQLITE_NOTICE    ? Level::info
                  : primary == SQLITE_WARNING ? Level::warn
                  : (primary == SQLITE_CORRUPT || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                     primary == SQLITE_FULL || primary == SQLITE_NOTADB)
                      ? Level::error
                      : Level::debug;
    logging::log(logging::target::sqlite, level, "(code ", code, ") ", std::string_view(message ? message : ""));
}

// The log hook must be set before SQLite initializes itself, which opening a connection does, so
// open() calls this first.
void configure_sqlite_once() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_LOG, forward_sqlite_log, nullptr); });
}

}  // namespace

// The source is left with a null statement, which sqlite3_finalize ignores.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_status_(std::move(other.bind_status_)) {}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

// Keeps the first bind error; later ones do not replace it.
Statement& Statement::record(int rc) {
    if (rc != SQLITE_OK && bind_status_) bind_status_ = sqlite_error(db_);
    return *this;
}

// Parameter indexes start at 1, while the column indexes of the readers below start at 0.
Statement& Statement::bind(int index, std::int64_t value) {
    return record(sqlite3_bind_int64(stmt_, index, value));
}
Statement& Statement::bind(int index, double value) {
    return record(sqlite3_bind_double(stmt_, index, value));
}
// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be a temporary.
Statement& Statement::bind(int index, std::string_view text) {
    return record(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
    return record(sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT));
}
Statement& Statement::bind(int index, std::nullptr_t) {
    return record(sqlite3_bind_null(stmt_, index));
}

// True means a row is ready to read, false that the statement has finished; stepping again after
// false would run it anew. After a bind error nothing is executed.
Result<bool> Statement::step() {
    if (!bind_status_) return std::unexpected(bind_status_.error());
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is read before the reset, which ends the failed run and leaves the statement
    // reusable.
    auto error = sqlite_error(db_);
    sqlite3_reset(stmt_);
    return error;
}

// Rows are stepped over and discarded, so a statement that returns some still runs to its end.
Status Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
// NULL reads as 0 here and in real(); ask is_null() where the difference matters.
std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The length is asked for after the text, since fetching the text may convert the value; using
    // it keeps embedded zero bytes.
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

Blob Statement::blob(int column) const {
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    // SQLite returns a null pointer for an empty blob as well as for NULL, so both become an empty
    // Blob.
    return p ? Blob(p, p + sqlite3_column_bytes(stmt_, column)) : Blob();
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
    configure_sqlite_once();
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out SQLite's own locking, so a connection must not be used by two threads at
    // once.
    int rc = sqlite3_open_v2(path_text(path).c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the check because a failed open usually still yields a handle that must be
    // closed.
    Connection connection(raw);
    if (rc != SQLITE_OK) return sqlite_error(raw);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    auto mode = connection.prepare("PRAGMA journal_mode = WAL");
    if (!mode) return std::unexpected(mode.error());
    auto row = mode->step();
    if (!row) return std::unexpected(row.error());
    if (!*row || mode->text(0) != "wal") return fail("the database cannot use a write-ahead log");
    // SQLite keeps this setting per connection, so it is made on each open.
    if (auto fk = connection.exec("PRAGMA foreign_keys = ON"); !fk) return std::unexpected(fk.error());
    return connection;
}

Connection::~Connection() {
    // If statements are still alive, the handle is really closed only when the last one is
    // finalized.
    sqlite3_close_v2(db_);
}

Status Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a zero-terminated string, which a string_view does not promise. The text
    // may hold several statements; they run in order up to the first failure.
    std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string error = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return fail(std::move(error));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled; the rest is ignored.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        return sqlite_error(db_);
    }
    return Statement(db_, stmt);
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

void Connection::release_memory() {
    sqlite3_db_release_memory(db_);
}

Result<Transaction> Transaction::begin(Connection& connection) {
    // IMMEDIATE takes the write lock now, so a competing writer makes begin() fail after the busy
    // timeout rather than a later write.
    if (auto r = connection.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    return Transaction(connection);
}

Transaction::~Transaction() {
    // SQLite rolls back by itself after some errors, so the state is checked first.
    if (connection_ && connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

Status Transaction::commit() {
    // Must not be called again after a success, since connection_ is then null.
    auto r = connection_->exec("COMMIT");
    if (r) connection_ = nullptr;  // a failed commit leaves the transaction open for the destructor to roll back
    return r;
}

}  // namespace tirvel::db
