// Update throughput on SQLite at 1, 8 and 64 concurrent clients: velmsrv
// on SQLite (gRPC clients, each with a channel of its own), and the record
// store in this process, against the best plain loop committing the same
// transaction through SQLite with the same durability (WAL, SQLite's
// default synchronous setting), side by side in one run on the same
// database file, printed as the ratio of each repetition.
#include "bench/updates.h"
#include "stores/sqlite/audit.h"
#include "programs/store.h"
#include "tests/support/testenv.h"
#include "stores/sqlite/sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace benchupd;

constexpr int kBusyMs = 5000;

// The best plain SQLite loop doing the store's update transaction (the
// caller's hash read, the row read, the update, the audit row): one
// connection per client with its statements prepared once, and writers
// taking turns on one mutex of this process, so that none waits in SQLite's
// sleeping busy handler for the write lock.
class RawSqlite {
public:
    RawSqlite(const std::string& path, const std::vector<Target>& targets) : targets_(targets) {
        for (int c = 0; c < kClients; ++c) connections_.push_back(std::make_unique<Client>(path));
    }
    bool Ok() const {
        for (const auto& c : connections_)
            if (!c->ok) return false;
        return true;
    }
    // The journal mode and synchronous setting the connections commit with.
    std::string Durability() {
        return Pragma("journal_mode") + ", synchronous " + Pragma("synchronous");
    }
    bool Update(int client, long n) {
        Client& c = *connections_[client];
        const Target& t = targets_[client];
        std::lock_guard turn(writers_);
        if (!Step(c.begin, SQLITE_DONE)) return false;
        programs::Customer before;
        std::string id = NewRequestId();
        bool ok = Admitted(c) && New(id) && Before(c, t, before) && Change(c, t, n);
        if (ok) {
            ok = stores::BindSqliteAudit(c.audit, UpdateEntry(t, n, before)) == SQLITE_OK &&
                 Step(c.audit, SQLITE_DONE) && Remember(c, id, t, n);
        }
        if (ok && Step(c.commit, SQLITE_DONE)) return true;
        Step(c.rollback, SQLITE_DONE);
        return false;
    }

private:
    struct Client {
        explicit Client(const std::string& path) {
            ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr) == SQLITE_OK;
            sqlite3_busy_timeout(db, kBusyMs);  // other processes only: none here
            ok =
                ok && Prepare("BEGIN IMMEDIATE", begin) && Prepare("COMMIT", commit) &&
                Prepare("ROLLBACK", rollback) &&
                Prepare("SELECT hash FROM velm_user WHERE userid = ?", hash) &&
                Prepare("SELECT first_name, address1, address2, address3, balance FROM customer"
                        " WHERE store = ? AND account_no = ? AND surname = ?",
                        before) &&
                Prepare("UPDATE customer SET first_name = ?, address1 = ?, address2 = ?,"
                        " address3 = ?, balance = ? WHERE store = ? AND account_no = ?"
                        " AND surname = ?",
                        change) &&
                Prepare(stores::SqliteAuditInsertSql(), audit) &&
                Prepare("INSERT INTO request_memory (id, reply, at_us) VALUES (?, ?, ?)", remember);
        }
        ~Client() {
            for (sqlite3_stmt* s : {begin, commit, rollback, hash, before, change, audit, remember})
                sqlite3_finalize(s);
            sqlite3_close(db);
        }
        bool Prepare(const char* sql, sqlite3_stmt*& stmt) {
            return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) ==
                   SQLITE_OK;
        }
        sqlite3* db = nullptr;
        bool ok = false;
        sqlite3_stmt *begin = nullptr, *commit = nullptr, *rollback = nullptr, *hash = nullptr,
                     *before = nullptr, *change = nullptr, *audit = nullptr, *remember = nullptr;
    };

    // Steps stmt once, expecting wanted, and resets it.
    static bool Step(sqlite3_stmt* stmt, int wanted) {
        bool ok = sqlite3_step(stmt) == wanted;
        sqlite3_reset(stmt);
        return ok;
    }
    static void BindKey(sqlite3_stmt* stmt, int first, const Target& t) {
        sqlite3_bind_text(stmt, first, kStore, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, first + 1, t.accountNo.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, first + 2, t.surname.c_str(), -1, SQLITE_STATIC);
    }
    static bool Admitted(Client& c) {
        sqlite3_bind_text(c.hash, 1, testsrv::kUserid, -1, SQLITE_STATIC);
        bool ok = sqlite3_step(c.hash) == SQLITE_ROW && sqlite3_column_bytes(c.hash, 0) > 0;
        sqlite3_reset(c.hash);
        return ok;
    }
    // Whether the request's id is new (one seen before would be answered
    // with its remembered reply): the ids this loop wrote, kept in memory,
    // as the quickest lookup there is. Under the writers' turn.
    bool New(const std::string& id) { return seen_.insert(id).second; }
    // The id kept with the reply made.
    static bool Remember(Client& c, const std::string& id, const Target& t, long n) {
        _COMMAREA reply = UpdateArea(t, n);
        int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        sqlite3_bind_blob(c.remember, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_blob(c.remember, 2, &reply, COMMAREA_LENGTH, SQLITE_STATIC);
        sqlite3_bind_int64(c.remember, 3, now);
        return Step(c.remember, SQLITE_DONE);
    }
    // The fields as the update finds them, for the audit row.
    static bool Before(Client& c, const Target& t, programs::Customer& before) {
        BindKey(c.before, 1, t);
        bool ok = sqlite3_step(c.before) == SQLITE_ROW;
        if (ok) {
            before.firstName = reinterpret_cast<const char*>(sqlite3_column_text(c.before, 0));
            for (int i = 0; i < 3; ++i)
                before.address[i] =
                    reinterpret_cast<const char*>(sqlite3_column_text(c.before, 1 + i));
            before.balance = sqlite3_column_int(c.before, 4);
        }
        sqlite3_reset(c.before);
        return ok;
    }
    static bool Change(Client& c, const Target& t, long n) {
        const char* texts[] = {"Ann", "1 Bench St", "", ""};
        for (int i = 0; i < 4; ++i) sqlite3_bind_text(c.change, i + 1, texts[i], -1, SQLITE_STATIC);
        sqlite3_bind_int(c.change, 5, Balance(n));
        BindKey(c.change, 6, t);
        return Step(c.change, SQLITE_DONE) && sqlite3_changes(c.db) == 1;
    }
    std::string Pragma(const std::string& name) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(connections_[0]->db, ("PRAGMA " + name).c_str(), -1, &stmt, nullptr);
        std::string value = sqlite3_step(stmt) == SQLITE_ROW
                                ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                : "?";
        sqlite3_finalize(stmt);
        return value;
    }

    const std::vector<Target>& targets_;
    std::vector<std::unique_ptr<Client>> connections_;
    std::mutex writers_;
    std::unordered_set<std::string> seen_;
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
    Velmsrv velmsrv(server.port, targets);
    RawSqlite raw(server.storePath, targets);
    if (!raw.Ok()) {
        std::fprintf(stderr, "sqlite_bench: the bare side's statements could not be prepared\n");
        return 1;
    }
    std::fprintf(stderr, "raw SQLite commits with journal mode %s\n", raw.Durability().c_str());
    auto rawUpdate = [&](int c, long n) { return raw.Update(c, n); };
    Sides sides{"SQLite", [&](int clients) { return Throughput(rawUpdate, clients); },
                [&](int c, long n) { return velmsrv.Update(c, n); },
                [&](int c, long n) { return InProcess(*store, targets[c], n); }};
    Compare(sides, {"velmsrv on SQLite, updates",
                    "SQLite store in process, updates",
                    "a prepared SQLite loop, writers in turn, the same durability",
                    {0.7, 1.0, 1.0}});
    CompareCarried(velmsrv, "velmsrv on SQLite");
    return 0;
}
