// The audit trail of the PostgreSQL backend: rows inserted by the serving
// role in each change's transaction, read by anyone who may serve, removed
// only by the role that owns the table (audit prune).
#include "programs/pgaudit.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace programs {

// Maps audit entries to rows of the audit table and back. InsertPostgresAudit writes on a
// connection the caller lends, so its row commits or rolls back with the change it records.
// Listing and pruning run on a connection of their own, which OpenPostgresAudit opens and hands to
// PgAudit once the table is found. Both directions rely on the column order of kColumns: the
// insert adds its parameters in that order, and Entry reads results by position.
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

namespace {

// The time column is left out because the insert takes it from the server's clock and List selects
// it converted to microseconds. That puts the time at result column 0, userid at 1, the fields
// before at 7 to 11 and those after at 12 to 16.
const char kColumns[] =
    "userid, peer, program, code, account_no, surname,"
    " first_name_before, address1_before, address2_before, address3_before, balance_before,"
    " first_name_after, address1_after, address2_after, address3_after, balance_after";

// Text parameters, a missing one sent as NULL; never spliced into the SQL.
struct Params {
    std::vector<std::optional<std::string>> values;
    void Add(const std::string& v) { values.emplace_back(v); }
    // A missing customer still takes five places, so an insert has 6 + 5 + 5 = 16 parameters
    // whether or not either side is present.
    void Fields(const std::optional<Customer>& c) {
        if (!c) {
            for (int i = 0; i < 5; ++i) values.emplace_back(std::nullopt);
            return;
        }
        Add(c->firstName);
        for (const std::string& line : c->address) Add(line);
        Add(std::to_string(c->balance));
    }
    PGresult* Exec(PGconn* db, const std::string& sql) const {
        // The pointers borrow from values, which must stay unchanged until the call returns; a
        // null pointer is sent as SQL NULL.
        std::vector<const char*> p;
        for (const auto& v : values) p.push_back(v ? v->c_str() : nullptr);
        return PQexecParams(db, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(), nullptr,
                            nullptr, 0);
    }
};

std::optional<Customer> Fields(PGresult* r, int row, int first) {
    // The balance decides whether this side exists: Params::Fields writes a number for a present
    // customer and NULL for a missing one.
    if (PQgetisnull(r, row, first + 4)) return std::nullopt;
    Customer c;
    c.firstName = PQgetvalue(r, row, first);
    for (int i = 0; i < 3; ++i) c.address[i] = PQgetvalue(r, row, first + 1 + i);
    c.balance = std::atoi(PQgetvalue(r, row, first + 4));
    return c;
}

AuditEntry Entry(PGresult* r, int row) {
    AuditEntry e;
    e.atMicros = std::strtoll(PQgetvalue(r, row, 0), nullptr, 10);
    e.userid = PQgetvalue(r, row, 1);
    e.peer = PQgetvalue(r, row, 2);
    e.program = PQgetvalue(r, row, 3);
    e.code = PQgetvalue(r, row, 4)[0];
    e.accountNo = PQgetvalue(r, row, 5);
    e.surname = PQgetvalue(r, row, 6);
    e.before = Fields(r, row, 7);
    e.after = Fields(r, row, 12);
    return e;
}

// A moment given in microseconds since 1970, as the server's timestamptz.
const char kMoment[] = "'epoch'::timestamptz + $%d::bigint * interval '1 microsecond'";

// Index is the 1-based parameter number, so Moment(2) refers to $2::bigint.
std::string Moment(int index) {
    char text[96];
    std::snprintf(text, sizeof text, kMoment, index);
    return text;
}

// Each value is added before its condition is written, so the size of p is that value's parameter
// number. With only sinceMicros and userid set, the time becomes $1 and the text ends in "userid =
// $2". Unset filters add nothing, and "true" lets every condition start with AND.
std::string Where(const AuditFilter& f, Params& p) {
    std::string where = " WHERE true";
    auto add = [&](const std::string& condition, const std::string& value) {
        p.Add(value);
        where += " AND " + condition + std::to_string(p.values.size());
    };
    // The range is half-open: a row exactly at sinceMicros is included, one exactly at untilMicros
    // is not.
    if (f.sinceMicros)
        p.Add(std::to_string(*f.sinceMicros)), where += " AND at >= " + Moment(p.values.size());
    if (f.untilMicros)
        p.Add(std::to_string(*f.untilMicros)), where += " AND at < " + Moment(p.values.size());
    if (!f.program.empty()) add("program = $", f.program);
    if (!f.accountNo.empty()) add("account_no = $", f.accountNo);
    if (!f.userid.empty()) add("userid = $", f.userid);
    return where;
}

class PgAudit final : public Audit {
public:
    PgAudit(PGconn* db, std::string where) : db_(db), where_(std::move(where)) {}
    ~PgAudit() override { PQfinish(db_); }

