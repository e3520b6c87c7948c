// The audit trail of the PostgreSQL backend: rows inserted by the serving
// role in each change's transaction, read by anyone who may serve, removed
// only by the role that owns the table (audit prune).
#include "stores/postgres/audit.h"

#include "stores/postgres/columns.h"
#include "stores/postgres/connection.h"
#include "stores/postgres/postgres.h"
#include "stores/postgres/result.h"

#include <cstdio>
#include <optional>

namespace stores {

const char* const kPostgresAuditTable[2] = {
    "CREATE TABLE audit ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " at timestamptz NOT NULL,"
    " userid text NOT NULL,"
    " peer text NOT NULL,"
    " program text NOT NULL,"
    " code text NOT NULL,"
    " account_no text NOT NULL,"
    " surname text NOT NULL,"
    " first_name_before text, address1_before text, address2_before text, address3_before text,"
    " balance_before integer,"
    " first_name_after text, address1_after text, address2_after text, address3_after text,"
    " balance_after integer)",
    "CREATE INDEX audit_at ON audit (at)",
};

// The function's own names are qualified, so that no function another role
// makes can stand in for the clock.
const char* const kPostgresAuditClock[3] = {
    "ALTER TABLE audit ALTER COLUMN at SET DEFAULT pg_catalog.clock_timestamp()",
    "CREATE OR REPLACE FUNCTION audit_at_database_clock() RETURNS trigger LANGUAGE plpgsql AS"
    " $$BEGIN NEW.at := pg_catalog.clock_timestamp(); RETURN NEW; END$$",
    "CREATE TRIGGER audit_at_database_clock BEFORE INSERT ON audit"
    " FOR EACH ROW EXECUTE FUNCTION audit_at_database_clock()",
};

namespace pg {
namespace {

using programs::AuditEntry;
using programs::AuditFilter;
using programs::Customer;

// The row's columns after its moment: who changed which record, then its
// fields before and after.
std::string Columns() {
    return "userid, peer, program, code, account_no, surname, " + FieldColumns("_before") + ", " +
           FieldColumns("_after");
}
constexpr int kBefore = 7;  // the first column of the fields before, after the moment

AuditEntry Entry(const Result& r, int row) {
    AuditEntry e;
    e.atMicros = r.Int64(row, 0);
    e.userid = r.Text(row, 1);
    e.peer = r.Text(row, 2);
    e.program = r.Text(row, 3);
    e.code = r.Text(row, 4)[0];
    e.accountNo = r.Text(row, 5);
    e.surname = r.Text(row, 6);
    e.before = ReadOptionalFields(r, row, kBefore);
    e.after = ReadOptionalFields(r, row, kBefore + kFieldCount);
    return e;
}

// A moment given in microseconds since 1970, as the server's timestamptz.
const char kMoment[] = "'epoch'::timestamptz + $%d::bigint * interval '1 microsecond'";

std::string Moment(int index) {
    char text[96];
    std::snprintf(text, sizeof text, kMoment, index);
    return text;
}

std::string Where(const AuditFilter& f, Params& p) {
    std::string where = " WHERE true";
    auto add = [&](const std::string& condition, const std::string& value) {
        p.Add(value);
        where += " AND " + condition + std::to_string(p.Count());
    };
    if (f.sinceMicros)
        p.Add(std::to_string(*f.sinceMicros)), where += " AND at >= " + Moment(p.Count());
    if (f.untilMicros)
        p.Add(std::to_string(*f.untilMicros)), where += " AND at < " + Moment(p.Count());
    if (!f.program.empty()) add("program = $", f.program);
    if (!f.accountNo.empty()) add("account_no = $", f.accountNo);
    if (!f.userid.empty()) add("userid = $", f.userid);
    return where;
}

class PgAudit final : public programs::Audit {
public:
    PgAudit(PGconn* db, std::string where) : db_(db), where_(std::move(where)) {}
    ~PgAudit() override { PQfinish(db_); }

    bool List(const AuditFilter& filter, const std::function<void(const AuditEntry&)>& each,
              std::string& error) override {
        Params p;
        std::string sql = "SELECT (extract(epoch FROM at) * 1000000)::bigint, " + Columns() +
                          " FROM audit" + Where(filter, p) + " ORDER BY at, id";
        Result r = Exec(db_, sql, p);
        bool ok = PQresultStatus(r.Get()) == PGRES_TUPLES_OK;
        for (int row = 0; ok && row < r.Rows(); ++row) each(Entry(r, row));
        if (!ok) error = where_ + ": " + r.Message();
        return ok;
    }

    // Only the role that owns the table may delete from it; the serving
    // role is told so.
    bool Prune(int64_t beforeMicros, int64_t& removed, std::string& error) override {
        Result r =
            Exec(db_, "DELETE FROM audit WHERE at < " + Moment(1), {std::to_string(beforeMicros)});
        bool ok = PQresultStatus(r.Get()) == PGRES_COMMAND_OK;
        if (ok) removed = r.Changed();
        if (!ok && r.State() == "42501")
            error = where_ + ": this role may not remove audit rows; run audit prune as the role "
                             "that owns the tables";
        else if (!ok)
            error = where_ + ": " + r.Message();
        return ok;
    }

private:
    PGconn* db_;
    std::string where_;
};

}  // namespace
}  // namespace pg

const char* InsertPostgresAudit(const programs::AuditEntry& e, pg::Params& p) {
    p.Add(e.userid).Add(e.peer).Add(e.program).Add(std::string(1, e.code));
    p.Add(e.accountNo).Add(e.surname);
    pg::AddFields(p, e.before);
    pg::AddFields(p, e.after);
    // The time is the database's own (kPostgresAuditClock).
    static const std::string sql =
        "INSERT INTO audit (" + pg::Columns() + ") VALUES (" + pg::Placeholders(1, p.Count()) + ")";
    return sql.c_str();
}

std::unique_ptr<programs::Audit> OpenPostgresAudit(const std::string& uri, int busyTimeoutMs,
                                                   std::string& error) {
    std::string where;
    PGconn* db = pg::ConnectChecked(uri, busyTimeoutMs, where, error);
    if (!db) return error = where + ": " + error, nullptr;
    pg::Result r = pg::Exec(db, "SELECT to_regclass('audit') IS NOT NULL");
    bool has = PQresultStatus(r.Get()) == PGRES_TUPLES_OK && r.Text(0, 0) == "t";
    if (has) return std::make_unique<pg::PgAudit>(db, where);
    error = where + ": " + programs::kNoAuditTable;
    PQfinish(db);
    return nullptr;
}

}  // namespace stores
