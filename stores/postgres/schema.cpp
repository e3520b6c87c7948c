// The record tables of the PostgreSQL backend, versioned in schema_version:
// made or brought up to date by store init as the role that owns them,
// under an advisory lock so that several at once take turns, and the
// serving role granted what serving needs.
#include "stores/postgres/audit.h"
#include "stores/postgres/connection.h"
#include "stores/postgres/postgres.h"
#include "stores/postgres/result.h"
#include "stores/postgres/runner.h"
#include "programs/names.h"
#include "programs/store.h"

#include <initializer_list>

namespace stores::pg {
namespace {

using programs::Customer;

// 1: the tables; 2: the audit trail; 3: the audit rows' time set by the
// database; 4: the request ids remembered; 5: the free account numbers
// listed.
constexpr int kSchemaVersion = 5;
// The key of the advisory lock under which the tables are made ("pelmic").
constexpr const char* kInitLockKey = "123437316237667";

const char* const kSchema[] = {
    "CREATE TABLE schema_version (version integer NOT NULL)",
    "CREATE TABLE customer ("
    " store text NOT NULL,"
    " account_no text NOT NULL,"
    " surname text NOT NULL,"
    " first_name text NOT NULL,"
    " address1 text NOT NULL,"
    " address2 text NOT NULL,"
    " address3 text NOT NULL,"
    " balance integer NOT NULL,"
    " PRIMARY KEY (store, account_no),"
    " CONSTRAINT customer_surname UNIQUE (store, surname))",
    // The last account number handed out per store; kLastAccountNo + 1 once
    // all have been, from when on the highest free number is used.
    "CREATE TABLE account_counter (store text PRIMARY KEY, last integer NOT NULL)",
    "CREATE TABLE velm_user (userid text PRIMARY KEY, hash text NOT NULL)",
};
const char* const kGrants[] = {
    "GRANT SELECT ON schema_version TO %I",
    "GRANT SELECT, INSERT, UPDATE, DELETE ON customer, velm_user TO %I",
    "GRANT SELECT, INSERT, UPDATE ON account_counter TO %I",
    kPostgresAuditGrant,
    "GRANT SELECT, INSERT, UPDATE, DELETE ON request_memory TO %I",
    "GRANT SELECT, INSERT, DELETE ON free_account TO %I",
};

// The version of the record tables, 0 when there are none.
bool SchemaVersion(PGconn* db, int& version, std::string& error) {
    Result reg = Exec(db, "SELECT to_regclass('schema_version') IS NOT NULL");
    if (!reg.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    if (reg.Text(0, 0) != "t") return version = 0, true;
    Result sel = Exec(db, "SELECT max(version) FROM schema_version");
    if (!sel.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    version = sel.Int(0, 0);
    return true;
}

std::string NewerVersion(int version) {
    return "the record tables are of version " + std::to_string(version) +
           ", newer than this program knows (" + std::to_string(kSchemaVersion) +
           "); they are left unchanged";
}

bool ExecAll(PGconn* db, std::string& error, std::initializer_list<const char*> sqls) {
    for (const char* sql : sqls) {
        Result r = Exec(db, sql);
        if (!r.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    }
    return true;
}

bool MakeTables(PGconn* db, bool withSamples, std::string& error) {
    for (const char* sql : kSchema)
        if (!ExecAll(db, error, {sql})) return false;
    for (int i = 0; withSamples && i < programs::kProgramCount; ++i) {
        std::string store = programs::ProgramName(i);
        for (const Customer& c : programs::SampleCustomers()) {
            Result ins = Exec(db, "INSERT INTO customer VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                              {store, c.accountNo, c.surname, c.firstName, c.address[0],
                               c.address[1], c.address[2], std::to_string(c.balance)});
            if (!ins.Ok()) return error = OneLine(PQerrorMessage(db)), false;
        }
        Result counter = Exec(db, "INSERT INTO account_counter VALUES ($1, $2)",
                              {store, std::to_string(programs::SampleCustomers().size())});
        if (!counter.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    }
    return true;
}

bool MakeAudit(PGconn* db, bool, std::string& error) {
    for (const char* sql : kPostgresAuditTable)
        if (!ExecAll(db, error, {sql})) return false;
    return true;
}

bool SetAuditClock(PGconn* db, bool, std::string& error) {
    for (const char* sql : kPostgresAuditClock)
        if (!ExecAll(db, error, {sql})) return false;
    return true;
}

// Each change's request id with its reply (null until the change is about
// to commit) and when it was claimed, for as long as the servers keep them.
bool MakeRequestMemory(PGconn* db, bool, std::string& error) {
    return ExecAll(db, error,
                   {"CREATE TABLE request_memory (id bytea PRIMARY KEY, reply bytea,"
                    " at timestamptz NOT NULL)",
                    "CREATE INDEX request_memory_at ON request_memory (at)"});
}

// The numbers a store may give again once all have been handed out (n 0:
// the list is there), so that a create finds the highest in one lookup.
bool MakeFreeAccounts(PGconn* db, bool, std::string& error) {
    return ExecAll(db, error,
                   {"CREATE TABLE free_account (store text NOT NULL, n integer NOT NULL,"
                    " PRIMARY KEY (store, n))"});
}

// The steps from one schema version to the next, in order: new tables take
// all of them, older ones those above their version, in one transaction.
using Migration = bool (*)(PGconn*, bool, std::string&);
constexpr Migration kMigrations[kSchemaVersion] = {MakeTables, MakeAudit, SetAuditClock,
                                                   MakeRequestMemory, MakeFreeAccounts};

bool Migrate(PGconn* db, int from, bool withSamples, std::string& error) {
    for (int v = from; v < kSchemaVersion; ++v)
        if (!kMigrations[v](db, withSamples, error)) return false;
    Result version =
        Exec(db, "INSERT INTO schema_version VALUES ($1)", {std::to_string(kSchemaVersion)});
    if (!version.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    return true;
}

// The role's name is quoted by the server (format's %I), so any name is
// taken as a name.
bool Grant(PGconn* db, const std::string& role, std::string& error) {
    for (const char* grant : kGrants) {
        Result sql = Exec(db, "SELECT format($1, $2::text)", {grant, role});
        if (!sql.Ok()) return error = OneLine(PQerrorMessage(db)), false;
        Result done(PQexec(db, sql.Text(0, 0).c_str()));
        if (!done.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    }
    return true;
}

bool InitUnderLock(PGconn* db, const std::string& serveRole, bool withSamples, std::string& error) {
    if (!ExecAll(db, error, {"BEGIN"})) return false;
    Result lock = Exec(db, "SELECT pg_advisory_xact_lock($1::bigint)", {kInitLockKey});
    if (!lock.Ok()) return error = OneLine(PQerrorMessage(db)), false;
    int version = 0;
    if (!SchemaVersion(db, version, error)) return false;
    if (version > kSchemaVersion) return error = NewerVersion(version), false;
    if (version < kSchemaVersion && !Migrate(db, version, withSamples, error)) return false;
    if (!serveRole.empty() && !Grant(db, serveRole, error)) return false;
    return ExecAll(db, error, {"COMMIT"});
}

// A connection to a database whose tables are of this program's version;
// null, with the reason in error, when there is none.
PGconn* ConnectToTables(const std::string& uri, int busyTimeoutMs, std::string& error) {
    if (!ValidUri(uri, error)) return nullptr;
    std::string where, reason;
    PGconn* db = Connect(uri, busyTimeoutMs, where, reason);
    int version = 0;
    if (db && SchemaVersion(db, version, reason)) {
        if (version == kSchemaVersion) return db;
        if (version == 0)
            reason = kNoPostgresTables;
        else if (version > kSchemaVersion)
            reason = NewerVersion(version);
        else
            reason =
                "the record tables are of an older version (bring them up to date with store init)";
    }
    error = where + ": " + reason;
    PQfinish(db);
    return nullptr;
}

}  // namespace

std::shared_ptr<Runner> OpenRunner(const std::string& uri, int busyTimeoutMs, std::string& error) {
    PGconn* db = ConnectToTables(uri, busyTimeoutMs, error);
    return db ? std::make_shared<Runner>(db, uri, busyTimeoutMs) : nullptr;
}

}  // namespace stores::pg

namespace stores {

bool InitPostgresSchema(const std::string& uri, const std::string& serveRole, bool withSamples,
                        std::string& error) {
    if (!pg::ValidUri(uri, error)) return false;
    std::string where, reason;
    PGconn* db = pg::Connect(uri, 0, where, reason);
    bool done = db && pg::InitUnderLock(db, serveRole, withSamples, reason);
    if (!done) error = where + ": " + reason;
    PQfinish(db);
    return done;
}

}  // namespace stores
