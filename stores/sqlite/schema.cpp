#include "stores/sqlite/schema.h"

#include "programs/names.h"
#include "programs/store.h"
#include "stores/sqlite/audit.h"

#include <chrono>
#include <string>
#include <thread>

namespace stores::sqlite {
namespace {

using programs::Customer;

// 1: the tables; 2: the counter row of each store is authoritative; 3: the
// audit trail; 4: the request ids remembered; 5: the free account numbers
// listed; 6: the request ids kept in the order they came.
constexpr int kSchemaVersion = 6;

const char kSchema[] = "CREATE TABLE customer ("
                       " store TEXT NOT NULL,"
                       " account_no TEXT NOT NULL,"
                       " surname TEXT NOT NULL,"
                       " first_name TEXT NOT NULL,"
                       " address1 TEXT NOT NULL,"
                       " address2 TEXT NOT NULL,"
                       " address3 TEXT NOT NULL,"
                       " balance INTEGER NOT NULL,"
                       " PRIMARY KEY (store, account_no),"
                       " UNIQUE (store, surname));"
                       "CREATE TABLE account_counter ("
                       " store TEXT PRIMARY KEY,"
                       " last INTEGER NOT NULL);";

int InsertSamples(Connection& db) {
    for (int i = 0; i < programs::kProgramCount; ++i) {
        for (const Customer& c : programs::SampleCustomers()) {
            Statement ins(db, "INSERT INTO customer VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            ins.Bind(std::string(programs::ProgramName(i)))
                .Bind(c.accountNo)
                .Bind(c.surname)
                .Bind(c.firstName);
            ins.Bind(c.address[0]).Bind(c.address[1]).Bind(c.address[2]).Bind(c.balance);
            if (int rc = ins.Step(); rc != SQLITE_DONE) return rc;
        }
    }
    return SQLITE_OK;
}

int SchemaVersion(Connection& db, int& version) {
    Statement stmt(db, "PRAGMA user_version");
    int rc = stmt.Step();
    if (rc != SQLITE_ROW) return rc;
    version = stmt.Int(0);
    return SQLITE_OK;
}

// The schema itself, and the sample customers unless the setup leaves the
// stores empty.
int CreateTables(Connection& db, SchemaSetup setup) {
    if (int rc = db.Script(kSchema); rc != SQLITE_OK) return rc;
    return setup == SchemaSetup::CreateWithSamples ? InsertSamples(db) : SQLITE_OK;
}

// Each store's counter becomes the highest number it holds or has handed
// out: version 1 kept no counter row for the samples and read the highest
// record alongside the counter on every create.
int CountersFromRecords(Connection& db, SchemaSetup) {
    return db.Script("INSERT OR REPLACE INTO account_counter (store, last)"
                     " SELECT store, max(n) FROM ("
                     "  SELECT store, CAST(account_no AS INTEGER) AS n FROM customer"
                     "  UNION ALL SELECT store, last FROM account_counter)"
                     " GROUP BY store");
}

// The steps from one schema version to the next, in order: a new database
// takes all of them, an older file those above its version, all in one
// transaction.
int CreateAudit(Connection& db, SchemaSetup) { return CreateSqliteAuditTable(db); }

// Each change's request id with its reply, when it was made (µs since
// 1970), for as long as the server keeps them.
int CreateRequestMemory(Connection& db, SchemaSetup) {
    return sqlite3_exec(db,
                        "CREATE TABLE request_memory ("
                        " id BLOB PRIMARY KEY,"
                        " reply BLOB NOT NULL,"
                        " at_us INTEGER NOT NULL) WITHOUT ROWID;"
                        "CREATE INDEX request_memory_at ON request_memory (at_us);",
                        nullptr, nullptr, nullptr);
}

// The numbers a store may give again once all have been handed out (n 0:
// the list is there), so that a create finds the highest in one lookup.
int CreateFreeAccounts(Connection& db, SchemaSetup) {
    return db.Script("CREATE TABLE free_account ("
                     " store TEXT NOT NULL,"
                     " n INTEGER NOT NULL,"
                     " PRIMARY KEY (store, n)) WITHOUT ROWID");
}

// The request ids in the order they were remembered (seq, never given
// twice, so that a reader that has seen up to one seq finds every later
// row after it), without an index on the ids: the store finds them through
// its RequestIndex, and remembering one appends to the table's last page
// instead of writing one at a random place of a table keyed on random ids.
int RequestsInOrder(Connection& db, SchemaSetup) {
    return db.Script("CREATE TABLE request_order ("
                     " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " id BLOB NOT NULL,"
                     " reply BLOB NOT NULL,"
                     " at_us INTEGER NOT NULL);"
                     "INSERT INTO request_order (id, reply, at_us)"
                     " SELECT id, reply, at_us FROM request_memory ORDER BY at_us;"
                     "DROP TABLE request_memory;"
                     "ALTER TABLE request_order RENAME TO request_memory;");
}

using Migration = int (*)(Connection&, SchemaSetup);
constexpr Migration kMigrations[kSchemaVersion] = {CreateTables,       CountersFromRecords,
                                                   CreateAudit,        CreateRequestMemory,
                                                   CreateFreeAccounts, RequestsInOrder};

int Migrate(Connection& db, int from, SchemaSetup setup) {
    for (int v = from; v < kSchemaVersion; ++v)
        if (int rc = kMigrations[v](db, setup); rc != SQLITE_OK) return rc;
    std::string pragma = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    return db.Script(pragma.c_str());
}

// Creates or migrates the schema once; a second process racing for the
// same file waits for the first and then finds the schema there. A current
// database is only read here, so that opening it does not wait for another
// process's write. Require refuses a file without any schema, and upgrades
// an older one like the others.
int PrepareSchema(Connection& db, SchemaSetup setup) {
    int version = 0;
    if (int rc = SchemaVersion(db, version); rc != SQLITE_OK || version >= kSchemaVersion)
        return rc;
    if (setup == SchemaSetup::Require && version == 0) return SQLITE_NOTFOUND;
    if (int rc = db.Script("PRAGMA journal_mode = WAL"); rc != SQLITE_OK) return rc;
    Transaction txn(db, true);
    if (txn.Begun() != SQLITE_OK) return txn.Begun();
    if (int rc = SchemaVersion(db, version); rc != SQLITE_OK) return rc;
    if (version >= kSchemaVersion) return txn.Commit();
    if (int rc = Migrate(db, version, setup); rc != SQLITE_OK) return rc;
    return txn.Commit();
}

}  // namespace

// While another process creates the same new file, SQLite answers some of
// these steps (the switch to WAL, a read that would have to wait for the
// other's change of journal mode) with SQLITE_BUSY at once, without waiting
// through the busy handler; so the whole step is tried again until the busy
// time-out has passed.
int PrepareSchemaWithin(Connection& db, int busyTimeoutMs, SchemaSetup setup) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
    for (;;) {
        int rc = PrepareSchema(db, setup);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= end) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace stores::sqlite
