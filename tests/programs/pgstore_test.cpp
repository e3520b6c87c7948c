// What only the PostgreSQL store has: several connections creating at once,
// the server going away and coming back, the rights of the serving role,
// the versioned schema and its making by several at once, lock waits and
// deadlocks, messages without the password.
#include "programs/serve.h"
#include "programs/store.h"
#include "tests/programs/backends.h"
#include "tests/support/area.h"
#include "tests/support/outage.h"
#include "tests/support/testenv.h"
#include "stores/postgres/postgres.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSmithStore = 0;  // ZURURAVI
const programs::Caller kPgTester{"TESTER", "test"};

using testarea::AccountNo;
using testarea::Fields;
using testarea::Request;
using testarea::Response;

// The reply; one with the verdict outage::kNoReply when there was none,
// the outcome unknown.
_COMMAREA Serve(programs::Store& store, char code, const Fields& f,
                const programs::Bounds& bounds = {}) {
    _COMMAREA a = Request(code, f);
    if (!programs::Serve(store, kSmithStore, a, kPgTester, bounds)) {
        a.chReturnValue = outage::kNoReply;
        CommSetResponse(&a, "outcome unknown");
    }
    return a;
}

programs::Bounds For(std::chrono::milliseconds time) {
    programs::Bounds bounds;
    bounds.lockUntil = std::chrono::steady_clock::now() + time;
    return bounds;
}

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(backend.Fresh(error)) << error;
        store = Open(2000);
    }
    void TearDown() override { store.reset(); }
    std::unique_ptr<programs::Store> Open(int busyTimeoutMs) {
        std::string error;
        auto opened = backend.Open(busyTimeoutMs, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    // Runs sql as the tables' owner.
    void AsOwner(const std::string& sql) {
        std::string error;
        ASSERT_TRUE(Cluster().Exec(backend.Database(), "pelmic_owner", sql, error)) << error;
    }
    const pgtest::Cluster& Cluster() const { return backend.Cluster(); }
    backends::Postgres backend;
    std::unique_ptr<programs::Store> store;
};

TEST_F(PostgresStoreTest, EightConnectionsCreatingAtOnceGetDistinctNumbersNoneLost) {
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::string> numbers(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::string error;
            auto own = backend.Open(20000, error);  // a store and connection of its own
            for (int i = 0; i < kEach; ++i) {
                std::string surname = "T" + std::to_string(t) + "N" + std::to_string(i);
                _COMMAREA a = own ? Serve(*own, '1', {.surname = surname.c_str()}) : _COMMAREA{};
                numbers[t * kEach + i] =
                    a.chReturnValue == '0' ? AccountNo(a) : Response(a) + error;
            }
        });
    for (std::thread& t : threads) t.join();
    std::set<std::string> distinct(numbers.begin(), numbers.end());
    ASSERT_EQ(distinct.size(), numbers.size()) << *distinct.rbegin();
    EXPECT_EQ(*distinct.begin(), "00004");
    EXPECT_EQ(*distinct.rbegin(), "00203") << "no number was skipped";
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "AFTER"})), "00204");
}

TEST_F(PostgresStoreTest, OneSurnameCreatedByEightConnectionsAtOnceGoesInOnce) {
    constexpr int kThreads = 8, kRounds = 5;
    std::vector<std::unique_ptr<programs::Store>> stores;
    for (int t = 0; t < kThreads; ++t) stores.push_back(Open(20000));
    for (int round = 0; round < kRounds; ++round) {
        std::string surname = "SAME" + std::to_string(round);
        std::atomic<int> ready{0};
        std::vector<std::string> replies(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (++ready; ready < kThreads;) std::this_thread::yield();
                _COMMAREA a = Serve(*stores[t], '1', {.surname = surname.c_str()});
                replies[t] = a.chReturnValue == '0' ? "done " + AccountNo(a) : Response(a);
            });
        for (std::thread& t : threads) t.join();
        std::map<std::string, int> count;
        for (const std::string& r : replies) ++count[r];
        std::string number = "0000" + std::to_string(4 + round);
        EXPECT_EQ(count["done " + number], 1) << surname;
        EXPECT_EQ(count["A record with that surname already exists"], kThreads - 1) << surname;
    }
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "AFTER"})), "00009")
        << "the refused creates gave their numbers back";
}

