// Several velmsrv processes on one PostgreSQL database, as a site runs them
// for load or fail-over, and how velmsrv takes a PostgreSQL store's
// password: never from its command line, never into a log line.
#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/outage.h"
#include "tests/support/pgrecords.h"
#include "tests/support/pgtest.h"
#include "tests/support/rawcall.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testarea::AccountNo;
using testarea::Fields;
using testarea::Request;
using testarea::Response;
using testsrv::Call;
using testsrv::RunVelmsrv;
using testsrv::Server;

// Tests put this in the store URI and then search velmsrv's output and log for it. The wrong
// password used further down is this one with "not-" in front, so the same search also catches a
// leak from a failed login.
constexpr const char* kPassword = "pw-secret-42";  // of the test cluster's role pelmic_pw

// A database of the suite's cluster whose tables velmsrv store init made as
// their owner, served by two velmsrv processes as the role that owns
// nothing.
class PostgresServers : public ::testing::Test {
protected:
    // A store left in VELMSRV_STORE by the surrounding run is removed first, so the commands and
    // servers here work on the database made below. A failed ASSERT ends SetUp and googletest
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        unsetenv("VELMSRV_STORE");
        std::string error;
        ASSERT_TRUE(cluster.UseShared(error)) << error;
        database = cluster.NewDatabase(error);
        ASSERT_FALSE(database.empty()) << error;
        std::string output;
        ASSERT_EQ(RunVelmsrv({"store", "init", "--store", cluster.Uri(database, "pelmic_owner"),
                              "--grant", "pelmic_serve"},
                             "", output),
                  0)
            << output;
        // The second init runs on a database that already has its tables and must still exit 0. It
        // gives the password role its rights, which the tests that log in as pelmic_pw depend on.
        ASSERT_EQ(RunVelmsrv({"store", "init", "--store", cluster.Uri(database, "pelmic_owner"),
                              "--grant", "pelmic_pw"},
                             "", output),
                  0)
            << output;
    }
    void TearDown() override {
        // The servers go before the database, because PostgreSQL by default refuses to drop a
        // database that still has sessions connected.
        servers.clear();
        cluster.DropDatabase(database);
    }
    std::string ServeUri() const { return cluster.Uri(database, "pelmic_serve"); }
    // A failed start is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value; the test then carries on. The reference stays valid when a second server is
    // added: the vector may move its pointers, but not the Server objects they own.
    Server& StartServer() {
        servers.push_back(std::make_unique<Server>(Server::Wire::Plain, "localhost", ServeUri()));
        EXPECT_TRUE(servers.back()->Start()) << servers.back()->Log();
        return *servers.back();
    }
    pgtest::Cluster cluster;
    std::string database;
    // Declared after the cluster so that, even without TearDown, the servers are destroyed before
    // the cluster they connect to.
    std::vector<std::unique_ptr<Server>> servers;
};

TEST_F(PostgresServers, ARecordMadeThroughOneIsReadUpdatedAndDeletedThroughTheOther) {
    Server& one = StartServer();
    Server& other = StartServer();
    _COMMAREA c =
        Call(one, '1', {.surname = "SHARED", .firstName = "Sam", .address = {"1 Two Rd", "", ""}});
    ASSERT_EQ(c.chReturnValue, '0') << Response(c);
    // Numbers 00001 to 00003 are already taken when the first create arrives. Had each server put
    // in its own set of samples, the next free number would not be 00004.
    std::string no = AccountNo(c);
    EXPECT_EQ(no, "00004") << "the samples went in once, though both servers add them";
    _COMMAREA r = Call(other, '2', {.surname = "SHARED"});
    ASSERT_EQ(r.chReturnValue, '0') << Response(r);
    EXPECT_EQ(AccountNo(r), no);
    // The update goes through the server that did not create the record and is read back through
    // the one that did, so a server answering from its own stale copy would show the old name and
    // balance.
    _COMMAREA u = Call(other, '3',
                       {.surname = "SHARED",
                        .accountNo = no.c_str(),
                        .firstName = "Samuel",
                        .address = {"1 Two Rd", "", ""},
                        .balance = 321});
    ASSERT_EQ(u.chReturnValue, '0') << Response(u);
    _COMMAREA back = Call(one, '2', {.surname = "SHARED"});
    EXPECT_EQ(testarea::Text(back.szFirstName, 10), "Samuel");
    EXPECT_EQ(CommQueryBalance(&back), 321);
    EXPECT_EQ(Call(one, '1', {.surname = "SHARED"}).chReturnValue, '1')
        << "the surname rule spans both";
    ASSERT_EQ(Call(one, '4', {.surname = "SHARED", .accountNo = no.c_str()}).chReturnValue, '0');
    EXPECT_EQ(Response(Call(other, '2', {.surname = "SHARED"})),
              "No customer record with that surname");
}

