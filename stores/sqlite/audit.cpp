// The audit table of the SQLite backend. Rows are only ever inserted by
// the serving side: triggers refuse every UPDATE and DELETE, and Prune lifts
// the one on DELETE only inside its own transaction.
#include "stores/sqlite/audit.h"

#include "stores/sqlite/columns.h"
#include "stores/sqlite/db.h"
#include "stores/sqlite/sqlite.h"

#include <vector>

namespace stores {
namespace sqlite {
namespace {

using programs::AuditEntry;
using programs::AuditFilter;
using programs::Customer;

// Keeps the audit trail in SQLite: creates its table and triggers, appends entries, lists them by
// filter and prunes old ones. Writing and reading share one column order, set by Columns and
// followed by BindEntry and ColumnEntry, so a column added to one must be added to all three and
// to the table. Appending works on a connection or statement the caller supplies, whereas listing
// and pruning use a connection that SqliteAudit owns.
const char kAuditTable[] =
    "CREATE TABLE audit ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " at_us INTEGER NOT NULL,"
    " userid TEXT NOT NULL,"
    " peer TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " code TEXT NOT NULL,"
    " account_no TEXT NOT NULL,"
    " surname TEXT NOT NULL,"
    " first_name_before TEXT, address1_before TEXT, address2_before TEXT, address3_before TEXT,"
    " balance_before INTEGER,"
    " first_name_after TEXT, address1_after TEXT, address2_after TEXT, address3_after TEXT,"
    " balance_after INTEGER);"
    "CREATE INDEX audit_at ON audit (at_us);"
    "CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit"
    " BEGIN SELECT RAISE(ABORT, 'audit rows are never changed'); END;";

// Separate from the table's script because Prune drops this trigger and then runs the same text to
// put it back; the name must match the one in its DROP TRIGGER.
const char kNoDeleteTrigger[] =
    "CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit"
    " BEGIN SELECT RAISE(ABORT, 'audit rows go only by velmsrv audit prune'); END;";

// The row's columns: who changed which record when, then its fields
// before and after.
std::string Columns() {
    return "at_us, userid, peer, program, code, account_no, surname, " + FieldColumns("_before") +
           ", " + FieldColumns("_after");
}
// Counted from 0 in the order of Columns: at_us is 0 and surname 6, so the fields before start at
// 7. With the table's five fields a side, those after start at 12, and an insert takes 17 values.
constexpr int kBefore = 7;  // the first column of the fields before

// Binds by position, so the order here must stay that of Columns.
int BindEntry(Statement& stmt, const AuditEntry& e) {
    stmt.Bind(e.atMicros).Bind(e.userid).Bind(e.peer).Bind(e.program);
    stmt.Bind(std::string(1, e.code)).Bind(e.accountNo).Bind(e.surname);
    BindFields(stmt, e.before);
    BindFields(stmt, e.after);
    return stmt.rc();
}

AuditEntry ColumnEntry(const Statement& stmt) {
    AuditEntry e;
    e.atMicros = stmt.Int64(0);
    e.userid = stmt.Text(1);
    e.peer = stmt.Text(2);
    e.program = stmt.Text(3);
    std::string code = stmt.Text(4);
    e.code = code.empty() ? 0 : code[0];
    e.accountNo = stmt.Text(5);
    e.surname = stmt.Text(6);
    e.before = ReadOptionalFields(stmt, kBefore);
    e.after = ReadOptionalFields(stmt, kBefore + kFieldCount);
    return e;
}

// The WHERE clause of filter with its values in order.
std::string Where(const AuditFilter& f, std::vector<std::string>& texts,
                  std::vector<int64_t>& times) {
    // The constant true condition lets each filter that is set add its own AND. Since 100 with
    // userid A gives WHERE 1 AND at_us >= ? AND userid = ?, with 100 in times and A in texts; an
    // empty filter selects every row.
    std::string where = " WHERE 1";
    if (f.sinceMicros) where += " AND at_us >= ?", times.push_back(*f.sinceMicros);
    // The upper bound is exclusive: since 100 and until 200 take 100 to 199, so adjoining ranges
    // share no row.
    if (f.untilMicros) where += " AND at_us < ?", times.push_back(*f.untilMicros);
    if (!f.program.empty()) where += " AND program = ?", texts.push_back(f.program);
    if (!f.accountNo.empty()) where += " AND account_no = ?", texts.push_back(f.accountNo);
    if (!f.userid.empty()) where += " AND userid = ?", texts.push_back(f.userid);
    return where;
}

class SqliteAudit final : public programs::Audit {
public:
    SqliteAudit(std::unique_ptr<Connection> db, std::string path)
        : db_(std::move(db)), path_(std::move(path)) {}