    bool List(const AuditFilter& filter, const std::function<void(const AuditEntry&)>& each,
              std::string& error) override {
        Params p;
        // Where fills p while the text is built, so this must come before Exec. Rows with the same
        // time are ordered by id.
        std::string sql = std::string("SELECT (extract(epoch FROM at) * 1000000)::bigint, ") +
                          kColumns + " FROM audit" + Where(filter, p) + " ORDER BY at, id";
        PGresult* r = p.Exec(db_, sql);
        bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        for (int row = 0; ok && row < PQntuples(r); ++row) each(Entry(r, row));
        if (!ok) error = where_ + ": " + PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        PQclear(r);
        return ok;
    }

    // Only the role that owns the table may delete from it; the serving
    // role is told so.
    bool Prune(int64_t beforeMicros, int64_t& removed, std::string& error) override {
        Params p;
        p.Add(std::to_string(beforeMicros));
        PGresult* r = p.Exec(db_, "DELETE FROM audit WHERE at < " + Moment(1));
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (ok) removed = std::strtoll(PQcmdTuples(r), nullptr, 10);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        // 42501 is PostgreSQL's SQLSTATE for insufficient privilege.
        if (!ok && state && std::string(state) == "42501")
            error = where_ + ": this role may not remove audit rows; run audit prune as the role "
                             "that owns the tables";
        else if (!ok)
            error = where_ + ": " + PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        // Cleared only now because state points into the result.
        PQclear(r);
        return ok;
    }

private:
    PGconn* db_;
    std::string where_;
};

}  // namespace

// The entry's atMicros is not used. The server's clock_timestamp() supplies the time, and unlike
// now() it does not stay at the start of the transaction.
PGresult* InsertPostgresAudit(PGconn* db, const AuditEntry& e) {
    Params p;
    p.Add(e.userid);
    p.Add(e.peer);
    p.Add(e.program);
    p.Add(std::string(1, e.code));
    p.Add(e.accountNo);
    p.Add(e.surname);
    p.Fields(e.before);
    p.Fields(e.after);
    std::string values = "clock_timestamp()";
    // Parameters count from $1, giving "clock_timestamp(), $1, ..., $16".
    for (size_t i = 1; i <= p.values.size(); ++i) values += ", $" + std::to_string(i);
    return p.Exec(db,
                  std::string("INSERT INTO audit (at, ") + kColumns + ") VALUES (" + values + ")");
}

std::unique_ptr<Audit> OpenPostgresAudit(const std::string& uri, int busyTimeoutMs,
                                         std::string& error) {
    std::string where;
    PGconn* db = ConnectPostgres(uri, busyTimeoutMs, where, error);
    if (!db) return error = where + ": " + error, nullptr;
    // to_regclass gives NULL for an unknown table instead of raising an error.
    PGresult* r = PQexec(db, "SELECT to_regclass('audit') IS NOT NULL");
    bool has = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "t";
    PQclear(r);
    // PgAudit takes over the connection and closes it in its destructor; the path below closes it
    // here.
    if (has) return std::make_unique<PgAudit>(db, where);
    error = where + ": " + kNoAuditTable;
    PQfinish(db);
    return nullptr;
}

}  // namespace programs