// 8 clients making 15 records each give 120 creates, numbered from 00004, so the last must be 4 +
// 120 - 1 = 123.
TEST_F(PostgresServers, EightClientsCreatingThroughBothGetDistinctNumbersNoneLost) {
    Server* both[] = {&StartServer(), &StartServer()};
    constexpr int kClients = 8, kEach = 15;
    std::vector<std::string> numbers(kClients * kEach);
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string surname = "C" + std::to_string(t) + "N" + std::to_string(i);
                // Each client alternates between the servers, and odd and even clients begin on
                // different ones. Client 0 sends its first create to the first server and its
                // second to the other, while client 1 does the reverse.
                _COMMAREA a = Call(*both[(t + i) % 2], '1', {.surname = surname.c_str()});
                // Every thread writes only its own slots, t * kEach + i, so the vector needs no
                // lock. Client 2's fourth create goes to 2 * 15 + 3 = 33. A create that fails
                // leaves its response text there instead of a number.
                numbers[t * kEach + i] = a.chReturnValue == '0' ? AccountNo(a) : Response(a);
            }
        });
    for (std::thread& t : clients) t.join();
    std::set<std::string> distinct(numbers.begin(), numbers.end());
    // Two equal numbers, or two equal refusals, shrink the set. A single refusal would not, but
    // its text begins with a letter and sorts after the digits, so it becomes the last element and
    // fails the check for 00123. The numbers have a fixed width of five digits, so their text
    // order is their numeric order.
    ASSERT_EQ(distinct.size(), numbers.size()) << *distinct.rbegin();
    EXPECT_EQ(*distinct.begin(), "00004");
    EXPECT_EQ(*distinct.rbegin(), "00123") << "no number was skipped";
}

// The credential check and the request itself share the server's database
// sessions: 32 clients at once on a server of four threads leave it
// with at most one session per thread and one for its health check (the
// default PostgreSQL allows a hundred in all, so a set for each would halve
// the servers a site can run).
TEST_F(PostgresServers, AServerHoldsNoMoreDatabaseSessionsThanItsThreadsAndItsHealthCheck) {
    Server& server = StartServer();
    constexpr int kClients = 32, kEach = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            // A surname of its own for each client keeps the one create from being refused by the
            // surname rule, so anything counted in failures is a real failure under load.
            std::string surname = "S" + std::to_string(t);
            _COMMAREA c = Call(server, '1', {.surname = surname.c_str()});
            if (c.chReturnValue != '0') ++failures;
            for (int i = 0; i < kEach; ++i)
                if (Call(server, '2', {.surname = surname.c_str()}).chReturnValue != '0')
                    ++failures;
        });
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(failures, 0);
    // The count is taken once the clients are done, so it covers the sessions the server keeps
    // open. The query runs as pelmic_admin and counts only pelmic_serve, which leaves its own
    // session out.
    std::string sessions =
        cluster.Value(database, "pelmic_admin",
                      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                      " AND usename = 'pelmic_serve'");
    // An empty value means the query gave nothing; std::stoi would throw on it.
    ASSERT_FALSE(sessions.empty());
    EXPECT_LE(std::stoi(sessions), 4 + 1);
    // Without a lower bound, a filter that matched no session at all would pass the limit above.
    EXPECT_GE(std::stoi(sessions), 1);
}

