// The stores the table of program cases runs against: each backend of the
// production table on a new database of this test, made with the sample
// customers by the backend's own store init and opened as a record server
// opens it. Only where the database comes from is the test's own.
#ifndef TESTS_PROGRAMS_BACKENDS_H
#define TESTS_PROGRAMS_BACKENDS_H

#include "conf/conf.h"
#include "programs/audit.h"
#include "programs/store.h"
#include "programs/users.h"
#include "stores/postgres/postgres.h"
#include "stores/sqlite/sqlite.h"
#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"

#include <memory>
#include <string>
#include <vector>

namespace backends {

class Backend {
public:
    explicit Backend(const stores::Backend& production) : production_(production) {}
    virtual ~Backend() = default;
    // A new database for this test; false, with the reason in error, when
    // it cannot be made.
    bool Fresh(std::string& error) {
        if (!MakeDatabase(error)) return false;
        stores::InitOptions options{
            .grantTo = GrantTo(), .withSamples = true, .busyTimeoutMs = 1000};
        return production_.init(InitUrl(), options, error);
    }
    // A store on that database that waits for a lock at most busyTimeoutMs.
    std::unique_ptr<programs::Store> Open(int busyTimeoutMs, std::string& error) {
        return Serve(busyTimeoutMs, error).records;
    }
    // The record server's users on that database.
    std::unique_ptr<programs::Users> Users(std::string& error) { return Serve(1000, error).users; }
    // The audit trail of that database, read as the serving side reads it.
    std::unique_ptr<programs::Audit> Audit(std::string& error) {
        std::unique_ptr<programs::Audit> audit;
        production_.audit(Url(), 1000, audit, error);
        return audit;
    }
    // The store a velmsrv for the same cases serves: "" for one of its own.
    virtual std::string ServerStore() const { return ""; }
    // The store URL the record server opens.
    virtual std::string Url() const = 0;

protected:
    virtual bool MakeDatabase(std::string& error) = 0;
    // Where store init runs, and the role it grants serving to.
    virtual std::string InitUrl() const { return Url(); }
    virtual std::string GrantTo() const { return ""; }

private:
    stores::Served Serve(int busyTimeoutMs, std::string& error) {
        stores::Served served;
        production_.serve(Url(), busyTimeoutMs, served, error);
        return served;
    }
    const stores::Backend& production_;
};

// The embedded store's file in a fresh home of this test.
class Sqlite final : public Backend {
public:
    Sqlite() : Backend(stores::kSqliteBackend) {}
    std::string Url() const override { return "sqlite:" + path_; }
    const std::string& Path() const { return path_; }

protected:
    bool MakeDatabase(std::string&) override {
        testenv::UseFreshHome();
        path_ = conf::EmbeddedDatabasePath();
        return true;
    }

private:
    std::string path_;
};

// A database of its own on the suite's cluster, its tables made by their
// owner and served by the role that owns nothing.
class Postgres final : public Backend {
public:
    Postgres() : Backend(stores::kPostgresBackend) {}
    ~Postgres() override {
        if (!database_.empty()) cluster_.DropDatabase(database_);
    }
    std::string Url() const override { return ServeUri(); }
    // velmsrv serves this very database, as the role that owns nothing.
    std::string ServerStore() const override { return ServeUri(); }
    std::string OwnerUri() const { return cluster_.Uri(database_, "pelmic_owner"); }
    std::string ServeUri() const { return cluster_.Uri(database_, "pelmic_serve"); }
    const pgtest::Cluster& Cluster() const { return cluster_; }
    const std::string& Database() const { return database_; }

protected:
    bool MakeDatabase(std::string& error) override {
        if (!cluster_.UseShared(error)) return false;
        database_ = cluster_.NewDatabase(error);
        return !database_.empty();
    }
    std::string InitUrl() const override { return OwnerUri(); }
    std::string GrantTo() const override { return "pelmic_serve"; }

private:
    pgtest::Cluster cluster_;
    std::string database_;
};

struct Kind {
    const char* name;  // in the test's name; "Postgres" marks a test that needs the cluster
    std::unique_ptr<Backend> (*make)();
};

inline std::vector<Kind> All() {
    return {
        {"Sqlite", [] { return std::unique_ptr<Backend>(new Sqlite); }},
        {"Postgres", [] { return std::unique_ptr<Backend>(new Postgres); }},
    };
}

// A backend of kind on a new database with the sample customers, and a
// store open on it; false, with the reason in error, when either fails.
inline bool OpenFresh(const Kind& kind, std::unique_ptr<Backend>& backend,
                      std::unique_ptr<programs::Store>& store, std::string& error) {
    backend = kind.make();
    if (!backend->Fresh(error)) return false;
    store = backend->Open(1000, error);
    return store != nullptr;
}

}  // namespace backends

#endif
