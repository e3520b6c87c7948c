// The stores the table of program cases runs against: each makes a new
// database with the sample customers and opens stores on it.
#ifndef TESTS_PROGRAMS_BACKENDS_H
#define TESTS_PROGRAMS_BACKENDS_H

#include "conf/conf.h"
#include "programs/audit.h"
#include "programs/store.h"
#include "programs/users.h"
#include "tests/support/pgtest.h"
#include "tests/support/testenv.h"

#include <memory>
#include <string>
#include <vector>

namespace backends {

class Backend {
public:
    virtual ~Backend() = default;
    // A new database for this test; false, with the reason in error, when
    // it cannot be made.
    virtual bool Fresh(std::string& error) = 0;
    // A store on that database that waits for a lock at most busyTimeoutMs.
    virtual std::unique_ptr<programs::Store> Open(int busyTimeoutMs, std::string& error) = 0;
    // The store a velmsrv for the same cases serves: "" for one of its own.
    virtual std::string ServerStore() const { return ""; }
    // The audit trail of that database, read as the serving side reads it.
    virtual std::unique_ptr<programs::Audit> Audit(std::string& error) = 0;
    // The record server's users on that database, their table made if need be.
    virtual std::unique_ptr<programs::Users> Users(std::string& error) = 0;
};

class Sqlite final : public Backend {
public:
    bool Fresh(std::string&) override {
        testenv::UseFreshHome();
        path_ = conf::EmbeddedDatabasePath();
        return true;
    }
    std::unique_ptr<programs::Store> Open(int busyTimeoutMs, std::string& error) override {
        return programs::OpenSqliteStore(path_, busyTimeoutMs, error);
    }
    std::unique_ptr<programs::Audit> Audit(std::string& error) override {
        return programs::OpenSqliteAudit(path_, 1000, error);
    }
    std::unique_ptr<programs::Users> Users(std::string& error) override {
        if (!programs::InitSqliteUsers(path_, 1000, error)) return nullptr;
        return programs::OpenSqliteUsers(path_, 1000, error);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A database of its own on the suite's cluster, its tables made by their
// owner and served by the role that owns nothing.
class Postgres final : public Backend {
public:
    ~Postgres() override {
        if (!database_.empty()) cluster_.DropDatabase(database_);
    }
    bool Fresh(std::string& error) override {
        if (!cluster_.UseShared(error)) return false;
        database_ = cluster_.NewDatabase(error);
        if (database_.empty()) return false;
        return programs::InitPostgresSchema(OwnerUri(), "pelmic_serve", true, error);
    }
    std::unique_ptr<programs::Store> Open(int busyTimeoutMs, std::string& error) override {
        return programs::OpenPostgresStore(ServeUri(), busyTimeoutMs, error);
    }
    std::unique_ptr<programs::Audit> Audit(std::string& error) override {
        return programs::OpenPostgresAudit(ServeUri(), 1000, error);
    }
    std::unique_ptr<programs::Users> Users(std::string& error) override {
        return programs::OpenPostgresUsers(ServeUri(), 1000, error);
    }
    // velmsrv serves this very database, as the role that owns nothing.
    std::string ServerStore() const override { return ServeUri(); }
    std::string OwnerUri() const { return cluster_.Uri(database_, "pelmic_owner"); }
    std::string ServeUri() const { return cluster_.Uri(database_, "pelmic_serve"); }
    const pgtest::Cluster& Cluster() const { return cluster_; }
    const std::string& Database() const { return database_; }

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

}  // namespace backends

#endif