    bool List(const AuditFilter& filter, const std::function<void(const AuditEntry&)>& each,
              std::string& error) override {
        std::vector<std::string> texts;
        std::vector<int64_t> times;
        std::string sql = "SELECT " + Columns() + " FROM audit" + Where(filter, texts, times) +
                          " ORDER BY at_us, id";
        Statement stmt(*db_, sql);
        // Where puts the time conditions ahead of the text ones, so times must be bound first.
        for (int64_t t : times) stmt.Bind(t);
        for (const std::string& t : texts) stmt.Bind(t);
        int rc = stmt.Step();
        for (; rc == SQLITE_ROW; rc = stmt.Step()) each(ColumnEntry(stmt));
        // No matching row is a success too. On an error midway, each has already been called for
        // the rows before it.
        return rc == SQLITE_DONE || Fail(error);
    }

    // Deletes rows older than beforeMicros, keeping those exactly at it. SQLite's schema changes
    // are transactional, so the dropped trigger, the deletion and the restored trigger take effect
    // together or not at all.
    bool Prune(int64_t beforeMicros, int64_t& removed, std::string& error) override {
        Connection& db = *db_;
        // IMMEDIATE takes the write lock at the start, so no other connection can write while the
        // trigger is gone.
        if (db.Script("BEGIN IMMEDIATE") != SQLITE_OK) return Fail(error);
        bool ok = db.Script("DROP TRIGGER audit_no_delete") == SQLITE_OK &&
                  Statement(db, "DELETE FROM audit WHERE at_us < ?").Bind(beforeMicros).Run() ==
                      SQLITE_DONE;
        // Read straight after the DELETE, since the count is that of the latest such statement.
        removed = ok ? sqlite3_changes64(db) : 0;
        ok = ok && db.Script(kNoDeleteTrigger) == SQLITE_OK && db.Script("COMMIT") == SQLITE_OK;
        if (ok) return true;
        // The message is taken before ROLLBACK, which would replace the connection's last error
        // with its own outcome.
        Fail(error);
        db.Script("ROLLBACK");
        return false;
    }

private:
    bool Fail(std::string& error) {
        error = path_ + ": " + sqlite3_errmsg(*db_);
        return false;
    }

    std::unique_ptr<Connection> db_;
    std::string path_;
};

bool HasAuditTable(Connection& db) {
    Statement stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'audit'");
    return stmt.Step() == SQLITE_ROW;
}

}  // namespace
}  // namespace sqlite

int CreateSqliteAuditTable(sqlite3* db) {
    int rc = sqlite3_exec(db, sqlite::kAuditTable, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? sqlite3_exec(db, sqlite::kNoDeleteTrigger, nullptr, nullptr, nullptr)
                           : rc;
}

// Built on the first call and kept for the life of the program, so the returned pointer stays
// valid and callers must not free it.
const char* SqliteAuditInsertSql() {
    static const std::string sql = "INSERT INTO audit (" + sqlite::Columns() + ") VALUES (" +
                                   sqlite::Placeholders(sqlite::kBefore + 2 * kFieldCount) + ")";
    return sql.c_str();
}

// Expects stmt to be prepared from SqliteAuditInsertSql; it only binds, and running the statement
// is left to the caller.
int BindSqliteAudit(sqlite3_stmt* stmt, const programs::AuditEntry& e) {
    sqlite::Statement lent(sqlite::Statement::Lent{}, stmt);
    return sqlite::BindEntry(lent, e);
}

// Begins no transaction, so within one open on db the row is committed or rolled back with the
// caller's other changes. A finished insert is reported as SQLITE_OK, not SQLITE_DONE.
int AppendSqliteAudit(sqlite3* db, const programs::AuditEntry& e) {
    sqlite::Statement ins(db, std::string(SqliteAuditInsertSql()));
    if (int rc = sqlite::BindEntry(ins, e); rc != SQLITE_OK) return rc;
    return ins.Run() == SQLITE_DONE ? SQLITE_OK : ins.rc();
}

std::unique_ptr<programs::Audit> OpenSqliteAudit(const std::string& path, int busyTimeoutMs,
                                                 std::string& error) {
    auto db = std::make_unique<sqlite::Connection>();
    // Without SQLITE_OPEN_CREATE a missing file is an error rather than a new empty database.
    int rc = db->Open(path, SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) sqlite3_busy_timeout(*db, busyTimeoutMs);
    if (rc == SQLITE_OK && sqlite::HasAuditTable(*db))
        return std::make_unique<sqlite::SqliteAudit>(std::move(db), path);
    error = path + ": " + (rc != SQLITE_OK ? db->Reason(rc) : programs::kNoAuditTable);
    return nullptr;
}

}  // namespace stores
