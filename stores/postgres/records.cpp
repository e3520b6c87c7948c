// The record operations of the PostgreSQL backend: the same tables as the
// SQLite one (customers keyed by store and account number, the surname
// unique per store, a counter of account numbers per store), each request
// one transaction that returns only after its COMMIT. Several record
// servers may share the database: account numbers come from the counter
// row, locked by the transaction that inserts the customer, and the surname
// rule is kept by the unique index.
#include "stores/postgres/audit.h"
#include "stores/postgres/postgres.h"
#include "stores/postgres/runner.h"
#include "commarea/commarea.h"

#include <cstdio>

namespace stores::pg {
namespace {

using programs::AuditEntry;
using programs::Caller;
using programs::Customer;

constexpr int kLastAccountNo = 99999;

std::string FormatAccountNo(int n) {
    char sz[12];
    std::snprintf(sz, sizeof sz, "%05d", n);
    return sz;
}

class PgStore final : public programs::Store {
public:
    explicit PgStore(std::shared_ptr<Runner> runner) : runner_(std::move(runner)) {}

    StoreResult Create(const std::string& store, Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->Perform(&bounds, [&](Txn& t) {
            if (StoreResult r = InsertCustomer(t, store, c); r != StoreResult::Ok) return r;
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_CREATE, c.accountNo, c.surname);
            entry.after = c;
            return Audited(t, entry);
        });
    }

    // A read is its one statement (after the admission's lookup, sent with
    // it), which waits for no row lock; the connection's own lock time-out
    // bounds what else it could wait for. A row read for a caller who is
    // not admitted is dropped unseen.
    StoreResult Read(const std::string& store, const std::string& surname, Customer& out,
                     const Bounds& bounds) override {
        return runner_->Perform(nullptr, [&](Txn& t) {
            const char* sql =
                "SELECT account_no, surname, first_name, address1, address2, address3,"
                " balance FROM customer WHERE store = $1 AND surname = $2";
            const Admission* admission = bounds.admission;
            std::vector<Result> results;
            if (admission)
                results = ExecTogether(t, {HashLookup(*admission), {sql, {store, surname}}});
            else
                results.push_back(Exec(t.db(), sql, {store, surname}));
            if (!RunAll(t, results)) return StoreResult::Failed;
            if (admission && !Admitted(*admission, results.front()))
                return StoreResult::NotAdmitted;
            const Result& sel = results.back();
            if (sel.Rows() == 0) return StoreResult::NotFound;
            out.accountNo = sel.Text(0, 0);
            out.surname = sel.Text(0, 1);
            out.firstName = sel.Text(0, 2);
            for (int i = 0; i < 3; ++i) out.address[i] = sel.Text(0, 3 + i);
            out.balance = sel.Int(0, 6);
            return StoreResult::Ok;
        });
    }

    // The row is locked and read first, for the audit row's fields before.
    StoreResult Update(const std::string& store, const Customer& c, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->Perform(&bounds, [&](Txn& t) {
            AuditEntry entry =
                NewAuditEntry(caller, store, COMM_REQ_UPDATE, c.accountNo, c.surname);
            Result old =
                Exec(t.db(),
                     "SELECT first_name, address1, address2, address3, balance FROM customer"
                     " WHERE store = $1 AND account_no = $2 AND surname = $3 FOR UPDATE",
                     {store, c.accountNo, c.surname});
            if (StoreResult r = Before(t, old, entry); r != StoreResult::Ok) return r;
            Result upd = Exec(t.db(),
                              "UPDATE customer SET first_name = $1, address1 = $2, address2 = $3,"
                              " address3 = $4, balance = $5"
                              " WHERE store = $6 AND account_no = $7 AND surname = $8",
                              {c.firstName, c.address[0], c.address[1], c.address[2],
                               std::to_string(c.balance), store, c.accountNo, c.surname});
            if (StoreResult r = ChangedOne(t, upd); r != StoreResult::Ok) return r;
            entry.after = c;
            return Audited(t, entry);
        });
    }

