#include "bench/bare.h"

#include "commarea/commfield.h"

#include <sqlite3.h>

#include <cstring>

namespace bench {

struct BareConnection {
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* commit = nullptr;

    bool Open(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr))
            return false;
        sqlite3_busy_timeout(db, 5000);
        return Prepare("SELECT account_no, surname, first_name, address1, address2, address3,"
                       " balance FROM customer WHERE store = ? AND surname = ?",
                       select) &&
               Prepare("BEGIN IMMEDIATE", begin) && Prepare("COMMIT", commit) &&
               Prepare("UPDATE customer SET first_name = ?, address1 = ?, address2 = ?,"
                       " address3 = ?, balance = ? WHERE store = ? AND account_no = ?"
                       " AND surname = ?",
                       update);
    }
    bool Prepare(const char* sql, sqlite3_stmt*& stmt) {
        return sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    }
    ~BareConnection() {
        for (sqlite3_stmt* s : {select, begin, update, commit}) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    static bool Run(sqlite3_stmt* stmt, int expected) {
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == expected;
    }
    bool Read(_COMMAREA& area) {
        sqlite3_bind_text(select, 1, "ZURURAVI", -1, SQLITE_STATIC);
        sqlite3_bind_text(select, 2, "SMITH", -1, SQLITE_STATIC);
        bool ok = sqlite3_step(select) == SQLITE_ROW;
        if (ok) std::memcpy(area.szFirstName, sqlite3_column_text(select, 2), 4);
        sqlite3_reset(select);
        return ok;
    }
    bool Update(const _COMMAREA& area) {
        if (!Run(begin, SQLITE_DONE)) return false;
        sqlite3_bind_text(update, 1, "John", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 2, "1 High St", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 3, "Winchester", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 4, "Hampshire", -1, SQLITE_STATIC);
        sqlite3_bind_int(update, 5, CommQueryBalance(&area));
        sqlite3_bind_text(update, 6, "ZURURAVI", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 7, "00001", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 8, "SMITH", -1, SQLITE_STATIC);
        bool ok = Run(update, SQLITE_DONE) && sqlite3_changes(db) == 1;
        return Run(commit, SQLITE_DONE) && ok;
    }
};

BarePool::BarePool(const std::string& path, BareKind kind, int workers, HWND hwnd, ULONG msg)
    : kind_(kind), hwnd_(hwnd), msg_(msg) {
    for (int i = 0; i < workers; ++i) {
        auto* conn = new BareConnection;
        connections_.push_back(conn);
        ok_ = ok_ && conn->Open(path);
    }
    if (!ok_) return;
    for (BareConnection* conn : connections_) threads_.emplace_back([this, conn] { Work(*conn); });
}

BarePool::~BarePool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    ready_.notify_all();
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
            if (stop_) return;
            area = jobs_.front();
            jobs_.pop_front();
        }
        bool ok = true;
        if (kind_ == BareKind::Read) {
            ok = conn.Read(area);
        } else {
            std::lock_guard write(writer_);
            ok = conn.Update(area);
        }
        if (!ok) {
            std::lock_guard lock(mutex_);
            ++failures_;
        }
        WinPostMsg(hwnd_, msg_, MPVOID, MPVOID);
    }
}

}  // namespace bench
