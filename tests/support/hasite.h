// A site across real test hosts (network namespaces on a bridge): the
// database pair of tests/support/pgha on hosts mon, db1 and db2, two velmsrv
// on the store URL that names both database hosts (v1, v2), and the clients
// on cli, where the test process talks from once the suite has set up. With
// what the tests of such a site share: a ledger of every change asked for
// and what the client was told, checked against what the records hold.
#ifndef TESTS_SUPPORT_HASITE_H
#define TESTS_SUPPORT_HASITE_H

#include "tests/support/testhosts.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace testha {

using Clock = std::chrono::steady_clock;
using testhosts::Hosts;
using testsrv::Server;

inline constexpr int kPort = 7311;

// What happened to one request.
enum class Outcome { Done, Refused, NoReply };

struct Reply {
    Outcome outcome;
    std::string response;  // the server's text, or "grpc CODE"
    std::string accountNo;
    Clock::time_point start, end;
};

// A name of letters only (surnames and first names are letters): prefix,
// then n in base 26.
inline std::string Letters(const std::string& prefix, int n, int width) {
    std::string s(width, 'A');
    for (int i = width - 1; i >= 0 && n > 0; --i, n /= 26) s[i] = static_cast<char>('A' + n % 26);
    return prefix + s;
}

// Every change a client asked for, and what it was told.
struct Ledger {
    std::mutex mutex;
    std::map<std::string, std::string> createdAccount;  // surname: account, when done
    std::set<std::string> tried;                        // every surname asked for
    // surname: the first name its last done update set, and one asked for
    // after it whose outcome is not known (the record is then left alone).
    std::map<std::string, std::string> updated, pendingUpdate;
    std::vector<Reply> replies;
    Clock::time_point firstDoneAfter(Clock::time_point t) {
        Clock::time_point first = Clock::time_point::max();
        for (const Reply& r : replies)
            if (r.outcome == Outcome::Done && r.end > t) first = std::min(first, r.end);
        return first;
    }
};

// Rows of a query, each as its columns' texts; empty when it fails.
inline std::vector<std::vector<std::string>> Rows(const std::string& uri, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    PGconn* db = PQconnectdb(uri.c_str());
    if (PQstatus(db) == CONNECTION_OK) {
        PGresult* r = PQexec(db, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i) {
                rows.emplace_back();
                for (int j = 0; j < PQnfields(r); ++j) rows.back().push_back(PQgetvalue(r, i, j));
            }
        PQclear(r);
    }
    PQfinish(db);
    return rows;
}

// What the records hold of the ledger's changes.
struct Findings {
    int lost = 0, twice = 0;
    std::vector<std::string> examples;
};

inline Findings Check(const std::string& uri, Ledger& ledger, char run) {
    Findings f;
    std::string like = std::string("HA") + run + "%";
    std::map<std::string, std::string> firstName;
    for (auto& row : Rows(uri, "SELECT surname, first_name, count(*) OVER (PARTITION BY surname)"
                               " FROM customer WHERE surname LIKE '" +
                                   like + "'")) {
        firstName[row[0]] = row[1];
        if (row[2] != "1") ++f.twice;
    }
    // Each change has first names of its own: two audit rows alike are one
    // change applied twice.
    for (auto& row : Rows(uri, "SELECT surname, code, first_name_after FROM audit"
                               " WHERE surname LIKE '" +
                                   like +
                                   "'"
                                   " GROUP BY 1, 2, 3 HAVING count(*) > 1")) {
        ++f.twice;
        f.examples.push_back("twice: " + row[0] + " " + row[1] + " " + row[2]);
    }
    std::lock_guard lock(ledger.mutex);
    for (const auto& [surname, account] : ledger.createdAccount) {
        auto found = firstName.find(surname);
        std::string want = ledger.updated.count(surname) ? ledger.updated[surname] : "CREATED";
        std::string pending =
            ledger.pendingUpdate.count(surname) ? ledger.pendingUpdate[surname] : "";
        if (found == firstName.end() || (found->second != want && found->second != pending)) {
            ++f.lost;
            f.examples.push_back(
                "lost: " + surname + " wants " + want +
                (found == firstName.end() ? " (no row)" : " has " + found->second));
        }
    }
    return f;
}

class HaSite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::string why = testhosts::Unsupported(); !why.empty()) {
            skip_ = why;
            return;
        }
        if (access("/usr/bin/pg_autoctl", X_OK) != 0) {
            skip_ = "pg_autoctl is missing: install postgresql-15-auto-failover and "
                    "pg-auto-failover-cli";
            return;
        }
        hosts_ = new Hosts;
        std::string error;
        if (!hosts_->Up({"mon", "db1", "db2", "v1", "v2", "cli"}, error) ||
            !hosts_->DatabaseUp(error)) {
            failed_ = "the test hosts or the database did not come up: " + error;
            return;
        }
        if (!hosts_->Enter("cli")) {
            failed_ = "could not enter the client host";
            return;
        }
        std::string owner = StoreUri("pelmic_owner");
        std::string output;
        if (testsrv::RunVelmsrv({"store", "init", "--store", owner, "--grant", "pelmic_serve"}, "",
                                output) != 0) {
            failed_ = "velmsrv store init failed: " + output;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            auto server = std::make_unique<Server>(Server::Wire::Plain, "localhost",
                                                   StoreUri("pelmic_serve"));
            server->launcher = hosts_->On(HostOf(i));
            servers_.push_back(std::move(server));
            if (!Restart(i)) {
                failed_ = "velmsrv on " + HostOf(i) + " did not start: " + servers_[i]->Log();
                return;
            }
        }
    }
    static void TearDownTestSuite() {
        servers_.clear();
        delete hosts_;
        hosts_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(failed_.empty()) << failed_;
    }

    // libpq's multi-host URL of both database hosts, taking the one that
    // takes changes; a host that does not answer is given up after 2 s,
    // and a connection whose server went silent after 10 s.
    static std::string StoreUri(const std::string& role) {
        return "postgresql://" + role + "@" + hosts_->Address("db1") + "," +
               hosts_->Address("db2") +
               "/velm?target_session_attrs=read-write&connect_timeout=2&tcp_user_timeout=10000";
    }
    static std::string HostOf(int server) { return server == 0 ? "v1" : "v2"; }
    static std::string Endpoint(int server) {
        return hosts_->Address(HostOf(server)) + ":" + std::to_string(kPort);
    }

    // Starts velmsrv on its host (again, after it was killed).
    static bool Restart(int server) {
        return servers_[server]->Start(
            kPort, {"--listen", Endpoint(server), "--allow-plaintext", "--threads", "24"});
    }

    static inline Hosts* hosts_ = nullptr;
    static inline std::vector<std::unique_ptr<Server>> servers_;
    static inline std::string skip_, failed_;
};

}  // namespace testha

#endif
