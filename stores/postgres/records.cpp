// The record operations of the PostgreSQL backend: the same tables as the
// SQLite one (customers keyed by store and account number, the surname
// unique per store, a counter of account numbers per store), each request
// one transaction that returns only after its COMMIT. Several record
// servers may share the database: account numbers come from the counter
// row, locked by the transaction that inserts the customer, and the surname
// rule is kept by the unique index.
#include "stores/postgres/audit.h"
#include "stores/postgres/columns.h"
#include "stores/postgres/postgres.h"
#include "stores/postgres/runner.h"
#include "commarea/commarea.h"

#include <algorithm>
#include <cstdio>

namespace stores::pg {
namespace {

using programs::AuditEntry;
using programs::Caller;
using programs::Customer;

constexpr int kLastAccountNo = 99999;

// The statements of the records, written once from the columns.
const char* InsertSql() {
    static const std::string sql = "INSERT INTO customer (" + std::string(kKeyColumns) + ", " +
                                   FieldColumns() + ") VALUES (" +
                                   Placeholders(1, kKeyCount + kFieldCount) + ")";
    return sql.c_str();
}

const char* ReadSql() {
    static const std::string sql = "SELECT account_no, surname, " + FieldColumns() +
                                   " FROM customer WHERE store = $1 AND surname = $2";
    return sql.c_str();
}

// The row locked and its fields read, for the audit row's fields before.
const char* LockSql() {
    static const std::string sql =
        "SELECT " + FieldColumns() +
        " FROM customer WHERE store = $1 AND account_no = $2 AND surname = $3 FOR UPDATE";
    return sql.c_str();
}

const char* UpdateSql() {
    static const std::string sql = "UPDATE customer SET " + FieldAssignments(1) +
                                   " WHERE store = $" + std::to_string(kFieldCount + 1) +
                                   " AND account_no = $" + std::to_string(kFieldCount + 2) +
                                   " AND surname = $" + std::to_string(kFieldCount + 3);
    return sql.c_str();
}

const char* DeleteSql() {
    static const std::string sql =
        "DELETE FROM customer WHERE store = $1 AND account_no = $2 AND surname = $3 RETURNING " +
        FieldColumns();
    return sql.c_str();
}

std::string FormatAccountNo(int n) {
    char sz[12];
    std::snprintf(sz, sizeof sz, "%05d", n);
    return sz;
}

class PgStore final : public programs::Store {
public:
    explicit PgStore(std::shared_ptr<Runner> runner) : runner_(std::move(runner)) {}

    // The number is taken in the exchange that opens the change; the
    // customer and its audit row go with the COMMIT.
    StoreResult Create(const std::string& store, Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->PerformChange(bounds, [&](Txn& t) {
            if (StoreResult r = NextNumber(t, store, c); r != StoreResult::Ok) return r;
            Params customer;
            customer.Add(store).Add(c.accountNo).Add(c.surname);
            AddFields(customer, c);
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_CREATE, c.accountNo, c.surname);
            entry.after = c;
            Params audit;
            const char* auditSql = InsertPostgresAudit(entry, audit);
            StoreResult r = t.Commit({{InsertSql(), customer}, {auditSql, audit}});
            if (r == StoreResult::Failed && t.State() == "23505" &&
                t.Constraint() == "customer_surname")
                return StoreResult::Duplicate;
            return r;
        });
    }

    // A read is its one statement (after the admission's lookup, sent with
    // it), which waits for no row lock; the connection's own lock time-out
    // bounds what else it could wait for. A row read for a caller who is
    // not admitted is dropped unseen.
    StoreResult Read(const std::string& store, const std::string& surname, Customer& out,
                     const Bounds& bounds) override {
        return runner_->Perform(nullptr, [&](Txn& t) {
            const char* sql = ReadSql();
            const Admission* admission = bounds.admission;
            std::vector<Result> results;
            if (admission)
                results = t.Together({HashLookup(*admission), {sql, {store, surname}}});
            else
                results = t.Together({{sql, {store, surname}}});
            if (!RunAll(t, results)) return StoreResult::Failed;
            if (admission && !Admitted(*admission, results.front()))
                return StoreResult::NotAdmitted;
            const Result& sel = results.back();
            if (sel.Rows() == 0) return StoreResult::NotFound;
            out.accountNo = sel.Text(0, 0);
            out.surname = sel.Text(0, 1);
            ReadFields(sel, 0, 2, out);
            return StoreResult::Ok;
        });
    }