// A cluster of the test's own, whose server the test stops and starts, with
// the record tables in its database "records".
class PostgresRestart : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(cluster.MakePrivate(testenv::MakeTempDir() + "/state", error)) << error;
        ASSERT_TRUE(cluster.Exec("postgres", "pelmic_admin",
                                 "CREATE DATABASE records OWNER pelmic_owner", error))
            << error;
        ASSERT_TRUE(stores::InitPostgresSchema(cluster.Uri("records", "pelmic_owner"),
                                               "pelmic_serve", true, error))
            << error;
    }
    void OpenStore() {
        std::string error;
        store = stores::OpenPostgresStore(cluster.Uri("records", "pelmic_serve"), 2000, error);
        ASSERT_TRUE(store) << error;
    }
    void TearDown() override { store.reset(); }
    pgtest::Cluster cluster;
    std::unique_ptr<programs::Store> store;
};

// The server stopped and started again under a store that keeps serving:
// refusals while it is away, success after, and every write reported done
// is there.
TEST_F(PostgresRestart, RequestsDuringTheOutageAreRefusedAndNoAcknowledgedWriteIsLost) {
    ASSERT_NO_FATAL_FAILURE(OpenStore());
    outage::Tally tally = outage::Run(
        4,
        [&](const std::string& surname) {
            return Serve(*store, '1', {.surname = surname.c_str()});
        },
        [&] { return cluster.StopServer(); }, [&] { return cluster.StartServer(); });
    outage::ExpectClearRefusalsOnlyDuring(tally);
    std::string count = cluster.Value("records", "pelmic_owner",
                                      "SELECT count(*) FROM customer WHERE surname LIKE 'R%'");
    EXPECT_GE(std::stoi(count), static_cast<int>(tally.acknowledged.size()));
    outage::ExpectRefusalsNotAppliedAndAcknowledgedKept(tally, [&](const std::string& surname) {
        return Serve(*store, '2', {.surname = surname.c_str()}).chReturnValue == '0';
    });
}