TEST_F(PostgresServers, OneSurnameCreatedThroughBothAtOnceGoesInOnce) {
    Server* both[] = {&StartServer(), &StartServer()};
    constexpr int kClients = 8;
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> clients;
    std::atomic<int> ready{0};
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            // Each thread counts itself in once and then yields until all eight have arrived, so
            // the creates start as close together as possible and really compete for the surname.
            for (++ready; ready < kClients;) std::this_thread::yield();
            _COMMAREA a = Call(*both[t % 2], '1', {.surname = "TWICE"});
            replies[t] = a.chReturnValue == '0' ? "done " + AccountNo(a) : Response(a);
        });
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "done 00004"), 1);
    EXPECT_EQ(
        std::count(replies.begin(), replies.end(), "A record with that surname already exists"),
        kClients - 1);
    // The seven refused creates must not use up numbers. If each had taken one, as happens with a
    // plain PostgreSQL sequence whose values are not given back on rollback, this record could get
    // 00012 instead of 00005.
    EXPECT_EQ(AccountNo(Call(*both[1], '1', {.surname = "AFTER"})), "00005")
        << "no number was lost";
}

TEST_F(PostgresServers, AUserAddedOnceIsAcceptedByBoth) {
    Server& one = StartServer();
    Server& other = StartServer();
    std::string output;
    // The user is added by a separate velmsrv process while both servers are already running, so
    // they have to find the new user in the database without a restart. The password goes in on
    // standard input.
    ASSERT_EQ(RunVelmsrv({"user", "add", "CLERK2", "--store", ServeUri()}, "PW2\n", output), 0)
        << output;
    for (Server* s : {&one, &other}) {
        EXPECT_EQ(Call(*s, '2', {.surname = "SMITH"}, "CLERK2", "PW2").chReturnValue, '0')
            << s->port;
        // 16 is the gRPC status UNAUTHENTICATED: the call itself fails, unlike a refused create,
        // which comes back as a reply with a response text.
        EXPECT_EQ(Response(Call(*s, '2', {.surname = "SMITH"}, "CLERK2", "WRONG")), "grpc 16")
            << s->port;
    }
    ASSERT_EQ(RunVelmsrv({"user", "remove", "CLERK2", "--store", ServeUri()}, "", output), 0)
        << output;
    // Both servers accepted this user and password a moment ago, so this also shows that neither
    // goes on accepting them from an earlier check.
    for (Server* s : {&one, &other})
        EXPECT_EQ(Response(Call(*s, '2', {.surname = "SMITH"}, "CLERK2", "PW2")), "grpc 16")
            << s->port;
}

// A change's credentials are checked inside its own transaction once a
// check is remembered: a password changed or a user removed since is
// refused at once, and the refused change is not applied.
TEST_F(PostgresServers, AChangeByAUserWhoseCredentialsChangedIsRefusedAndNotApplied) {
    Server& server = StartServer();
    std::string output;
    ASSERT_EQ(RunVelmsrv({"user", "add", "CLERK2", "--store", ServeUri()}, "PW2\n", output), 0)
        << output;
    auto create = [&](const char* surname, const char* password) {
        return Call(server, '1', {.surname = surname, .firstName = "Ann"}, "CLERK2", password);
    };
    // The order of these two creates matters: the first goes through the full check, which the
    // server then remembers, and the second uses what it remembered. Only after that does the
    // password change put the remembered check to the test.
    ASSERT_EQ(create("FIRST", "PW2").chReturnValue, '0') << "after the full check";
    _COMMAREA second = create("SECOND", "PW2");
    ASSERT_EQ(second.chReturnValue, '0') << "from the remembered check";
    std::string account = AccountNo(second);
    ASSERT_EQ(RunVelmsrv({"user", "passwd", "CLERK2", "--store", ServeUri()}, "NEWPW\n", output), 0)
        << output;
    EXPECT_EQ(Response(create("THIRD", "PW2")), "grpc 16") << "the old password is refused";
    // Read with the default user, because CLERK2's old password would be refused before the record
    // was looked for.
    EXPECT_EQ(Response(Call(server, '2', {.surname = "THIRD"})),
              "No customer record with that surname")
        << "and its create was not applied";
    Fields update{.surname = "SECOND", .accountNo = account.c_str(), .firstName = "Bo"};
    EXPECT_EQ(Call(server, '3', update, "CLERK2", "NEWPW").chReturnValue, '0');
    // The second update carries a different first name, so the read at the end can tell that it
    // was applied as well as accepted: "Cy" rather than "Bo".
    update.firstName = "Cy";
    EXPECT_EQ(Call(server, '3', update, "CLERK2", "NEWPW").chReturnValue, '0')
        << "from the remembered check of the new password";
    ASSERT_EQ(RunVelmsrv({"user", "remove", "CLERK2", "--store", ServeUri()}, "", output), 0)
        << output;
    EXPECT_EQ(Response(Call(server, '4', {.surname = "SECOND", .accountNo = account.c_str()},
                            "CLERK2", "NEWPW")),
              "grpc 16")
        << "a removed user is refused";
    _COMMAREA kept = Call(server, '2', {.surname = "SECOND"});
    EXPECT_EQ(testarea::Text(kept.szFirstName, sizeof kept.szFirstName), "Cy")
        << "the refused delete was not applied";
}