    // The row is locked and read in the exchange that opens the change, for
    // the audit row's fields before and the expected balance; the update and
    // its audit row go with the COMMIT.
    StoreResult Update(const std::string& store, const Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->PerformChange(bounds, [&](Txn& t) {
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_UPDATE, c.accountNo, c.surname);
            std::vector<Result> old = t.Together({{LockSql(), {store, c.accountNo, c.surname}}});
            if (old.empty()) return StoreResult::Failed;
            if (StoreResult r = Before(t, old[0], entry); r != StoreResult::Ok) return r;
            // The row stays locked until the COMMIT, so the balance read is
            // the one the update replaces: a record that holds another than
            // the expected one is left as it is.
            const std::optional<int>& expected = bounds.expectedBalance;
            if (expected && entry.before->balance != *expected) return StoreResult::Conflict;
            Params p;
            AddFields(p, c);
            p.Add(store).Add(c.accountNo).Add(c.surname);
            entry.after = c;
            Params audit;
            const char* auditSql = InsertPostgresAudit(entry, audit);
            return t.Commit({{UpdateSql(), p}, {auditSql, audit}});
        });
    }

    // The record is deleted in the exchange that opens the change; its
    // number's release and its audit row go with the COMMIT.
    StoreResult Delete(const std::string& store, const std::string& accountNo,
                       const std::string& surname, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->PerformChange(bounds, [&](Txn& t) {
            AuditEntry entry = NewAuditEntry(caller, store, COMM_REQ_DELETE, accountNo, surname);
            std::vector<Result> del = t.Together({{DeleteSql(), {store, accountNo, surname}}});
            if (del.empty()) return StoreResult::Failed;
            if (StoreResult r = Before(t, del[0], entry); r != StoreResult::Ok) return r;
            std::vector<Statement> last = Release(store, accountNo);
            Params audit;
            const char* auditSql = InsertPostgresAudit(entry, audit);
            last.push_back({auditSql, audit});
            return t.Commit(last);
        });
    }

    StoreResult Check() override {
        return runner_->Perform(nullptr, [](Txn& t) {
            std::vector<Result> check = t.Together(
                {{"SELECT version, pg_is_in_recovery() FROM schema_version LIMIT 1", {}}});
            if (!RunAll(t, check)) return StoreResult::Failed;
            const Result& sel = check[0];
            // A standby answers reads but takes no change: not fit to serve.
            if (sel.Rows() == 1 && sel.Text(0, 1) == "t") {
                t.Standby();
                return StoreResult::Failed;
            }
            return StoreResult::Ok;
        });
    }

    bool AdmitsWithin() const override { return true; }

    int ForgetRequests(std::chrono::system_clock::time_point before, int batch) override {
        double seconds = std::chrono::duration<double>(before.time_since_epoch()).count();
        long long forgotten = -1;
        programs::Bounds always;
        StoreResult r = runner_->Perform(&always, [&](Txn& t) {
            std::vector<Result> del =
                t.Together({{"DELETE FROM request_memory WHERE id IN (SELECT id FROM request_memory"
                             " WHERE at < to_timestamp($1::double precision) ORDER BY at LIMIT $2)",
                             {std::to_string(seconds), std::to_string(batch)}}});
            if (!RunAll(t, del)) return StoreResult::Failed;
            forgotten = del[0].Changed();
            return StoreResult::Ok;
        });
        return r == StoreResult::Ok ? static_cast<int>(forgotten) : -1;
    }

private:
    // The record's fields as the change found them, from the row r returned.
    static StoreResult Before(Txn& t, Result& r, AuditEntry& entry) {
        if (!t.Run(r)) return StoreResult::Failed;
        if (r.Rows() == 0) return StoreResult::NotFound;
        Customer& c = entry.before.emplace();
        c.accountNo = entry.accountNo;
        c.surname = entry.surname;
        ReadFields(r, 0, 0, c);
        return StoreResult::Ok;
    }