// A COMMIT whose answer never comes: the server is made to wait for a
// standby that does not exist, so every COMMIT hangs after committing
// locally, until its connection is ended. The store then asks new
// connections what became of the transaction, until the operation's time
// is up: a server back by then is asked; one that is not leaves the
// outcome unknown, which is never reported as a refusal.
TEST_F(PostgresRestart, ACommitWhoseAnswerIsLostIsAskedAbout) {
    std::string error;
    // The store's connections are made once new ones have the setting.
    ASSERT_TRUE(cluster.HoldCommits(error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenStore());

    _COMMAREA a{};
    std::thread create([&] { a = Serve(*store, '1', {.surname = "ENDED"}); });
    std::string pid = cluster.CommitWaiting();
    if (pid.empty()) cluster.StopServer();  // so that the create returns
    EXPECT_FALSE(pid.empty()) << "the COMMIT did not wait";
    EXPECT_TRUE(cluster.Exec("postgres", "pelmic_admin", "SELECT pg_terminate_backend(" + pid + ")",
                             error));
    create.join();
    if (pid.empty()) return;
    EXPECT_EQ(a.chReturnValue, '0') << "the transaction committed: " << Response(a);
    EXPECT_EQ(AccountNo(a), "00004");

    std::thread asked(
        [&] { a = Serve(*store, '1', {.surname = "ASKED"}, For(std::chrono::seconds(30))); });
    EXPECT_FALSE(cluster.CommitWaiting().empty());
    EXPECT_TRUE(cluster.StopServer());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(cluster.StartServer());
    asked.join();
    EXPECT_EQ(a.chReturnValue, '0') << "asked again once the server was back: " << Response(a);
    EXPECT_EQ(AccountNo(a), "00005");

    std::thread unknown(
        [&] { a = Serve(*store, '1', {.surname = "UNKNOWN"}, For(std::chrono::seconds(2))); });
    EXPECT_FALSE(cluster.CommitWaiting().empty());
    EXPECT_TRUE(cluster.StopServer());
    unknown.join();
    EXPECT_EQ(a.chReturnValue, outage::kNoReply) << "never a refusal: " << Response(a);
    ASSERT_TRUE(cluster.StartServer());
    _COMMAREA r = Serve(*store, '2', {.surname = "UNKNOWN"});
    EXPECT_EQ(r.chReturnValue, '0') << "it had committed locally: " << Response(r);
}

TEST_F(PostgresStoreTest, TheServingRoleServesButCannotChangeTheTables) {
    std::string error;
    for (const char* sql :
         {"ALTER TABLE customer ADD COLUMN extra integer", "DROP TABLE customer",
          "CREATE TABLE intruder (x integer)", "UPDATE schema_version SET version = 7",
          "TRUNCATE customer", "CREATE INDEX ON customer (first_name)"})
        EXPECT_FALSE(Cluster().Exec(backend.Database(), "pelmic_serve", sql, error)) << sql;
    EXPECT_EQ(Cluster().Value(backend.Database(), "pelmic_serve",
                              "SELECT rolsuper FROM pg_roles"
                              " WHERE rolname = current_user"),
              "f");
    _COMMAREA c = Serve(*store, '1', {.surname = "SERVED"});
    EXPECT_EQ(c.chReturnValue, '0') << Response(c);
    EXPECT_EQ(Serve(*store, '3', {.surname = "SERVED", .accountNo = "00004", .firstName = "Sue"})
                  .chReturnValue,
              '0');
    EXPECT_EQ(Serve(*store, '4', {.surname = "SERVED", .accountNo = "00004"}).chReturnValue, '0');
}

TEST_F(PostgresStoreTest, TablesCannotBeMadeByARoleThatMayNotCreateThem) {
    std::string error;
    std::string other = Cluster().NewDatabase(error);
    ASSERT_FALSE(other.empty()) << error;
    EXPECT_FALSE(
        stores::InitPostgresSchema(Cluster().Uri(other, "pelmic_serve"), "", false, error));
    EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
    EXPECT_NE(error.find("database \"" + other + "\" on server " + Cluster().Dir()),
              std::string::npos)
        << error;
    Cluster().DropDatabase(other);
}

TEST_F(PostgresStoreTest, ADatabaseWithoutTheTablesIsRefusedByName) {
    std::string error;
    std::string other = Cluster().NewDatabase(error);
    ASSERT_FALSE(other.empty()) << error;
    EXPECT_FALSE(stores::OpenPostgresStore(Cluster().Uri(other, "pelmic_serve"), 200, error));
    EXPECT_EQ(error, "database \"" + other + "\" on server " + Cluster().Dir() +
                         ":5432: there are no record tables (make them with store init)");
    Cluster().DropDatabase(other);
}

TEST_F(PostgresStoreTest, ANewerSchemaIsRefusedAndLeftUnchanged) {
    AsOwner("UPDATE schema_version SET version = 6");
    std::string error;
    EXPECT_FALSE(stores::OpenPostgresStore(backend.ServeUri(), 200, error));
    EXPECT_NE(error.find("the record tables are of version 6, newer than this program knows (5);"
                         " they are left unchanged"),
              std::string::npos)
        << error;
    error.clear();
    EXPECT_FALSE(stores::InitPostgresSchema(backend.OwnerUri(), "pelmic_serve", true, error));
    EXPECT_NE(error.find("version 6, newer"), std::string::npos) << error;
    EXPECT_EQ(
        Cluster().Value(backend.Database(), "pelmic_owner", "SELECT version FROM schema_version"),
        "6");
    EXPECT_EQ(Cluster().Value(backend.Database(), "pelmic_owner", "SELECT count(*) FROM customer"),
              "36");
}

TEST_F(PostgresStoreTest, InitsStartingTogetherMakeOneSetOfTables) {
    std::string error;
    std::string other = Cluster().NewDatabase(error);
    ASSERT_FALSE(other.empty()) << error;
    constexpr int kThreads = 6;
    std::vector<std::string> errors(kThreads);
    std::vector<int> done(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            done[t] = stores::InitPostgresSchema(Cluster().Uri(other, "pelmic_owner"),
                                                 "pelmic_serve", true, errors[t]);
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(done[t]) << errors[t];
    EXPECT_EQ(Cluster().Value(other, "pelmic_owner", "SELECT count(*) FROM customer"), "36");
    EXPECT_EQ(Cluster().Value(other, "pelmic_owner", "SELECT count(*) FROM schema_version"), "1");
    auto second = stores::OpenPostgresStore(Cluster().Uri(other, "pelmic_serve"), 200, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(AccountNo(Serve(*second, '1', {.surname = "AFTER"})), "00004");
    second.reset();
    Cluster().DropDatabase(other);
}

/* As on SQLite: the highest free numbers come from the store's list, made
 * once and kept by the deletes; a number given by other means is passed
 * over. */
TEST_F(PostgresStoreTest, AfterTheLastNumberTheHighestFreeOnesComeFromTheList) {
    AsOwner("INSERT INTO customer SELECT 'ZURURAVI', to_char(n, 'FM00000'), 'FILL' || n, '', '',"
            " '', '', 0 FROM generate_series(4, 99999) AS n WHERE n NOT IN (500, 70000, 99000);"
            "UPDATE account_counter SET last = 99999 WHERE store = 'ZURURAVI'");
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "FIRST"})), "99000");
    AsOwner("INSERT INTO customer VALUES ('ZURURAVI', '70000', 'STRAY', '', '', '', '', 0)");
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "SECOND"})), "00500")
        << "a number taken meanwhile is passed over";
    ASSERT_EQ(Serve(*store, '4', {.surname = "FILL88888", .accountNo = "88888"}).chReturnValue,
              '0');
    ASSERT_EQ(Serve(*store, '4', {.surname = "FILL1234", .accountNo = "01234"}).chReturnValue, '0');
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "THIRD"})), "88888")
        << "a deleted number is listed";
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "FOURTH"})), "01234");
    _COMMAREA full = Serve(*store, '1', {.surname = "NOROOM"});
    EXPECT_EQ(full.chReturnValue, '1');
    EXPECT_EQ(Response(full), "No free account number left in this database");
    ASSERT_EQ(Serve(*store, '4', {.surname = "SMITH", .accountNo = "00001"}).chReturnValue, '0');
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "NOROOM"})), "00001");
}