// The password role logs in with a password only; velmsrv gets it from
// anywhere but its command line, and says it nowhere.
TEST_F(PostgresServers, APasswordIsTakenFromTheEnvironmentOrAPrivateFileNeverTheCommandLine) {
    // The host part of the URI is left empty and the cluster's directory is given as the host
    // parameter, which is how libpq is pointed at a Unix socket directory.
    std::string withPassword = "postgresql://pelmic_pw:" + std::string(kPassword) + "@/" +
                               database + "?host=" + cluster.Dir();
    std::string output;
    EXPECT_EQ(RunVelmsrv({"user", "list", "--store", withPassword}, "", output), 2);
    EXPECT_NE(output.find("holds a password"), std::string::npos) << output;
    EXPECT_EQ(output.find(kPassword), std::string::npos) << output;

    std::string dir = testenv::MakeTempDir("pelmic-pgpw");
    std::string file = dir + "/store";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before velmsrv reads it.
    std::ofstream(file) << withPassword << "\n";
    // The mode is set explicitly because that of a new file depends on the umask; under a strict
    // one the file would already be private and the refusal would not be seen. The same file with
    // mode 0600 is accepted below.
    chmod(file.c_str(), 0644);
    EXPECT_EQ(RunVelmsrv({"user", "list", "--store-file", file}, "", output), 2);
    EXPECT_NE(output.find("chmod 600"), std::string::npos) << output;
    chmod(file.c_str(), 0600);
    EXPECT_EQ(RunVelmsrv({"user", "add", "PWUSER", "--store-file", file}, "PW3\n", output), 0)
        << output;
    EXPECT_EQ(output.find(kPassword), std::string::npos) << output;

    // No store is named on the command line here. Finding PWUSER in the list shows that the
    // variable led to the same database the file did.
    setenv("VELMSRV_STORE", withPassword.c_str(), 1);
    EXPECT_EQ(RunVelmsrv({"user", "list"}, "", output), 0) << output;
    EXPECT_NE(output.find("PWUSER"), std::string::npos) << output;
    unsetenv("VELMSRV_STORE");

    // PGPASSWORD is libpq's own variable. The URI used with it holds no password, so it may stand
    // on the command line.
    setenv("PGPASSWORD", kPassword, 1);
    std::string without = cluster.Uri(database, "pelmic_pw");
    EXPECT_EQ(RunVelmsrv({"user", "list", "--store", without}, "", output), 0) << output;
    unsetenv("PGPASSWORD");

    // Rewriting an existing file keeps its mode of 0600, so the run gets past the permission check
    // and fails at the login. The message must name the database and server but not repeat any of
    // the password.
    std::ofstream(file) << "postgresql://pelmic_pw:not-" << kPassword << "@/" << database
                        << "?host=" << cluster.Dir() << "\n";
    EXPECT_NE(RunVelmsrv({"user", "list", "--store-file", file}, "", output), 0);
    EXPECT_NE(output.find("database \"" + database + "\" on server " + cluster.Dir()),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
}

TEST_F(PostgresServers, AServerOnAStoreWithAPasswordNamesTheDatabaseAndNeverThePassword) {
    std::string withPassword = "postgresql://pelmic_pw:" + std::string(kPassword) + "@/" +
                               database + "?host=" + cluster.Dir();
    std::string file = testenv::MakeTempDir("pelmic-pgpw") + "/store", output;
    std::ofstream(file) << withPassword << "\n";
    chmod(file.c_str(), 0600);
    ASSERT_EQ(RunVelmsrv({"user", "add", testsrv::kUserid, "--store-file", file},
                         std::string(testsrv::kPassword) + "\n", output),
              0)
        << output;
    Server server(Server::Wire::Plain, "localhost", withPassword);
    server.storeFromEnvironment = true;
    // The variable is set only while the server process is started, which inherits it, and is
    // removed before the ASSERT so that a failed start does not leave it behind for later tests.
    setenv("VELMSRV_STORE", withPassword.c_str(), 1);
    bool started = server.Start();
    unsetenv("VELMSRV_STORE");
    ASSERT_TRUE(started) << server.Log();
    EXPECT_EQ(Call(server, '2', {.surname = "SMITH"}).chReturnValue, '0');
    EXPECT_NE(server.Log().find("serving database \"" + database + "\" on server " + cluster.Dir()),
              std::string::npos)
        << server.Log();
    EXPECT_EQ(server.Log().find(kPassword), std::string::npos) << server.Log();
    // On Linux this file shows the memory that held the process's environment when it started.
    // Unsetting a variable does not by itself clear those bytes, so the test reads them from
    // outside.
    std::ifstream in("/proc/" + std::to_string(server.pid()) + "/environ", std::ios::binary);
    std::string environment((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be read would give an empty string, in which the password is never
    // found; seeing a PELMIC_ variable first proves there was something to search.
    EXPECT_NE(environment.find("PELMIC_"), std::string::npos) << "the environment was read";
    EXPECT_EQ(environment.find(kPassword), std::string::npos)
        << "the password is still in /proc/PID/environ";
}

// A cluster of the test's own with the record tables, and a velmsrv serving
// them, for tests that stop or crash the database server.
class PostgresRestartUnderVelmsrv : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pgtest::MakeRecordsCluster(cluster, error)) << error;
        server = std::make_unique<Server>(Server::Wire::Plain, "localhost",
                                          cluster.Uri("records", "pelmic_serve"));
        ASSERT_TRUE(server->Start()) << server->Log();
    }
    // The server goes before the cluster member it is connected to.
    void TearDown() override { server.reset(); }

    // Hands outage::Run a create through velmsrv as the request to repeat, together with the
    // test's own way of taking the database away and bringing it back. The tally that comes back
    // sorts the outcomes for the checks.
    outage::Tally CreateThrough(int clients, const std::function<bool()>& stop,
                                const std::function<bool()>& start) {
        return outage::Run(
            clients,
            [&](const std::string& surname) {
                return Call(*server, '1', {.surname = surname.c_str()});
            },
            stop, start);
    }
    // Asks the database directly as the table owner, so the answer does not depend on the velmsrv
    // under test. Anything but exactly one row, including a query that returned nothing, counts as
    // not there.
    bool Exists(const std::string& surname) {
        return cluster.Value("records", "pelmic_owner",
                             "SELECT count(*) FROM customer WHERE surname = '" + surname + "'") ==
               "1";
    }

    pgtest::Cluster cluster;
    std::unique_ptr<Server> server;
};