    // The store's next account number, from its counter row, which is
    // locked from here to the COMMIT, so concurrent creates take their
    // numbers one after another; a create that fails (the surname is
    // taken) rolls its number back with it.
    static StoreResult NextNumber(Txn& t, const std::string& store, Customer& c) {
        std::vector<Result> next =
            t.Together({{"INSERT INTO account_counter AS c (store, last) VALUES ($1, 1)"
                         " ON CONFLICT (store) DO UPDATE SET last = least(c.last + 1, $2)"
                         " RETURNING last",
                         {store, std::to_string(kLastAccountNo + 1)}}});
        if (next.empty() || !t.Run(next[0])) return StoreResult::Failed;
        int number = next[0].Int(0, 0);
        if (number > kLastAccountNo)
            if (StoreResult r = HighestFree(t, store, number); r != StoreResult::Ok) return r;
        c.accountNo = FormatAccountNo(number);
        return StoreResult::Ok;
    }

    // The highest free number, from the store's list of them: the list is
    // made, with its mark (n 0), by the first create that needs it, from
    // every number no record holds, and kept by the deletes from then on
    // (the counter row, locked by this transaction, keeps a delete from
    // slipping in between). A listed number a record holds all the same
    // (put there by other means than this store) is passed over and dropped.
    static StoreResult HighestFree(Txn& t, const std::string& store, int& number) {
        int found = -1;
        if (StoreResult r = HighestListed(t, store, found); r != StoreResult::Ok) return r;
        if (found < 0) {
            Result make =
                Exec(t.db(),
                     "INSERT INTO free_account SELECT $1, n FROM generate_series(0, $2::integer)"
                     " AS n WHERE n = 0 OR NOT EXISTS (SELECT 1 FROM customer"
                     " WHERE store = $1 AND account_no = to_char(n, 'FM00000'))"
                     " ON CONFLICT DO NOTHING",
                     {store, std::to_string(kLastAccountNo)});
            if (!t.Run(make)) return StoreResult::Failed;
            if (StoreResult r = HighestListed(t, store, found); r != StoreResult::Ok) return r;
        }
        Result drop = Exec(t.db(), "DELETE FROM free_account WHERE store = $1 AND n >= $2",
                           {store, std::to_string(std::max(found, 1))});
        if (!t.Run(drop)) return StoreResult::Failed;
        if (found < 1) return StoreResult::Full;
        number = found;
        return StoreResult::Ok;
    }

    // The highest listed number no record holds, 0 for none, -1 when the
    // store has no list.
    static StoreResult HighestListed(Txn& t, const std::string& store, int& found) {
        Result sel = Exec(t.db(),
                          "SELECT n FROM free_account AS f WHERE store = $1 AND (n = 0 OR NOT"
                          " EXISTS (SELECT 1 FROM customer WHERE store = $1"
                          " AND account_no = to_char(f.n, 'FM00000'))) ORDER BY n DESC LIMIT 1",
                          {store});
        if (!t.Run(sel)) return StoreResult::Failed;
        found = sel.Rows() == 1 ? sel.Int(0, 0) : -1;
        return StoreResult::Ok;
    }

    // A deleted record's number goes on the store's list of free ones, once
    // there is one: the statements that put it there. The counter row is
    // locked first, so that a create making the list waits for this delete,
    // or this delete for the list.
    static std::vector<Statement> Release(const std::string& store, const std::string& accountNo) {
        int n = AccountNumber(accountNo);
        if (n == 0) return {};
        return {{"SELECT 1 FROM account_counter WHERE store = $1 FOR SHARE", {store}},
                {"INSERT INTO free_account SELECT $1, $2::integer WHERE EXISTS"
                 " (SELECT 1 FROM free_account WHERE store = $1 AND n = 0)"
                 " ON CONFLICT DO NOTHING",
                 {store, std::to_string(n)}}};
    }

    std::shared_ptr<Runner> runner_;
};

}  // namespace

std::unique_ptr<programs::Store> MakeStore(std::shared_ptr<Runner> runner) {
    return std::make_unique<PgStore>(std::move(runner));
}

}  // namespace stores::pg