TEST_F(PostgresStoreTest, AfterTheLastNumberFreeOnesAreUsedUntilNoneIsLeft) {
    AsOwner("UPDATE account_counter SET last = 99999 WHERE store = 'ZURURAVI';"
            "INSERT INTO customer VALUES ('ZURURAVI', '99999', 'LAST', '', '', '', '', 0)");
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "NEXT"})), "99998");
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "NEXT2"})), "99997");
    AsOwner("INSERT INTO customer SELECT 'ZURURAVI', to_char(n, 'FM00000'), 'FILL' || n, '', '', "
            "'', '', 0"
            " FROM generate_series(4, 99996) AS n");
    _COMMAREA full = Serve(*store, '1', {.surname = "NOROOM"});
    EXPECT_EQ(full.chReturnValue, '1');
    EXPECT_EQ(Response(full), "No free account number left in this database");
    ASSERT_EQ(Serve(*store, '4', {.surname = "JONES", .accountNo = "00002"}).chReturnValue, '0');
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "NOROOM"})), "00002")
        << "a freed number is used again";
}

// A transaction holding the store's counter row makes a create wait no
// longer than the store's lock time-out; reads do not wait at all.
TEST_F(PostgresStoreTest, ALockHeldElsewhereGivesABusyRefusalNotAHang) {
    store = Open(200);
    PGconn* locker = PQconnectdb(backend.OwnerUri().c_str());
    ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
    PQclear(
        PQexec(locker, "BEGIN; SELECT * FROM account_counter WHERE store = 'ZURURAVI' FOR UPDATE"));
    _COMMAREA c = Serve(*store, '1', {.surname = "LOCKED"});
    EXPECT_EQ(c.chReturnValue, '1');
    EXPECT_EQ(Response(c), "The record database is busy; try again later");
    EXPECT_EQ(Serve(*store, '2', {.surname = "SMITH"}).chReturnValue, '0')
        << "readers are not blocked";

    auto patient = Open(60000);  // a request's bounds cut the store's own minute short
    programs::Bounds soon;
    soon.lockUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    auto start = std::chrono::steady_clock::now();
    _COMMAREA b = Request('1', {.surname = "LOCKED"});
    programs::Serve(*patient, kSmithStore, b, kPgTester, soon);
    EXPECT_EQ(Response(b), "The record database is busy; try again later");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    PQclear(PQexec(locker, "ROLLBACK"));
    PQfinish(locker);
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "LOCKED"})), "00004")
        << "the refusal lost nothing";
}

