// The audit table of the SQLite backend. Rows are only ever inserted by
// the serving side: triggers refuse every UPDATE and DELETE, and Prune lifts
// the one on DELETE only inside its own transaction.
#include "programs/sqliteaudit.h"

#include <sqlite3.h>

#include <vector>

namespace programs {
namespace {

// The before and after columns may be NULL because an entry can lack either side. AUTOINCREMENT
// keeps ids from being used again after a prune, so id still gives the order of insertion among
// rows with equal times. The index serves the time ranges of List and Prune.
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

// Kept apart from the table's text because Prune must run it alone to put the trigger back.
const char kNoDeleteTrigger[] =
    "CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit"
    " BEGIN SELECT RAISE(ABORT, 'audit rows go only by velmsrv audit prune'); END;";

// ColumnEntry reads these by position: 0 to 6 are the time and the texts, 7 to 11 the fields
// before, 12 to 16 the fields after. A change of order here must be made there too.
const char kColumns[] =
    "at_us, userid, peer, program, code, account_no, surname,"
    " first_name_before, address1_before, address2_before, address3_before, balance_before,"
    " first_name_after, address1_after, address2_after, address3_after, balance_after";

// A prepared statement that is finalized when it goes out of scope; text is
// bound, never spliced in.
class Stmt {
public:
    // A failed prepare is kept in rc_, and Text, Int and Step then do nothing but hold on to it. A
    // caller can therefore bind without checks and look at the result of Step alone.
    Stmt(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    int rc() const { return rc_; }
    void Text(const std::string& text) {
        // SQLite numbers parameters from 1, so index_ is raised before use and values must be
        // bound in the order of their question marks. SQLITE_TRANSIENT makes SQLite take its own
        // copy, so text need not outlive the call.
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                                    SQLITE_TRANSIENT);
    }
    void Int(int64_t value) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, ++index_, value);
    }
    // Once a step has given SQLITE_DONE or an error, further calls return that code again instead
    // of running the statement anew.
    int Step() { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW ? (rc_ = sqlite3_step(stmt_)) : rc_; }
    std::string ColumnText(int i) const {
        const unsigned char* p = sqlite3_column_text(stmt_, i);
        // A NULL column comes back as a null pointer, from which a std::string must not be built.
        return p ? reinterpret_cast<const char*>(p) : "";
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    int index_ = 0;
};

int BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

// First name, address and balance from index on; NULLs when c is none.
int BindFields(sqlite3_stmt* stmt, int index, const std::optional<Customer>& c) {
    int rc = SQLITE_OK;
    // Takes five parameters in either case, so the caller's numbering does not shift: from index
    // 8, numbers 8 to 12 are bound.
    for (int i = 0; i < 5 && !c && rc == SQLITE_OK; ++i) rc = sqlite3_bind_null(stmt, index + i);
    if (!c) return rc;
    rc = BindText(stmt, index, c->firstName);
    for (int i = 0; i < 3 && rc == SQLITE_OK; ++i)
        rc = BindText(stmt, index + 1 + i, c->address[i]);
    return rc == SQLITE_OK ? sqlite3_bind_int(stmt, index + 4, c->balance) : rc;
}

std::optional<Customer> ColumnFields(const Stmt& stmt, int first) {
    // BindFields writes all five columns or none, so the balance alone tells whether this side
    // exists. An empty text could not, as a customer may have an empty address line.
    if (sqlite3_column_type(stmt.get(), first + 4) == SQLITE_NULL) return std::nullopt;
    Customer c;
    c.firstName = stmt.ColumnText(first);
    for (int i = 0; i < 3; ++i) c.address[i] = stmt.ColumnText(first + 1 + i);
    c.balance = sqlite3_column_int(stmt.get(), first + 4);
    return c;
}

AuditEntry ColumnEntry(const Stmt& stmt) {
    AuditEntry e;
    e.atMicros = sqlite3_column_int64(stmt.get(), 0);
    e.userid = stmt.ColumnText(1);
    e.peer = stmt.ColumnText(2);
    e.program = stmt.ColumnText(3);
    std::string code = stmt.ColumnText(4);
    // The code is stored as a text of one character; an empty text reads back as 0.
    e.code = code.empty() ? 0 : code[0];
    e.accountNo = stmt.ColumnText(5);
    e.surname = stmt.ColumnText(6);
    e.before = ColumnFields(stmt, 7);
    e.after = ColumnFields(stmt, 12);
    return e;
}

// The WHERE clause of filter with its values in order.
std::string Where(const AuditFilter& f, std::vector<std::string>& texts,
                  std::vector<int64_t>& times) {
    // The constant condition lets each later one start with AND, whether or not others precede it.
    std::string where = " WHERE 1";
    // The start is included and the end is not: since 100 and until 200 match 100 to 199, so
    // adjoining ranges share no row. Time conditions must stay ahead of the text ones, because
    // List binds all times first.
    if (f.sinceMicros) where += " AND at_us >= ?", times.push_back(*f.sinceMicros);
    if (f.untilMicros) where += " AND at_us < ?", times.push_back(*f.untilMicros);
    if (!f.program.empty()) where += " AND program = ?", texts.push_back(f.program);
    if (!f.accountNo.empty()) where += " AND account_no = ?", texts.push_back(f.accountNo);
    if (!f.userid.empty()) where += " AND userid = ?", texts.push_back(f.userid);
    return where;
}

class SqliteAudit final : public Audit {
public:
    SqliteAudit(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    // The connection belongs to this object from construction on.
    ~SqliteAudit() override { sqlite3_close(db_); }

    bool List(const AuditFilter& filter, const std::function<void(const AuditEntry&)>& each,
              std::string& error) override {
        std::vector<std::string> texts;
        std::vector<int64_t> times;
        std::string sql = std::string("SELECT ") + kColumns + " FROM audit" +
                          Where(filter, texts, times) + " ORDER BY at_us, id";
        Stmt stmt(db_, sql);
        for (int64_t t : times) stmt.Int(t);
        for (const std::string& t : texts) stmt.Text(t);
        int rc = stmt.Step();
        // Rows are handed over as they are read, so each may already have been called for some
        // entries when List returns false.
        for (; rc == SQLITE_ROW; rc = stmt.Step()) each(ColumnEntry(stmt));
        return rc == SQLITE_DONE || Fail(error);
    }

    bool Prune(int64_t beforeMicros, int64_t& removed, std::string& error) override {
        // IMMEDIATE takes the write lock at once, so any wait for another writer happens here,
        // before the trigger is touched.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return Fail(error);
        // Prepared while the trigger still exists. Dropping it changes the schema, and
        // sqlite3_step then compiles the statement again by itself, keeping the bound time.
        Stmt del(db_, "DELETE FROM audit WHERE at_us < ?");
        del.Int(beforeMicros);
        bool ok = sqlite3_exec(db_, "DROP TRIGGER audit_no_delete", nullptr, nullptr, nullptr) ==
                      SQLITE_OK &&
                  del.Step() == SQLITE_DONE;
        removed = ok ? sqlite3_changes64(db_) : 0;
        // The trigger returns in the same transaction that dropped it, so no other connection sees
        // the table without it. The count in removed holds only if this commit succeeds.
        ok = ok && sqlite3_exec(db_, kNoDeleteTrigger, nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (ok) return true;
        // The message is fetched before the rollback, which would replace it. The rollback brings
        // back both the rows and the trigger.
        Fail(error);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    bool Fail(std::string& error) {
        error = path_ + ": " + sqlite3_errmsg(db_);
        return false;
    }

    sqlite3* db_;
    std::string path_;
};

bool HasAuditTable(sqlite3* db) {
    Stmt stmt(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'audit'");
    return stmt.Step() == SQLITE_ROW;
}

}  // namespace

// The table must exist before a trigger can be made on it. No transaction is opened here, so a
// caller that needs both or neither must hold one.
int CreateSqliteAuditTable(sqlite3* db) {
    int rc = sqlite3_exec(db, kAuditTable, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? sqlite3_exec(db, kNoDeleteTrigger, nullptr, nullptr, nullptr) : rc;
}

const char kSqliteAuditInsert[] =
    "INSERT INTO audit (at_us, userid, peer, program, code, account_no, surname,"
    " first_name_before, address1_before, address2_before, address3_before, balance_before,"
    " first_name_after, address1_after, address2_after, address3_after, balance_after)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Parameter 1 is the time, 2 to 7 the texts, 8 to 12 the fields before and 13 to 17 those after,
// matching kSqliteAuditInsert. The id is left for SQLite to assign.
int BindSqliteAudit(sqlite3_stmt* stmt, const AuditEntry& e) {
    int rc = sqlite3_bind_int64(stmt, 1, e.atMicros);
    const std::string texts[] = {e.userid,    e.peer,   e.program, std::string(1, e.code),
                                 e.accountNo, e.surname};
    for (int i = 0; i < 6 && rc == SQLITE_OK; ++i) rc = BindText(stmt, 2 + i, texts[i]);
    if (rc == SQLITE_OK) rc = BindFields(stmt, 8, e.before);
    return rc == SQLITE_OK ? BindFields(stmt, 13, e.after) : rc;
}

// Runs on the caller's connection and so becomes part of any transaction open there. An insert
// ends with SQLITE_DONE, which is turned into SQLITE_OK for the caller.
int AppendSqliteAudit(sqlite3* db, const AuditEntry& e) {
    Stmt ins(db, kSqliteAuditInsert);
    int rc = ins.rc() == SQLITE_OK ? BindSqliteAudit(ins.get(), e) : ins.rc();
    if (rc == SQLITE_OK) rc = sqlite3_step(ins.get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::unique_ptr<Audit> OpenSqliteAudit(const std::string& path, int busyTimeoutMs,
                                       std::string& error) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path is an error and does not leave a new, empty database
    // behind.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db, busyTimeoutMs);
    if (rc == SQLITE_OK && HasAuditTable(db)) return std::make_unique<SqliteAudit>(db, path);
    // A failed open usually still yields a handle, which holds the message and must be closed; db
    // is null when SQLite could not allocate one. The text is built before the close because it
    // comes from the handle.
    error = path + ": " +
            (rc != SQLITE_OK ? (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) : kNoAuditTable);
    sqlite3_close(db);
    return nullptr;
}

}  // namespace programs