// The database server stopped and started again under a running velmsrv:
// clear refusals while it is away, success after, and every create
// reported done is there.
TEST_F(PostgresRestartUnderVelmsrv, RefusalsDuringTheOutageSuccessAfterNoAcknowledgedWriteLost) {
    outage::Tally tally = CreateThrough(
        4, [&] { return cluster.StopServer(); }, [&] { return cluster.StartServer(); });
    outage::ExpectClearRefusalsOnlyDuring(tally);
    std::string count = cluster.Value("records", "pelmic_owner", "SELECT count(*) FROM customer");
    // The table may hold more than the acknowledged creates, for instance one that committed but
    // whose reply did not report it, so only a lower bound holds.
    EXPECT_GE(std::stoi(count), static_cast<int>(tally.acknowledged.size()));
    // These reads go through the same velmsrv process, which was not restarted, so it must have
    // made new database sessions after the outage.
    for (const std::string& surname : tally.acknowledged)
        ASSERT_EQ(Call(*server, '2', {.surname = surname.c_str()}).chReturnValue, '0')
            << surname << " was reported created and is gone";
    outage::ExpectRefusalsNotAppliedAndAcknowledgedKept(
        tally, [&](const std::string& surname) { return Exists(surname); });
}

// A crash of the database server (an immediate shutdown and a start) under
// eight clients' creates: COMMITs go out whose answers never come. A
// refusal is only ever given for a create that was not applied; those whose
// outcome the server could not learn in time have no reply, never a refusal.
TEST_F(PostgresRestartUnderVelmsrv, ACrashUnderLoadRefusesNoCreateThatWasApplied) {
    // CrashServer both shuts the database down and starts it again, so the start step has nothing
    // left to do and just reports success.
    outage::Tally tally = CreateThrough(
        8, [&] { return cluster.CrashServer(); }, [] { return true; });
    // Refusals and unanswered calls are added up over all phases for the printed line only. How
    // many COMMITs the crash catches depends on timing, so no number of them is required.
    int refused = 0, unanswered = 0;
    for (int p = outage::kBefore; p <= outage::kAfter; ++p) {
        for (const auto& [text, n] : tally.refusals[p]) refused += n;
        for (const auto& [text, n] : tally.unanswered[p]) unanswered += n;
    }
    std::printf("%zu created, %d refused, %d unanswered\n", tally.acknowledged.size(), refused,
                unanswered);
    for (const auto& [text, n] : tally.refusals[outage::kDown])
        EXPECT_EQ(text, "The record database is not available") << n << " x " << text;
    EXPECT_TRUE(tally.refusals[outage::kBefore].empty());
    EXPECT_GT(tally.doneAfter, 0) << "requests after the crash are served";
    outage::ExpectRefusalsNotAppliedAndAcknowledgedKept(
        tally, [&](const std::string& surname) { return Exists(surname); });
}