// A change sent again is answered from the request id it claimed, also
// while what the change itself would lock is held by another transaction:
// the change's own statements wait and give up, and the reply remembered
// the first time is the answer all the same. Nothing it did stays: the
// account number a repeated create took goes back.
TEST_F(PostgresStoreTest, AChangeSentAgainIsAnsweredWhileWhatItLocksIsHeldElsewhere) {
    struct Case {
        const char* what;
        char code;
        Fields fields;
        const char* lock;  // what another transaction holds at the second sending
    };
    // clang-format off
    const Case cases[] = {
        {"create", '1', {.surname = "AGAIN", .firstName = "Ann"},
         "SELECT * FROM account_counter WHERE store = 'ZURURAVI' FOR UPDATE"},
        {"update", '3', {.surname = "AGAIN", .accountNo = "00004", .firstName = "Bo", .balance = 9},
         "SELECT * FROM customer WHERE surname = 'AGAIN' FOR UPDATE"},
        {"delete", '4', {.surname = "AGAIN", .accountNo = "00004"},
         "SELECT * FROM customer WHERE surname = 'AGAIN' FOR UPDATE"},
    };
    // clang-format on
    auto sendOnce = [&](char code, const Fields& f, const std::string& id,
                        const programs::Bounds& bounds) {
        _COMMAREA a = Request(code, f);
        programs::Sending sending{id};
        EXPECT_TRUE(programs::Serve(*store, kSmithStore, a, kPgTester, bounds, &sending));
        return a;
    };
    char fill = 'a';
    for (const Case& c : cases) {
        std::string id(16, fill++);
        _COMMAREA first = sendOnce(c.code, c.fields, id, {});
        ASSERT_EQ(first.chReturnValue, '0') << c.what << ": " << Response(first);
        PGconn* locker = PQconnectdb(backend.OwnerUri().c_str());
        ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
        PQclear(PQexec(locker, ("BEGIN; " + std::string(c.lock)).c_str()));
        _COMMAREA again = sendOnce(c.code, c.fields, id, For(std::chrono::milliseconds(300)));
        PQclear(PQexec(locker, "ROLLBACK"));
        PQfinish(locker);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&again), COMMAREA_LENGTH),
                  std::string(reinterpret_cast<const char*>(&first), COMMAREA_LENGTH))
            << c.what << ": " << Response(again);
    }
    EXPECT_EQ(AccountNo(Serve(*store, '1', {.surname = "AFTER"})), "00005")
        << "the repeated create took no number";
}

