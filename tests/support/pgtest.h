/*
 * pgtest.h — the throwaway PostgreSQL cluster of the tests (made by
 * tests/support/pgcluster): the one the suite starts for all its tests, or a
 * private one for a test that stops and starts its server. Each test gets a
 * database of its own, owned by the ordinary role pelmic_owner; the serving
 * role pelmic_serve owns nothing.
 */
#ifndef TESTS_SUPPORT_PGTEST_H
#define TESTS_SUPPORT_PGTEST_H

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace pgtest {

inline std::string Script() {
    const char* src = std::getenv("PELMIC_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/support/pgcluster";
}

/* Runs a shell command; true when it exits with 0. */
inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

class Cluster {
public:
    Cluster() = default;
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;
    ~Cluster() {
        if (!state_.empty()) Shell(Script() + " destroy '" + state_ + "'");
    }

    /* The cluster the suite started (named in $PELMIC_PG_STATE); false, with
     * the reason in error, when there is none. */
    bool UseShared(std::string& error) {
        const char* state = std::getenv("PELMIC_PG_STATE");
        if (!state) return error = "PELMIC_PG_STATE is not set", false;
        std::ifstream in(state);
        if (!std::getline(in, dir_) || dir_.empty())
            return error = std::string("the PostgreSQL test cluster is not running (") + state +
                           " is missing: see the output of the test postgres_cluster_start)",
                   false;
        return Reachable(error);
    }

    /* A cluster of this test's own, removed with this object. */
    bool MakePrivate(const std::string& stateFile, std::string& error) {
        if (!Shell(Script() + " create '" + stateFile + "'"))
            return error = "the private PostgreSQL cluster did not start (see above)", false;
        state_ = stateFile;
        std::ifstream in(stateFile);
        std::getline(in, dir_);
        return Reachable(error);
    }

    /* A streaming standby of primary, of this test's own, that primary
     * waits for at each commit (its synchronous standby); removed with this
     * object. */
    bool MakeStandby(const Cluster& primary, const std::string& stateFile, std::string& error) {
        if (!Shell(Script() + " standby '" + stateFile + "' '" + primary.Dir() + "'"))
            return error = "the synchronous standby did not start (see above)", false;
        state_ = stateFile;
        std::ifstream in(stateFile);
        std::getline(in, dir_);
        return true;
    }

    bool StopServer() { return Shell(Script() + " stop '" + dir_ + "'"); }
    bool StartServer() { return Shell(Script() + " start '" + dir_ + "'"); }
    /* Stops the server at once, as a crash would, and starts it again. */
    bool CrashServer() { return Shell(Script() + " crash '" + dir_ + "'"); }

    std::string Uri(const std::string& database, const std::string& role) const {
        return "postgresql:///" + database + "?host=" + dir_ + "&user=" + role;
    }
    const std::string& Dir() const { return dir_; }

    /* Runs sql (one or more statements) as role on database; the server's
     * message in error when it fails. */
    bool Exec(const std::string& database, const std::string& role, const std::string& sql,
              std::string& error) const {
        PGconn* db = PQconnectdb(Uri(database, role).c_str());
        bool ok = PQstatus(db) == CONNECTION_OK;
        if (ok) {
            PGresult* r = PQexec(db, sql.c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        }
        if (!ok) error = PQerrorMessage(db);
        PQfinish(db);
        return ok;
    }

    /* Makes every COMMIT wait for a standby that does not exist: it
     * commits locally and its answer never comes until its connection is
     * ended. Waits until new connections have the setting. */
    bool HoldCommits(std::string& error) {
        if (!Exec("postgres", "pelmic_admin",
                  "ALTER SYSTEM SET synchronous_standby_names = 'phantom'", error) ||
            !Exec("postgres", "pelmic_admin", "SELECT pg_reload_conf()", error))
            return false;
        for (int i = 0; i < 500; ++i) {
            if (Value("postgres", "pelmic_admin", "SHOW synchronous_standby_names") == "phantom")
                return true;
            usleep(10000);
        }
        return error = "the server did not take synchronous_standby_names", false;
    }

    /* The process id of a backend whose COMMIT waits for the standby,
     * looked for up to ten seconds; "" when none came. */
    std::string CommitWaiting() const {
        for (int i = 0; i < 1000; ++i) {
            std::string pid =
                Value("postgres", "pelmic_admin",
                      "SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
            if (!pid.empty()) return pid;
            usleep(10000);
        }
        return "";
    }

    /* The first value of a query's first row, or "" when it fails. */
    std::string Value(const std::string& database, const std::string& role,
                      const std::string& sql) const {
        PGconn* db = PQconnectdb(Uri(database, role).c_str());
        std::string value;
        if (PQstatus(db) == CONNECTION_OK) {
            PGresult* r = PQexec(db, sql.c_str());
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
                value = PQgetvalue(r, 0, 0);
            PQclear(r);
        }
        PQfinish(db);
        return value;
    }

    /* A new empty database owned by pelmic_owner; its name. */
    std::string NewDatabase(std::string& error) const {
        static std::atomic<int> counter{0};
        std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        if (!Exec("postgres", "pelmic_admin", "CREATE DATABASE " + name + " OWNER pelmic_owner",
                  error))
            return "";
        return name;
    }

    void DropDatabase(const std::string& name) const {
        std::string error;
        Exec("postgres", "pelmic_admin", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)",
             error);
    }

private:
    bool Reachable(std::string& error) const {
        if (Exec("postgres", "pelmic_admin", "SELECT 1", error)) return true;
        error = "the PostgreSQL test cluster in " + dir_ + " does not answer: " + error;
        return false;
    }

    std::string dir_;
    std::string state_;
};

}  // namespace pgtest

#endif /* TESTS_SUPPORT_PGTEST_H */
