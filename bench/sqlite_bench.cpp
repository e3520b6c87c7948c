// Update throughput on SQLite at 64 concurrent clients: velmsrv on SQLite
// (64 gRPC clients, each with a channel of its own), and the record store in
// this process, against the same transaction committed straight through
// SQLite by 64 connections with the same durability (WAL, SQLite's default
// synchronous setting, the same lock wait), side by side in one run on the
// same database file, printed as the ratio of each repetition.
#include "bench/updates.h"
#include "stores/sqlite/audit.h"
#include "programs/store.h"
#include "tests/support/testenv.h"
#include "stores/sqlite/sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace benchupd;

constexpr int kBusyMs = 5000;

// The store's update transaction, statement for statement (the row read,
// the update, the audit row), on one connection per client.
class RawSqlite {
public:
    RawSqlite(const std::string& path, const std::vector<Target>& targets) : targets_(targets) {
        for (int c = 0; c < kClients; ++c) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr);
            sqlite3_busy_timeout(db, kBusyMs);
            connections_.push_back(db);
        }
    }
    ~RawSqlite() {
        for (sqlite3* db : connections_) sqlite3_close(db);
    }
    // The journal mode and synchronous setting the connections commit with.
    std::string Durability() {
        return Pragma("journal_mode") + ", synchronous " + Pragma("synchronous");
    }
    bool Update(int client, long n) {
        sqlite3* db = connections_[client];
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        const Target& t = targets_[client];
        programs::Customer before;
        bool ok = Before(db, t, before) && Change(db, t, n) &&
                  stores::AppendSqliteAudit(db, UpdateEntry(t, n, before)) == SQLITE_OK;
        if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    static void BindKey(sqlite3_stmt* stmt, int first, const Target& t) {
        sqlite3_bind_text(stmt, first, kStore, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, first + 1, t.accountNo.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, first + 2, t.surname.c_str(), -1, SQLITE_TRANSIENT);
    }
    // The fields as the update finds them, for the audit row.
    static bool Before(sqlite3* db, const Target& t, programs::Customer& before) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT first_name, address1, address2, address3, balance FROM customer"
                           " WHERE store = ? AND account_no = ? AND surname = ?",
                           -1, &stmt, nullptr);
        BindKey(stmt, 1, t);
        bool ok = sqlite3_step(stmt) == SQLITE_ROW;
        if (ok) {
            before.firstName = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            for (int i = 0; i < 3; ++i)
                before.address[i] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1 + i));
            before.balance = sqlite3_column_int(stmt, 4);
        }
        sqlite3_finalize(stmt);
        return ok;
    }
    static bool Change(sqlite3* db, const Target& t, long n) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "UPDATE customer SET first_name = ?, address1 = ?, address2 = ?, address3 = ?,"
            " balance = ? WHERE store = ? AND account_no = ? AND surname = ?",
            -1, &stmt, nullptr);
        const char* texts[] = {"Ann", "1 Bench St", "", ""};
        for (int i = 0; i < 4; ++i) sqlite3_bind_text(stmt, i + 1, texts[i], -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 5, Balance(n));
        BindKey(stmt, 6, t);
        bool ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_changes(db) == 1;
        sqlite3_finalize(stmt);
        return ok;
    }
    std::string Pragma(const std::string& name) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(connections_[0], ("PRAGMA " + name).c_str(), -1, &stmt, nullptr);
        std::string value = sqlite3_step(stmt) == SQLITE_ROW
                                ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                : "?";
        sqlite3_finalize(stmt);
        return value;
    }

    const std::vector<Target>& targets_;
    std::vector<sqlite3*> connections_;
};

}  // namespace

int main() {
    setenv("PELMIC_BINARY_DIR", PELMIC_BINARY_DIR_DEFAULT, 0);
    testsrv::Server server;
    std::string error;
    auto store =
        stores::OpenSqliteStore(server.storePath, kBusyMs, error, stores::SchemaSetup::Require);
    if (!store) {
        std::fprintf(stderr, "sqlite_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<Target> targets = MakeTargets(*store);
    if (targets.empty()) {
        std::fprintf(stderr, "sqlite_bench: the customers to update could not be made\n");
        return 1;
    }
    if (!server.Start(0, {"--threads", std::to_string(kClients)})) {
        std::fprintf(stderr, "sqlite_bench: velmsrv did not start: %s\n", server.Log().c_str());
        return 1;
    }
    Velmsrv velmsrv(server, targets);
    RawSqlite raw(server.storePath, targets);
    std::fprintf(stderr, "raw SQLite commits with journal mode %s\n", raw.Durability().c_str());
    Sides sides{"SQLite", [&](int c, long n) { return raw.Update(c, n); },
                [&](int c, long n) { return velmsrv.Update(c, n); },
                [&](int c, long n) { return InProcess(*store, targets[c], n); }};
    Compare(
        sides,
        "velmsrv on SQLite, updates at 64 clients / the same statements committed through SQLite",
        "SQLite store in process, updates at 64 clients / the same statements committed through "
        "SQLite");
    return 0;
}