// The server forgets the statements a connection prepared (as a pooler
// that resets sessions, or DEALLOCATE, makes it): here once, by a trigger,
// in the middle of the second update, whose audit row's statement was
// prepared by the first. The update is run again on statements prepared
// afresh and is made once; nobody is shown the missing statement.
TEST_F(PostgresStoreTest, StatementsTheServerForgotArePreparedAgainUnseen) {
    AsOwner("CREATE SEQUENCE forget_count");
    AsOwner("CREATE FUNCTION forget_statements() RETURNS trigger LANGUAGE plpgsql"
            " SECURITY DEFINER AS $$BEGIN IF nextval('forget_count') = 2 THEN"
            " EXECUTE 'DEALLOCATE ALL'; END IF; RETURN NEW; END$$");
    AsOwner("CREATE TRIGGER forget AFTER UPDATE ON customer"
            " FOR EACH ROW EXECUTE FUNCTION forget_statements()");
    for (int16_t balance : {6, 7}) {
        _COMMAREA u = Serve(
            *store, '3',
            {.surname = "SMITH", .accountNo = "00001", .firstName = "Jo", .balance = balance});
        EXPECT_EQ(Response(u), "Customer record updated") << balance;
    }
    auto owner = [&](const char* sql) {
        return Cluster().Value(backend.Database(), "pelmic_owner", sql);
    };
    EXPECT_EQ(owner("SELECT last_value FROM forget_count"), "3")
        << "the second update was run again after the statements were forgotten";
    EXPECT_EQ(owner("SELECT balance FROM customer WHERE store = 'ZURURAVI' AND surname = 'SMITH'"),
              "7");
    EXPECT_EQ(owner("SELECT string_agg(balance_after::text, ',' ORDER BY id) FROM audit"
                    " WHERE program = 'ZURURAVI' AND code = '3'"),
              "6,7")
        << "each made once";
    EXPECT_EQ(Response(Serve(*store, '2', {.surname = "SMITH"})), "Customer record read");
}

