#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tirvel::db {

using Blob = std::vector<std::uint8_t>;

// One prepared statement. Parameters are numbered from 1, as "?1" in the SQL text.
class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::span<const std::uint8_t> blob);
    Statement& bind(int index, std::nullptr_t);

    template <class... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // True when a row is ready to be read, false when the statement has finished.
    Result<bool> step();
    // Steps to the end, for statements that return no rows.
    Status run();

    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;  // none for NULL
    Blob blob(int column) const;

  private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Statement& record(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    Status bind_status_;  // the first binding failure, reported by step()
};

// One SQLite connection with the program's settings: write-ahead log, foreign keys, 5 s busy timeout.
class Connection {
  public:
    // Opens the file, creating it when missing.
    static Result<Connection> open(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    // Runs one or more statements without parameters.
    Status exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);

    template <class... Args>
    Status execute(std::string_view sql, const Args&... args) {
        auto stmt = prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        return stmt->bind_all(args...).run();
    }

    bool in_transaction() const;
    // Lets go of the memory the connection can do without (its page cache): it is read again when needed.
    void release_memory();

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// BEGIN IMMEDIATE now; ROLLBACK when destroyed without commit().
class Transaction {
  public:
    static Result<Transaction> begin(Connection& connection);
    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Status commit();

  private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;
};

}  // namespace tirvel::db
