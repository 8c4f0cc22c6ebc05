/*
 * Opens a connection, compiles statements against it and groups writes into transactions.
 * Statement and Transaction keep a reference to the Database they were given, so it must outlive
 * both. The usual path is prepare, bind, step, then read columns, with reset before the same
 * statement is bound again. Errors from all three types are read from the shared connection
 * handle, so they must be fetched before another call on it replaces the text.
 */
#pragma once
// A thin RAII layer over SQLite's C API for the profile stores. Every value
// reaches SQL through a bound parameter; failures throw std::runtime_error
// carrying SQLite's own text.

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kopravel::sqlite {

class Database {
public:
    enum class Mode { read_only, read_write_create };

    Database(const std::string& path, Mode mode) {
        // Only a regular file (or, to be created, none): SQLite opens a read-only file for
        // reading, which on a FIFO waits for a writer, and with it the host.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw std::runtime_error("unable to open database file " + path +
                                     ": not a regular file");
        const int flags = mode == Mode::read_only ? SQLITE_OPEN_READONLY
                                                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection lock, so two threads must not use one
        // Database at the same time.
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and the detailed message
            // belongs to it. The text is copied before the close frees it, and the close happens
            // here because a throwing constructor never runs the destructor.
            std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw std::runtime_error("unable to open database file " + path + ": " + text);
        }
        // A lock held by another connection is retried for up to 2000 ms before the call fails as
        // busy.
        sqlite3_busy_timeout(db_, 2000);
        sqlite3_extended_result_codes(db_, 1);
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }

    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }

    [[noreturn]] void fail() const { throw std::runtime_error(sqlite3_errmsg(db_)); }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Database& db, std::string_view sql) : db_(db) {
        // The length is passed explicitly, so the view needs no terminating zero. Only the first
        // statement in the text is compiled, as the tail pointer is null.
        if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_,
                               nullptr) != SQLITE_OK) {
            db.fail();
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // SQLite integers are signed, so the bits are kept and large values turn negative: 2^64-1 is
    // stored as -1. Casting the result of int64() back restores it, but SQL ordering sees the
    // signed value.
    Statement& bind(int index, std::uint64_t value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    // Without this overload a plain int literal would be ambiguous between the 64-bit and bool
    // versions.
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) {
        return bind(index, static_cast<std::int64_t>(value ? 1 : 0));
    }
    Statement& bind(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary may be
        // bound and gone before step(). Parameter indexes start at 1, column indexes at 0.
        check(sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, const std::vector<std::uint8_t>& value) {
        check(sqlite3_bind_blob(stmt_, index, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }

    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        db_.fail();
    }
    void run() {
        while (step()) {
        }
    }
    void reset() {
        // A statement that has been stepped must be reset before new values can be bound.
        // Resetting keeps the old bindings, so they are cleared too, and a parameter left unbound
        // afterwards is NULL.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        // The text call comes first because it may convert the value to UTF-8, and the byte count
        // must describe the converted form. NULL reads as an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    std::vector<std::uint8_t> blob(int column) const {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
        int n = sqlite3_column_bytes(stmt_, column);
        return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) db_.fail();
    }

    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.exec("BEGIN"); }
    ~Transaction() {
        // When COMMIT throws, done_ is still false and the rollback runs here. Its result is
        // ignored, since a destructor must not throw and SQLite may already have rolled back by
        // itself.
        if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        db_.exec("COMMIT");
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace kopravel::sqlite