// The record server's credential check, made by the store inside each
// request's own transaction: the admission sees the stored hash (none for
// an unknown user), and a request it refuses reads and changes nothing.
TEST_F(PostgresStoreTest, TheAdmissionSeesTheStoredHashAndWhatItRefusesChangesNothing) {
    AsOwner("INSERT INTO velm_user VALUES ('ANN', 'stored-hash')");
    ASSERT_TRUE(store->AdmitsWithin());
    struct Case {
        const char* what;
        char code;
        Fields fields;
    };
    // clang-format off
    const Case cases[] = {
        {"create", '1', {.surname = "NEWONE", .firstName = "Ann"}},
        {"read", '2', {.surname = "SMITH"}},
        {"update", '3', {.surname = "SMITH", .accountNo = "00001", .firstName = "Jo", .balance = 7}},
        {"delete", '4', {.surname = "SMITH", .accountNo = "00001"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const char* userid : {"ANN", "NOBODY"}) {
            std::string seen = "(not asked)";
            programs::Admission refuse{userid, [&](const std::string* hash) {
                                           seen = hash ? *hash : "(none)";
                                           return false;
                                       }};
            programs::Bounds bounds;
            bounds.admission = &refuse;
            _COMMAREA a = Request(c.code, c.fields);
            programs::Serve(*store, kSmithStore, a, kPgTester, bounds);
            EXPECT_EQ(Response(a), "The user ID and password were refused") << c.what;
            EXPECT_EQ(seen, userid[0] == 'A' ? "stored-hash" : "(none)") << c.what;
            if (c.code == '2') {
                EXPECT_EQ(testarea::Text(a.szFirstName, sizeof a.szFirstName), "")
                    << "nothing read is handed out";
            }
        }
        _COMMAREA smith = Serve(*store, '2', {.surname = "SMITH"});
        EXPECT_EQ(testarea::Text(smith.szFirstName, sizeof smith.szFirstName), "John")
            << c.what << " changed nothing";
        EXPECT_EQ(Response(Serve(*store, '2', {.surname = "NEWONE"})),
                  "No customer record with that surname")
            << c.what << " created nothing";
    }
    for (const Case& c : cases) {
        programs::Admission admit{"ANN", [](const std::string* hash) { return hash != nullptr; }};
        programs::Bounds bounds;
        bounds.admission = &admit;
        bounds.lockUntil = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        _COMMAREA a = Request(c.code, c.fields);
        programs::Serve(*store, kSmithStore, a, kPgTester, bounds);
        EXPECT_EQ(a.chReturnValue, '0') << c.what << " admitted: " << Response(a);
    }
    EXPECT_EQ(Response(Serve(*store, '2', {.surname = "SMITH"})),
              "No customer record with that surname")
        << "the admitted delete went through";
}

// The create waits for a surname another transaction inserted; that one then
// waits for the counter row the create holds. The server ends the create's
// transaction (its wait is the older), and the store runs it again.
TEST_F(PostgresStoreTest, ADeadlockedCreateIsRunAgain) {
    PGconn* other = PQconnectdb(Cluster().Uri(backend.Database(), "pelmic_admin").c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    PQclear(PQexec(other,
                   "BEGIN; SET LOCAL deadlock_timeout = '60s';"
                   "INSERT INTO customer VALUES ('ZURURAVI', '50000', 'DEAD', '', '', '', '', 0)"));
    _COMMAREA c{};
    std::thread create([&] { c = Serve(*store, '1', {.surname = "DEAD"}); });
    for (int i = 0; i < 500; ++i) {
        std::string waiting = Cluster().Value(backend.Database(), "pelmic_admin",
                                              "SELECT count(*) FROM pg_locks WHERE NOT granted");
        if (waiting == "1") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    PGresult* upd =
        PQexec(other, "UPDATE account_counter SET last = last WHERE store = 'ZURURAVI'");
    EXPECT_EQ(PQresultStatus(upd), PGRES_COMMAND_OK)
        << PQresultErrorMessage(upd) << "the create's transaction was the one ended";
    PQclear(upd);
    PQclear(PQexec(other, "ROLLBACK"));
    create.join();
    PQfinish(other);
    EXPECT_EQ(c.chReturnValue, '0') << Response(c);
    EXPECT_EQ(AccountNo(c), "00004");
}

TEST_F(PostgresStoreTest, MessagesNameServerAndDatabaseNeverThePassword) {
    std::string error;
    std::string uri = "postgresql://pelmic_pw:not-the-password@/" + backend.Database() +
                      "?host=" + Cluster().Dir();
    EXPECT_FALSE(stores::OpenPostgresStore(uri, 200, error));
    EXPECT_EQ(error.find("not-the-password"), std::string::npos) << error;
    EXPECT_NE(error.find("database \"" + backend.Database() + "\" on server " + Cluster().Dir() +
                         ":5432"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
    for (const char* bad :
         {"postgresql://u:secret%zz@/db", "postgresql://u:secret@/db?nosuch=secret",
          "postgres://u:secret@host:99999999/db"}) {
        error.clear();
        EXPECT_FALSE(stores::OpenPostgresStore(bad, 200, error)) << bad;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_FALSE(error.empty()) << bad;
    }
    std::string right =
        "postgresql://pelmic_pw:pw-secret-42@/" + backend.Database() + "?host=" + Cluster().Dir();
    AsOwner("GRANT SELECT ON schema_version TO pelmic_pw");
    EXPECT_TRUE(stores::OpenPostgresStore(right, 200, error)) << error;
}

}  // namespace

namespace {

TEST(PostgresUrl, PasswordsAreFoundAndNamesGiveNoURL) {
    struct Case {
        const char* url;
        bool postgres, password;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {"postgresql://velm@db1.example.com:5433/records", true, false,
         "database \"records\" on server db1.example.com:5433"},
        {"postgres://velm:s3cret@db1/records", true, true, "database \"records\" on server db1"},
        {"postgresql:///records?host=/run/pg&password=s3cret", true, true,
         "database \"records\" on server /run/pg"},
        {"postgresql://db1,db2/records?user=velm", true, false, "database \"records\" on server db1,db2"},
        {"postgresql://u:s3cret%zz@/db", true, true, "a PostgreSQL database (the URL is not valid)"},
        {"postgresql://", true, false, "database \"(the default)\" on server (the default)"},
        {"sqlite:/var/lib/velmsrv/records.db", false, true, "a PostgreSQL database (the URL is not valid)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(stores::IsPostgresUrl(c.url), c.postgres) << c.url;
        EXPECT_EQ(stores::PostgresUrlHasPassword(c.url), c.password) << c.url;
        EXPECT_EQ(stores::PostgresUrlName(c.url), c.name) << c.url;
    }
}

}  // namespace