    StoreResult Delete(const std::string& store, const std::string& accountNo,
                       const std::string& surname, const Caller& caller,
                       const Bounds& bounds) override {
        return runner_->Perform(&bounds, [&](Txn& t) {
            AuditEntry entry = NewAuditEntry(caller, store, COMM_REQ_DELETE, accountNo, surname);
            Result del =
                Exec(t.db(),
                     "DELETE FROM customer WHERE store = $1 AND account_no = $2 AND surname = $3"
                     " RETURNING first_name, address1, address2, address3, balance",
                     {store, accountNo, surname});
            if (StoreResult r = Before(t, del, entry); r != StoreResult::Ok) return r;
            return Audited(t, entry);
        });
    }

    StoreResult Check() override {
        return runner_->Perform(nullptr, [](Txn& t) {
            Result sel = Exec(t.db(), "SELECT version FROM schema_version LIMIT 1");
            return t.Run(sel) ? StoreResult::Ok : StoreResult::Failed;
        });
    }

    bool AdmitsWithin() const override { return true; }

private:
    // The record's fields as the change found them, from the row r returned.
    static StoreResult Before(Txn& t, Result& r, AuditEntry& entry) {
        if (!t.Run(r)) return StoreResult::Failed;
        if (r.Rows() == 0) return StoreResult::NotFound;
        Customer& c = entry.before.emplace();
        c.accountNo = entry.accountNo;
        c.surname = entry.surname;
        c.firstName = r.Text(0, 0);
        for (int i = 0; i < 3; ++i) c.address[i] = r.Text(0, 1 + i);
        c.balance = r.Int(0, 4);
        return StoreResult::Ok;
    }

    static StoreResult Audited(Txn& t, const AuditEntry& entry) {
        Result ins(InsertPostgresAudit(t.db(), entry));
        return t.Run(ins) ? StoreResult::Ok : StoreResult::Failed;
    }

    static StoreResult ChangedOne(Txn& t, Result& r) {
        if (!t.Run(r)) return StoreResult::Failed;
        return r.Changed() == 0 ? StoreResult::NotFound : StoreResult::Ok;
    }

    // The counter row of the store is locked from here to the COMMIT, so
    // concurrent creates take their numbers one after another; a create
    // that fails (the surname is taken) rolls its number back with it.
    static StoreResult InsertCustomer(Txn& t, const std::string& store, Customer& c) {
        Result next = Exec(t.db(),
                           "INSERT INTO account_counter AS c (store, last) VALUES ($1, 1)"
                           " ON CONFLICT (store) DO UPDATE SET last = least(c.last + 1, $2)"
                           " RETURNING last",
                           {store, std::to_string(kLastAccountNo + 1)});
        if (!t.Run(next)) return StoreResult::Failed;
        int number = next.Int(0, 0);
        if (number > kLastAccountNo)
            if (StoreResult r = HighestFree(t, store, number); r != StoreResult::Ok) return r;
        c.accountNo = FormatAccountNo(number);
        Result ins = Exec(t.db(), "INSERT INTO customer VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                          {store, c.accountNo, c.surname, c.firstName, c.address[0], c.address[1],
                           c.address[2], std::to_string(c.balance)});
        if (ins.Ok()) return StoreResult::Ok;
        if (ins.State() == "23505" && ins.Constraint() == "customer_surname")
            return StoreResult::Duplicate;
        t.Run(ins);
        return StoreResult::Failed;
    }

    static StoreResult HighestFree(Txn& t, const std::string& store, int& number) {
        Result free =
            Exec(t.db(),
                 "SELECT n FROM generate_series($2::integer, 1, -1) AS n WHERE NOT EXISTS"
                 " (SELECT 1 FROM customer WHERE store = $1 AND account_no = to_char(n, 'FM00000'))"
                 " LIMIT 1",
                 {store, std::to_string(kLastAccountNo)});
        if (!t.Run(free)) return StoreResult::Failed;
        if (free.Rows() == 0) return StoreResult::Full;
        number = free.Int(0, 0);
        return StoreResult::Ok;
    }

    std::shared_ptr<Runner> runner_;
};

}  // namespace

std::unique_ptr<programs::Store> MakeStore(std::shared_ptr<Runner> runner) {
    return std::make_unique<PgStore>(std::move(runner));
}

}  // namespace stores::pg
