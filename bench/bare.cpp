/*
 * Runs customer reads or updates straight against a SQLite file from a pool of threads and posts a
 * window message as each job ends. The constructor opens one connection per worker and starts the
 * threads only when all have opened. Submit queues a communication area; a worker takes it, runs
 * the pool's one kind of work on its own connection, counts a failure and posts. One mutex guards
 * the queue, the stop flag and the failure count, while a second lets one update run at a time.
 */
#include "bench/bare.h"

#include "commarea/commfield.h"
#include "programs/audit.h"
#include "stores/sqlite/audit.h"
#include "tests/support/requestid.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace bench {

// One worker's connection and its prepared statements. Every pointer starts null, so the
// destructor also works after an Open that failed halfway or was never called.
struct BareConnection {
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* before = nullptr;
    sqlite3_stmt* audit = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* remember = nullptr;

    bool Open(const std::string& path) {
        // Without SQLITE_OPEN_CREATE a missing database file is an error. NOMUTEX turns off
        // SQLite's own locking of the connection, so two threads must not use one at the same
        // time.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr))
            return false;
        // A statement that meets another connection's lock keeps retrying for up to 5000 ms before
        // it fails as busy.
        sqlite3_busy_timeout(db, 5000);
        return Prepare("SELECT account_no, surname, first_name, address1, address2, address3,"
                       " balance FROM customer WHERE store = ? AND surname = ?",
                       select) &&
               Prepare("BEGIN IMMEDIATE", begin) && Prepare("COMMIT", commit) &&
               Prepare("UPDATE customer SET first_name = ?, address1 = ?, address2 = ?,"
                       " address3 = ?, balance = ? WHERE store = ? AND account_no = ?"
                       " AND surname = ? AND balance = ?",
                       update) &&
               Prepare("SELECT first_name, address1, address2, address3, balance FROM customer"
                       " WHERE store = ? AND account_no = ? AND surname = ?",
                       before) &&
               Prepare(stores::SqliteAuditInsertSql(), audit) &&
               Prepare("INSERT INTO request_memory (id, reply, at_us) VALUES (?, ?, ?)", remember);
    }
    bool Prepare(const char* sql, sqlite3_stmt*& stmt) {
        return sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    }
    ~BareConnection() {
        // Statements go before the connection: sqlite3_close refuses to close while any is
        // unfinalized. Finalizing a null one does nothing.
        for (sqlite3_stmt* s : {select, begin, update, before, audit, commit, remember})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    // For statements that finish in one step. The step's result is kept before the reset, which
    // readies the statement for its next use and leaves its bindings in place.
    static bool Run(sqlite3_stmt* stmt, int expected) {
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == expected;
    }
    bool Read(_COMMAREA& area) {
        sqlite3_bind_text(select, 1, "ZURURAVI", -1, SQLITE_STATIC);
        sqlite3_bind_text(select, 2, "SMITH", -1, SQLITE_STATIC);
        bool ok = sqlite3_step(select) == SQLITE_ROW;
        // Columns count from 0, so 2 is first_name. The copy comes before the reset, which
        // invalidates the column's pointer.
        if (ok) std::memcpy(area.szFirstName, sqlite3_column_text(select, 2), 4);
        sqlite3_reset(select);
        return ok;
    }
    // Returns a copy that outlives the statement's reset; a NULL column becomes an empty string.
    static std::string Text(sqlite3_stmt* stmt, int column) {
        const unsigned char* text = sqlite3_column_text(stmt, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    // The row as the update finds it, for its audit row.
    bool Before(programs::Customer& old) {
        sqlite3_bind_text(before, 1, "ZURURAVI", -1, SQLITE_STATIC);
        sqlite3_bind_text(before, 2, "00001", -1, SQLITE_STATIC);
        sqlite3_bind_text(before, 3, "SMITH", -1, SQLITE_STATIC);
        bool ok = sqlite3_step(before) == SQLITE_ROW;
        if (ok) {
            old.firstName = Text(before, 0);
            for (int i = 0; i < 3; ++i) old.address[i] = Text(before, 1 + i);
            old.balance = sqlite3_column_int(before, 4);
        }
        sqlite3_reset(before);
        return ok;
    }
    // The audit row the store writes with every update, in its transaction.
    bool Audit(const programs::Customer& old, const _COMMAREA& area) {
        // The after image is the old row with only the balance replaced by the one in the area.
        programs::AuditEntry entry = programs::NewAuditEntry({"OPER1", "bench"}, "ZURURAVI",
                                                             COMM_REQ_UPDATE, "00001", "SMITH");
        programs::Customer after = old;
        after.balance = CommQueryBalance(&area);
        entry.before = old;
        entry.after = after;
        return stores::BindSqliteAudit(audit, entry) == SQLITE_OK && Run(audit, SQLITE_DONE);
    }
    // The request's id kept with its reply, as every change the library
    // sends is kept, so that a second sending gets the first one's reply.
    bool Remember(const std::string& id, const _COMMAREA& reply) {
        int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        // SQLITE_STATIC makes SQLite keep the pointers without copying, so id and reply must stay
        // alive until Run has stepped the insert.
        sqlite3_bind_blob(remember, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_blob(remember, 2, &reply, COMMAREA_LENGTH, SQLITE_STATIC);
        sqlite3_bind_int64(remember, 3, now);
        return Run(remember, SQLITE_DONE);
    }
    // The work of an update the library sends, the quickest way, in one
    // transaction: its request id looked up (the ids this pool wrote, kept
    // in memory, the quickest lookup there is) and kept with its reply, the
    // row read for the audit row, the update only while the record holds
    // the balance the change was made from, the audit row.
    bool Update(const _COMMAREA& area, std::unordered_set<std::string>& seen) {
        std::string id = testsrv::NewRequestId();
        // A repeated id ends here, before BEGIN, so there is nothing to roll back.
        if (!seen.insert(id).second) return false;
        // BEGIN IMMEDIATE takes the write lock at once, so no other connection can change the row
        // between Before and the update.
        if (!Run(begin, SQLITE_DONE)) return false;
        programs::Customer old;
        if (!Before(old)) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        sqlite3_bind_text(update, 1, "John", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 2, "1 High St", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 3, "Winchester", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 4, "Hampshire", -1, SQLITE_STATIC);
        sqlite3_bind_int(update, 5, CommQueryBalance(&area));
        sqlite3_bind_text(update, 6, "ZURURAVI", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 7, "00001", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 8, "SMITH", -1, SQLITE_STATIC);
        // If the row read held 100 and the area holds 150, the row becomes 150 only where the
        // balance is still 100.
        sqlite3_bind_int(update, 9, old.balance);
        // An UPDATE that matches no row also ends in SQLITE_DONE, hence the count. It is read
        // before Audit, whose insert would overwrite it.
        bool ok = Run(update, SQLITE_DONE) && sqlite3_changes(db) == 1 && Audit(old, area) &&
                  Remember(id, area);
        if (!ok) {
            // Undoes the update and audit row together, and leaves the connection ready for the
            // next BEGIN.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return Run(commit, SQLITE_DONE);
    }
};

BarePool::BarePool(const std::string& path, BareKind kind, int workers, HWND hwnd, ULONG msg)
    : kind_(kind), hwnd_(hwnd), msg_(msg) {
    for (int i = 0; i < workers; ++i) {
        auto* conn = new BareConnection;
        connections_.push_back(conn);
        // After one failure the remaining connections are created but not opened. Each is already
        // in the list, so the destructor frees it.
        ok_ = ok_ && conn->Open(path);
    }
    if (!ok_) return;
    for (BareConnection* conn : connections_) threads_.emplace_back([this, conn] { Work(*conn); });
}

BarePool::~BarePool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a worker between testing the condition and falling asleep cannot
        // miss the wake-up.
        stop_ = true;
    }
    ready_.notify_all();
    // Workers must be gone before their connections are deleted. A job in progress is finished
    // first.
    for (std::thread& t : threads_) t.join();
    for (BareConnection* conn : connections_) delete conn;
}

void BarePool::Submit(const _COMMAREA& area) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(area);
    }
    ready_.notify_one();
}

void BarePool::Work(BareConnection& conn) {
    for (;;) {
        _COMMAREA area;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            // Stopping wins over waiting jobs: those still queued are dropped and post no message.
            if (stop_) return;
            // The job is copied out so that the mutex is free during the database work.
            area = jobs_.front();
            jobs_.pop_front();
        }
        bool ok = true;
        if (kind_ == BareKind::Read) {
            ok = conn.Read(area);
        } else {
            // Also guards seen_, which all workers share. Reads do not take this lock.
            std::lock_guard write(writer_);
            ok = conn.Update(area, seen_);
        }
        if (!ok) {
            std::lock_guard lock(mutex_);
            ++failures_;
        }
        // Posted for failed jobs too, so the window gets one message for each job taken; the
        // outcome shows only in the failure count.
        WinPostMsg(hwnd_, msg_, MPVOID, MPVOID);
    }
}

}  // namespace bench