// A user change whose COMMIT the database never answers (it waits for a
// standby that does not exist, committed locally) before the database
// stops: velmsrv says the change may have been made, never that the user
// table could not be changed, and exits non-zero.
TEST_F(PostgresRestartUnderVelmsrv, AUserAddWhoseCommitGoesUnansweredSaysItMayHaveBeenMade) {
    std::string error;
    ASSERT_TRUE(cluster.HoldCommits(error)) << error;
    std::string output;
    // Starts at a value that neither success nor the expected exit code 1 uses, so a run that
    // never set it cannot pass.
    int rc = -1;
    // The command blocks on its COMMIT, so it runs in a thread while this one waits for the COMMIT
    // to hang and then stops the database. Stopping earlier could make the command fail before its
    // COMMIT was sent, which is a different case with a known outcome.
    std::thread add([&] {
        rc = RunVelmsrv({"user", "add", "WAITER", "--store", cluster.Uri("records", "pelmic_serve")},
                        "PW9\n", output);
    });
    std::string pid = cluster.CommitWaiting();
    bool stopped = cluster.StopServer();
    // The thread writes rc and output, so they are read only after the join. No ASSERT may come
    // before it either: returning with the thread still joinable would end the whole test program.
    add.join();
    EXPECT_FALSE(pid.empty()) << "the COMMIT did not wait";
    EXPECT_TRUE(stopped);
    EXPECT_EQ(rc, 1) << output;
    EXPECT_NE(output.find("the change to user WAITER may have been made"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("could not be changed"), std::string::npos) << output;
    // The database is started again only to look at the table. The row is there, so a message that
    // the change had failed would have been false.
    ASSERT_TRUE(cluster.StartServer());
    EXPECT_EQ(cluster.Value("records", "pelmic_owner",
                            "SELECT count(*) FROM velm_user WHERE userid = 'WAITER'"),
              "1")
        << "it had committed locally";
}

}  // namespace
