// The audit trail of both stores: one row per applied change, in the
// change's transaction, naming its caller; none for reads, refusals and
// rolled-back changes; rows that the serving side cannot change or delete;
// an older store brought up to the schema with its records kept; on
// PostgreSQL, the rights of the serving role and two servers on one
// database.
#include "programs/audit.h"
#include "programs/names.h"
#include "programs/serve.h"
#include "programs/store.h"
#include "commarea/commfield.h"
#include "tests/programs/backends.h"
#include "tests/programs/olderfiles.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"
#include "stores/sqlite/sqlite.h"
#include "stores/postgres/postgres.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace {

using programs::AuditEntry;
using testarea::Fields;
using testarea::Request;
using testarea::Response;

// The first record created in this store gets account number 00004 and the next 00005. The tests
// below write those numbers out, so pointing this constant at another store can break them.
constexpr int kStore = 3;  // the samples' store of a fresh database is left alone
// The default caller of the tests that use the store directly. Its two values are expected back as
// the userid and peer of the audit rows.
const programs::Caller kAlice{"ALICE", "192.0.2.7"};

// Takes ownership of the audit, so it is closed on return. One that did not open, or a listing
// that failed, is reported as a non-fatal failure and the test goes on with the rows gathered so
// far, perhaps none. Callers therefore assert the number of rows before they index into them.
std::vector<AuditEntry> Rows(std::unique_ptr<programs::Audit> audit, const std::string& error,
                             const programs::AuditFilter& filter) {
    std::vector<AuditEntry> rows;
    EXPECT_TRUE(audit) << error;
    if (!audit) return rows;
    std::string reason;
    // List hands over one entry at a time; each is copied, so that the rows outlive the audit they
    // came from.
    EXPECT_TRUE(audit->List(
        filter, [&](const AuditEntry& e) { rows.push_back(e); }, reason))
        << reason;
    return rows;
}

// Reads the trail of a SQLite file by its path, opened anew for each call and apart from any store
// the test holds open. The fixture's member of the same name hides this one inside AuditTest.
std::vector<AuditEntry> Trail(const std::string& path, const programs::AuditFilter& filter = {}) {
    std::string error;
    auto audit = stores::OpenSqliteAudit(path, 1000, error);
    return Rows(std::move(audit), error, filter);
}

// Runs SQL on the file past the store, through a connection of its own, so a refusal comes from
// the database itself and not from the store's code. Returns SQLite's result code; the message is
// the connection's last error text, and is set on success too.
int Exec(const std::string& path, const char* sql, std::string& message) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // The text belongs to the connection, so it has to be copied before the close.
    message = sqlite3_errmsg(db);
    sqlite3_close(db);
    return rc;
}

// A store of each backend on a new database with the sample customers.
class AuditTest : public ::testing::TestWithParam<backends::Kind> {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests may use backend and
    // store without checking them for null.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(backends::OpenFresh(GetParam(), backend, store, error)) << error;
    }
    // Closes the store while its backend still exists. The members are declared in that order too,
    // store last, so plain destruction would keep the same rule.
    void TearDown() override { store.reset(); }
    // Runs one request in this process. The area is both request and reply: Serve changes it in
    // place and the copy returned carries chReturnValue, '0' for done and '1' for refused, and the
    // reply text.
    _COMMAREA Serve(char code, const Fields& f, const programs::Bounds& bounds = {},
                    int program = kStore, const programs::Caller& caller = kAlice) {
        _COMMAREA a = Request(code, f);
        programs::Serve(*store, program, a, caller, bounds);
        return a;
    }
    // Asks the backend for its audit, so the same test body reads the trail of either database.
    std::vector<AuditEntry> Trail(const programs::AuditFilter& filter = {}) {
        std::string error;
        auto audit = backend->Audit(error);
        return Rows(std::move(audit), error, filter);
    }
    std::unique_ptr<backends::Backend> backend;
    std::unique_ptr<programs::Store> store;
};

// The backend's name becomes part of the test name, so it must be unique and hold just the
// characters googletest allows there.
INSTANTIATE_TEST_SUITE_P(Stores, AuditTest, ::testing::ValuesIn(backends::All()),
                         [](const auto& test) { return std::string(test.param.name); });

// What one side of an audit row should hold. Surname and account number are not here because a row
// carries them once, outside its before and after.
struct Fieldset {
    const char* firstName;
    const char* address[3];
    int balance;
};

// Compares one side of a row. A null want means that the side must be absent, as before is for a
// create and after for a delete.
void ExpectFields(const std::optional<programs::Customer>& got, const Fieldset* want,
                  const char* what) {
    // Fatal, because the lines below dereference got. It leaves this helper alone; the calling
    // test carries on with its next check.
    ASSERT_EQ(got.has_value(), want != nullptr) << what;
    if (!want) return;
    EXPECT_EQ(got->firstName, want->firstName) << what;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got->address[i], want->address[i]) << what << " line " << i + 1;
    EXPECT_EQ(got->balance, want->balance) << what;
}

// Runs a list of steps, gathers those that should leave a row, then matches that list with the
// trail position by position. A row too many, a row missing or two rows exchanged all show up.
TEST_P(AuditTest, EveryAppliedChangeHasOneRowWithItsFieldsBeforeAndAfterAndNothingElseHasAny) {
    const Fieldset created{"Ann", {"3 Low Rd", "", ""}, 42};
    const Fieldset firstUpdate{"Anne", {"3 Low Rd", "Leeds", ""}, 50};
    const Fieldset secondUpdate{"Anne", {"3 Low Rd", "Leeds", ""}, 20};
    struct Step {
        char code;
        Fields fields;
        char verdict;
        // A create has just after, a delete just before, an update both.
        const Fieldset* before;  // the row the step leaves; none when both are null
        const Fieldset* after;
    };
    // The codes are 1 create, 2 read, 3 update and 4 delete. Of the nine steps four are applied:
    // the create, two updates and one delete. Each one's before is the previous one's after, so
    // the balance runs 42, 50, 20 and then the record is gone. The delete with account 00009 is
    // refused although the surname exists, since both must match.
    const Step steps[] = {
        {'1',
         {.surname = "TAYLOR", .firstName = "Ann", .address = {"3 Low Rd"}, .balance = 42},
         '0',
         nullptr,
         &created},
        {'1', {.surname = "TAYLOR", .firstName = "Bob"}, '1', nullptr, nullptr},  // surname taken
        {'2', {.surname = "TAYLOR"}, '0', nullptr, nullptr},                      // a read
        {'3',
         {.surname = "TAYLOR",
          .accountNo = "00004",
          .firstName = "Anne",
          .address = {"3 Low Rd", "Leeds"},
          .balance = 50},
         '0',
         &created,
         &firstUpdate},
        {'3',
         {.surname = "TAYLOR",
          .accountNo = "00004",
          .firstName = "Anne",
          .address = {"3 Low Rd", "Leeds"},
          .balance = 20},
         '0',
         &firstUpdate,
         &secondUpdate},
        {'3', {.surname = "NOBODY", .accountNo = "00004", .firstName = "X"}, '1', nullptr, nullptr},
        {'4', {.surname = "TAYLOR", .accountNo = "00009"}, '1', nullptr, nullptr},
        {'4', {.surname = "TAYLOR", .accountNo = "00004"}, '0', &secondUpdate, nullptr},
        {'4', {.surname = "TAYLOR", .accountNo = "00004"}, '1', nullptr, nullptr},  // gone already
    };
    std::vector<const Step*> applied;
    for (const Step& s : steps) {
        _COMMAREA a = Serve(s.code, s.fields);
        // Fatal, since later steps build on earlier ones: if the create failed, every update and
        // delete after it would fail too and hide the cause.
        ASSERT_EQ(a.chReturnValue, s.verdict)
            << s.code << " " << s.fields.surname << ": " << Response(a);
        if (s.before || s.after) applied.push_back(&s);
    }
    std::vector<AuditEntry> rows = Trail();
    // Checked before the loop because it indexes applied with the same i.
    ASSERT_EQ(rows.size(), applied.size());
    int64_t previous = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const AuditEntry& r = rows[i];
        std::string what = "row " + std::to_string(i + 1);
        EXPECT_EQ(r.code, applied[i]->code) << what;
        EXPECT_EQ(r.userid, "ALICE") << what;
        EXPECT_EQ(r.peer, "192.0.2.7") << what;
        EXPECT_EQ(r.program, programs::ProgramName(kStore)) << what;
        EXPECT_EQ(r.accountNo, "00004") << what;
        EXPECT_EQ(r.surname, "TAYLOR") << what;
        ExpectFields(r.before, applied[i]->before, (what + " before").c_str());
        ExpectFields(r.after, applied[i]->after, (what + " after").c_str());
        // Equal times are allowed, as two quick changes can fall in the same microsecond.
        EXPECT_GE(r.atMicros, previous) << what << ": newest last";
        previous = r.atMicros;
    }
    // The limit is 60 seconds in microseconds. A row timed in seconds or milliseconds would lie
    // decades back by this reckoning and fail.
    EXPECT_LE(programs::AuditNowMicros() - rows.front().atMicros, 60'000'000)
        << "times are now, in microseconds";
}

// A bound whose mayCommit answers false turns back changes that would otherwise succeed. Neither
// the record nor the trail may show a trace of them.
TEST_P(AuditTest, AChangeRolledBackAtItsCommitLeavesNoRow) {
    // Made without the bound, so that it commits and the update and delete below have a real
    // record, 00004, to act on. Without it they would be refused for want of a record, and the
    // reply text would differ.
    ASSERT_EQ(Serve('1', {.surname = "KEPT", .balance = 5}).chReturnValue, '0');
    programs::Bounds late;
    late.mayCommit = [] { return false; };
    const std::pair<char, Fields> changes[] = {
        {'1', {.surname = "NEVER", .balance = 1}},
        {'3', {.surname = "KEPT", .accountNo = "00004", .balance = 99}},
        {'4', {.surname = "KEPT", .accountNo = "00004"}},
    };
    for (const auto& [code, fields] : changes) {
        _COMMAREA a = Serve(code, fields, late);
        EXPECT_EQ(a.chReturnValue, '1') << code;
        EXPECT_EQ(Response(a), "The request ran out of time; nothing was changed") << code;
    }
    std::vector<AuditEntry> rows = Trail();
    ASSERT_EQ(rows.size(), 1u) << "only the create that committed";
    EXPECT_EQ(rows[0].surname, "KEPT");
    // Still 5: the update would have made it 99, and the delete would have made this read fail.
    _COMMAREA r = Serve('2', {.surname = "KEPT"});
    EXPECT_EQ(CommQueryBalance(&r), 5) << "and the record is as it was";
}

// The audit row is written in the change's own transaction: when it cannot
// be (a trigger planted in the database aborts every insert of one), the
// change is refused and the record is as it was.
TEST_P(AuditTest, AChangeWhoseAuditRowCannotBeWrittenIsRefusedAndChangesNothing) {
    // This create has to come before the trigger is planted, or it would be refused as well. Its
    // row is the one counted at the end.
    ASSERT_EQ(Serve('1', {.surname = "KEPT", .firstName = "Kay", .balance = 5}).chReturnValue, '0');
    std::string error;
    // The cast is null for the other backend, so one of the two blocks runs. Each plants the same
    // obstacle in its own database's SQL.
    if (auto* sqlite = dynamic_cast<backends::Sqlite*>(backend.get())) {
        ASSERT_EQ(Exec(sqlite->Path(),
                       "CREATE TRIGGER planted BEFORE INSERT ON audit"
                       " BEGIN SELECT RAISE(ABORT, 'no audit row'); END",
                       error),
                  SQLITE_OK)
            << error;
    }
    // Run as the owner, because the serving role may not put triggers on the table. The function
    // comes first, as CREATE TRIGGER refers to it.
    if (auto* pg = dynamic_cast<backends::Postgres*>(backend.get())) {
        ASSERT_TRUE(
            pg->Cluster().Exec(pg->Database(), "pelmic_owner",
                               "CREATE FUNCTION planted() RETURNS trigger LANGUAGE plpgsql AS"
                               " $$BEGIN RAISE EXCEPTION 'no audit row'; END$$;"
                               " CREATE TRIGGER planted BEFORE INSERT ON audit FOR EACH ROW "
                               "EXECUTE FUNCTION planted()",
                               error))
            << error;
    }
    const std::pair<char, Fields> changes[] = {
        {'3', {.surname = "KEPT", .accountNo = "00004", .firstName = "Kim", .balance = 99}},
        {'4', {.surname = "KEPT", .accountNo = "00004"}},
        {'1', {.surname = "NEVER", .balance = 1}},
    };
    // The reply is the store's general failure text; the trigger's own message, "no audit row",
    // does not reach the caller.
    for (const auto& [code, fields] : changes) {
        _COMMAREA a = Serve(code, fields);
        EXPECT_EQ(a.chReturnValue, '1') << code;
        EXPECT_EQ(Response(a), "The record database could not be used") << code;
    }
    _COMMAREA r = Serve('2', {.surname = "KEPT"});
    // Fatal, because a refused read would leave no balance or first name worth comparing.
    ASSERT_EQ(r.chReturnValue, '0') << "the delete was not applied: " << Response(r);
    EXPECT_EQ(CommQueryBalance(&r), 5) << "the update was not applied";
    EXPECT_EQ(testarea::Text(r.szFirstName, sizeof r.szFirstName), "Kay");
    EXPECT_EQ(Serve('2', {.surname = "NEVER"}).chReturnValue, '1') << "the create was not applied";
    EXPECT_EQ(Trail().size(), 1u) << "only the create before the trigger";
}

// The rule is held by the database file: each statement comes through a fresh connection that
// knows nothing of the store. Prune is the one way past it here, and the rule must be in force
// again afterwards.
TEST(SqliteAudit, RowsCannotBeChangedOrDeletedButPruneRemovesTheOlderOnes) {
    std::string path = testenv::MakeTempDir("pelmic-audit") + "/records.db", error;
    auto store = stores::OpenSqliteStore(path, 1000, error, stores::SchemaSetup::Create);
    ASSERT_TRUE(store) << error;
    // Stands in for the fixture's Serve, which a plain TEST does not have.
    auto Serve = [&](char code, const Fields& f) {
        _COMMAREA a = Request(code, f);
        programs::Serve(*store, kStore, a, kAlice);
        return a;
    };
    ASSERT_EQ(Serve('1', {.surname = "OLD"}).chReturnValue, '0');
    // Sets a time between the two rows. If OLD is written no later than T, this is at least T + 1,
    // and the sleep of 2000 microseconds puts NEW well beyond it. Without the sleep both rows
    // could fall on the same side.
    int64_t between = programs::AuditNowMicros() + 1;
    usleep(2000);
    ASSERT_EQ(Serve('1', {.surname = "NEW"}).chReturnValue, '0');
    std::string message;
    for (const char* sql : {"UPDATE audit SET balance_after = 1000", "DELETE FROM audit",
                            "UPDATE audit SET userid = 'MALLORY' WHERE surname = 'OLD'"}) {
        // Any failure would satisfy the first check, a misspelt column too; looking for "audit
        // rows" in the message ties it to the guard.
        EXPECT_NE(Exec(path, sql, message), SQLITE_OK) << sql;
        EXPECT_NE(message.find("audit rows"), std::string::npos) << message;
    }
    auto audit = stores::OpenSqliteAudit(path, 1000, error);
    ASSERT_TRUE(audit) << error;
    // Starts at a value no count can have, so a Prune that left it unset would be noticed.
    int64_t removed = -1;
    ASSERT_TRUE(audit->Prune(between, removed, error)) << error;
    EXPECT_EQ(removed, 1);
    std::vector<AuditEntry> rows = Trail(path);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].surname, "NEW");
    // Would succeed, and empty the trail, if Prune lifted the guard and did not put it back.
    EXPECT_NE(Exec(path, "DELETE FROM audit", message), SQLITE_OK)
        << "the guard is back after a prune";
    EXPECT_EQ(Trail(path).size(), 1u);
}

// Three creates differ in time, program and caller, so that each filter picks out a different set
// of them.
TEST_P(AuditTest, FiltersSelectByTimeProgramAccountAndUser) {
    ASSERT_EQ(Serve('1', {.surname = "FIRST"}).chReturnValue, '0');
    int64_t between = programs::AuditNowMicros() + 1;
    usleep(2000);
    // Another program and another user, written after the time in between. Accounts are numbered
    // within a program, so this create does not use up 00005, which goes to SECOND.
    ASSERT_EQ(Serve('1', {.surname = "OTHER"}, {}, kStore + 1, {"BOB", "192.0.2.8"}).chReturnValue,
              '0');
    ASSERT_EQ(Serve('1', {.surname = "SECOND"}).chReturnValue, '0');
    // A filter field left unset selects everything, and those that are set must all hold: the last
    // case asks for BOB's program with ALICE as user and gets nothing.
    struct Case {
        const char* what;
        programs::AuditFilter filter;
        std::vector<std::string> surnames;
    };
    // clang-format off
    const Case cases[] = {
        {"all", {}, {"FIRST", "OTHER", "SECOND"}},
        {"since", {.sinceMicros = between}, {"OTHER", "SECOND"}},
        {"until", {.untilMicros = between}, {"FIRST"}},
        {"program", {.program = programs::ProgramName(kStore + 1)}, {"OTHER"}},
        {"account", {.accountNo = "00005"}, {"SECOND"}},
        {"user", {.userid = "ALICE"}, {"FIRST", "SECOND"}},
        {"user and program", {.program = programs::ProgramName(kStore + 1), .userid = "ALICE"}, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Compared as a list, so the order of the rows counts as well, oldest first.
        std::vector<std::string> got;
        for (const AuditEntry& e : Trail(c.filter)) got.push_back(e.surname);
        EXPECT_EQ(got, c.surnames) << c.what;
    }
}

// The serving role (no superuser, owning nothing) may add and read rows,
// nothing else; removing them is the owner's, through audit prune.
TEST(PostgresAudit, TheServingRoleCanNeitherChangeNorDeleteRowsAndPruneIsTheOwners) {
    backends::Postgres backend;
    std::string error, output;
    ASSERT_TRUE(backend.Fresh(error)) << error;
    auto store = backend.Open(1000, error);
    ASSERT_TRUE(store) << error;
    _COMMAREA a = Request('1', {.surname = "AUDITED", .balance = 3});
    programs::Serve(*store, kStore, a, kAlice);
    ASSERT_EQ(a.chReturnValue, '0') << Response(a);
    const pgtest::Cluster& cluster = backend.Cluster();
    const std::string& db = backend.Database();
    // Has to hold for the rest to mean anything: PostgreSQL does not apply permission checks to a
    // superuser. It writes false as "f".
    EXPECT_EQ(cluster.Value(db, "pelmic_serve",
                            "SELECT rolsuper FROM pg_roles WHERE rolname = current_user"),
              "f");
    // The first three fail for want of a privilege and the last two for want of ownership, hence
    // two accepted messages. Another error, such as a syntax error, does not pass for a refusal.
    for (const char* sql :
         {"UPDATE audit SET balance_after = 1000", "DELETE FROM audit", "TRUNCATE audit",
          "DROP TABLE audit", "ALTER TABLE audit DROP COLUMN peer"}) {
        EXPECT_FALSE(cluster.Exec(db, "pelmic_serve", sql, error)) << sql;
        EXPECT_TRUE(error.find("permission denied") != std::string::npos ||
                    error.find("must be owner") != std::string::npos)
            << sql << ": " << error;
    }
    EXPECT_EQ(cluster.Value(db, "pelmic_owner", "SELECT balance_after FROM audit"), "3");
    // Far ahead, so that the row is older than the limit in both runs and the role alone decides
    // the outcome.
    std::string tomorrow = "2100-01-01";
    EXPECT_EQ(
        testsrv::RunVelmsrv({"audit", "prune", "--store", backend.ServeUri(), "--before", tomorrow},
                            "", output),
        1);
    EXPECT_NE(output.find("run audit prune as the role that owns the tables"), std::string::npos)
        << output;
    // The refused prune must also have removed nothing; the same command with the owner's URI then
    // takes the row.
    EXPECT_EQ(cluster.Value(db, "pelmic_owner", "SELECT count(*) FROM audit"), "1");
    EXPECT_EQ(
        testsrv::RunVelmsrv({"audit", "prune", "--store", backend.OwnerUri(), "--before", tomorrow},
                            "", output),
        0)
        << output;
    EXPECT_NE(output.find("removed 1 audit rows"), std::string::npos) << output;
    EXPECT_EQ(cluster.Value(db, "pelmic_owner", "SELECT count(*) FROM audit"), "0");
}

// The serving role may insert audit rows (it writes them) but not choose
// their time: a row it inserts back-dated, dated ahead or without a time
// has the database's time of the insert. Tables of version 2, whose rows
// took the time the insert named, gain that at store init.
TEST(PostgresAudit, TheServingRoleCannotChooseARowsTime) {
    backends::Postgres backend;
    std::string error;
    ASSERT_TRUE(backend.Fresh(error)) << error;
    const pgtest::Cluster& cluster = backend.Cluster();
    const std::string& db = backend.Database();
    // The order matters: the first pass needs the tables as Fresh made them, and the second takes
    // the same database back to version 2 and up again.
    for (bool fromVersionTwo : {false, true}) {
        SCOPED_TRACE(fromVersionTwo ? "brought up from version 2" : "made at this version");
        if (fromVersionTwo) {
            // Takes away what the later versions brought. The trigger goes before its function,
            // because PostgreSQL will not drop a function that a trigger still uses.
            ASSERT_TRUE(cluster.Exec(db, "pelmic_owner",
                                     "DROP TRIGGER audit_at_database_clock ON audit;"
                                     " DROP FUNCTION audit_at_database_clock();"
                                     " ALTER TABLE audit ALTER COLUMN at DROP DEFAULT;"
                                     " DROP TABLE request_memory; DROP TABLE free_account;"
                                     " UPDATE schema_version SET version = 2",
                                     error))
                << error;
            // Opening the store does not upgrade the tables. It refuses them, and the owner's
            // store init has to do the work.
            EXPECT_FALSE(backend.Open(1000, error));
            EXPECT_NE(error.find("older version"), std::string::npos) << error;
            ASSERT_TRUE(stores::InitPostgresSchema(backend.OwnerUri(), "pelmic_serve", true, error))
                << error;
            EXPECT_EQ(cluster.Value(db, "pelmic_owner", "SELECT max(version) FROM schema_version"),
                      "5");
        }
        // One time long past, one far ahead, and the column's default. The last matters most on
        // the second pass, where the default was dropped and store init has to restore it.
        for (const char* at : {"'2001-02-03 04:05:06+00'", "'2999-01-01 00:00:00+00'", "DEFAULT"}) {
            std::string insert =
                std::string("INSERT INTO audit (at, userid, peer, program, code, account_no,"
                            " surname) VALUES (") +
                at + ", 'FORGER', 'forged', 'ZURURAVI', '3', '00001', 'SMITH'); ";
            // The insert is accepted and its time replaced, so success is expected here even for
            // the false dates.
            ASSERT_TRUE(cluster.Exec(db, "pelmic_serve", insert, error)) << at << ": " << error;
            // abs makes the minute count both ways, so a row dated 2999 fails just as one dated
            // 2001 does.
            EXPECT_EQ(cluster.Value(db, "pelmic_owner",
                                    "SELECT count(*) FROM audit WHERE userid = 'FORGER' AND"
                                    " abs(extract(epoch FROM now() - at)) < 60"),
                      "1")
                << at << " was kept as the row's time";
            // Clears the table for the next count, which again expects exactly 1. The owner does
            // it, as the serving role may not delete.
            ASSERT_TRUE(cluster.Exec(db, "pelmic_owner",
                                     "DELETE FROM audit WHERE userid = 'FORGER'", error))
                << error;
        }
    }
    auto store = backend.Open(1000, error);
    ASSERT_TRUE(store) << error;
    _COMMAREA a = Request('1', {.surname = "TIMED"});
    programs::Serve(*store, kStore, a, kAlice);
    ASSERT_EQ(a.chReturnValue, '0') << Response(a);
    EXPECT_EQ(cluster.Value(db, "pelmic_owner",
                            "SELECT count(*) FROM audit WHERE surname = 'TIMED' AND"
                            " abs(extract(epoch FROM now() - at)) < 60"),
              "1")
        << "the store's own rows have the database's time";
}

// Two record servers on one database: each change is one row, whichever
// server made it, and both servers read the same trail.
TEST(PostgresAudit, AChangeThroughASecondServerOnTheSameDatabaseHasExactlyOneRow) {
    testenv::UseFreshHome();
    backends::Postgres backend;
    std::string error, output;
    ASSERT_TRUE(backend.Fresh(error)) << error;
    // Both servers get the same store URI, so whatever they share, they share through the
    // database.
    testsrv::Server first(testsrv::Server::Wire::Plain, "localhost", backend.ServeUri());
    testsrv::Server second(testsrv::Server::Wire::Plain, "localhost", backend.ServeUri());
    ASSERT_TRUE(first.Start()) << first.Log();
    ASSERT_TRUE(second.Start()) << second.Log();
    // Points the library at one server for this call by replacing PELMIC_SERVER, which is how the
    // calls below alternate between the two.
    auto call = [&](testsrv::Server& server, const _COMMAREA& area) {
        setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
        _COMMAREA reply{};
        EXPECT_EQ(testlib::Call("ZURURAVI", area, reply), 0) << server.Log();
        EXPECT_EQ(reply.chReturnValue, '0') << Response(reply);
    };
    // The record goes from 10 to 25 to 30, each change through the server that did not make the
    // one before. The closing read leaves no row, so three are expected.
    call(first, Request('1', {.surname = "SHARED", .balance = 10}));
    call(second, Request('3', {.surname = "SHARED", .accountNo = "00004", .balance = 25}));
    call(first, Request('3', {.surname = "SHARED", .accountNo = "00004", .balance = 30}));
    call(second, Request('2', {.surname = "SHARED"}));
    // Closes what the library opened and drops the setting, so that later tests in this process
    // are not sent to these servers.
    testlib::DestroyWindows();
    unsetenv("PELMIC_SERVER");
    // Receives the error text of opening the trail, despite its name.
    std::string audit;
    auto trail = backend.Audit(audit);
    std::vector<AuditEntry> rows = Rows(std::move(trail), audit, {.accountNo = "00004"});
    ASSERT_EQ(rows.size(), 3u);
    const std::pair<char, int> expected[] = {{'1', 10}, {'3', 25}, {'3', 30}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].code, expected[i].first) << i;
        EXPECT_EQ(rows[i].after->balance, expected[i].second) << i;
        EXPECT_EQ(rows[i].userid, testlib::kUserid);
        EXPECT_EQ(rows[i].peer, "127.0.0.1");
    }
    // The first server made this change, having itself written 10. Finding 25 here shows that it
    // took the old state from the database and not from its own last write.
    EXPECT_EQ(rows[2].before->balance, 25);
    // The command takes the account as 4 and finds 00004. The difference it prints is 30 - 25 =
    // +5.
    ASSERT_EQ(
        testsrv::RunVelmsrv({"audit", "--store", backend.ServeUri(), "--account", "4"}, "", output),
        0)
        << output;
    EXPECT_NE(output.find("balance 25 -> 30 (+5)"), std::string::npos) << output;
}

// Tables as store init made them before the audit trail: served no more
// (the serving role could not make the table) until the owner's store init
// brings them up to date, their records kept.
TEST(PostgresAudit, VersionOneTablesAreBroughtUpToDateByStoreInit) {
    backends::Postgres backend;
    std::string error;
    ASSERT_TRUE(backend.Fresh(error)) << error;
    const pgtest::Cluster& cluster = backend.Cluster();
    // Dropping the table takes its trigger along but leaves the trigger's function behind, so
    // store init must also cope with a function that is already there.
    ASSERT_TRUE(cluster.Exec(backend.Database(), "pelmic_owner",
                             "DROP TABLE audit; DROP TABLE request_memory; DROP TABLE free_account;"
                             " UPDATE schema_version SET version = 1",
                             error))
        << error;
    EXPECT_FALSE(backend.Open(1000, error));
    EXPECT_NE(error.find("older version (bring them up to date with store init)"),
              std::string::npos)
        << error;
    ASSERT_TRUE(stores::InitPostgresSchema(backend.OwnerUri(), "pelmic_serve", true, error))
        << error;
    EXPECT_EQ(cluster.Value(backend.Database(), "pelmic_owner",
                            "SELECT max(version) FROM schema_version"),
              "5");
    // The 36 are the sample customers Fresh put in. Store init runs on tables that already have
    // them.
    EXPECT_EQ(cluster.Value(backend.Database(), "pelmic_owner", "SELECT count(*) FROM customer"),
              "36")
        << "no samples added twice, none lost";
    auto store = backend.Open(1000, error);
    ASSERT_TRUE(store) << error;
    programs::Customer smith;
    ASSERT_EQ(store->Read("ZURURAVI", "SMITH", smith, {}), programs::StoreResult::Ok);
    // Changed relative to what was read, so the test does not depend on SMITH's balance in the
    // samples.
    smith.balance += 1;
    ASSERT_EQ(store->Update("ZURURAVI", smith, kAlice, {}), programs::StoreResult::Ok);
    std::string audit;
    auto trail = backend.Audit(audit);
    std::vector<AuditEntry> rows = Rows(std::move(trail), audit, {});
    // Exactly one row also shows that the upgrade did not write rows for the records already
    // there.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].after->balance - rows[0].before->balance, 1);
}

// Returns the first column of the first row, or -1 when there is no row. A statement that does not
// prepare leaves stmt null; stepping that is an error and gives -1 too, and finalizing it does
// nothing.
int QueryInt(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    // Has to come before the close, which SQLite refuses while a statement is still open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// Each kept file of a version before the audit trail, opened as a server
// opens it and as the embedded store does.
TEST(AuditMigration, AnOlderStoreGainsTheTrailAndKeepsItsRecords) {
    struct Setup {
        const char* what;
        stores::SchemaSetup setup;
    };
    // Both ways of opening must upgrade an existing file. The second may also add samples, but not
    // to a store that already has records.
    const Setup setups[] = {{"served", stores::SchemaSetup::Require},
                            {"embedded", stores::SchemaSetup::CreateWithSamples}};
    // SQLite files are numbered apart from the PostgreSQL tables, which had the trail by their
    // version 2.
    constexpr int kTrailVersion = 3;  // the schema version that added the trail
    for (const olderfiles::OlderFile& file : olderfiles::kOlderFiles) {
        if (file.version >= kTrailVersion) continue;
        for (const Setup& s : setups) {
            std::string what = "version " + std::to_string(file.version) + ", " + s.what;
            // A new copy for each combination, because opening the store upgrades the file in
            // place.
            std::string path = testenv::MakeTempDir("pelmic-older") + "/records.db";
            ASSERT_TRUE(olderfiles::Copy(file, path)) << file.path;
            ASSERT_EQ(QueryInt(path, "PRAGMA user_version"), file.version) << what;
            std::string error;
            // Must come before the store is opened: reading the trail does not upgrade a file, and
            // once the store has done so there would be nothing left to refuse.
            EXPECT_FALSE(stores::OpenSqliteAudit(path, 1000, error)) << what << ": no trail before";
            EXPECT_NE(error.find(programs::kNoAuditTable), std::string::npos) << error;
            // Counted before the upgrade, to be compared with the count after it.
            int records = QueryInt(path, "SELECT count(*) FROM customer");
            auto store = stores::OpenSqliteStore(path, 1000, error, s.setup);
            ASSERT_TRUE(store) << what << ": " << error;
            EXPECT_EQ(QueryInt(path, "PRAGMA user_version"), olderfiles::kCurrentVersion) << what;
            EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM customer"), records)
                << what << ": none lost, none added";
            programs::Customer alpha;
            ASSERT_EQ(store->Read("ZURURAVI", "ALPHA", alpha, {}), programs::StoreResult::Ok)
                << what;
            int before = alpha.balance;
            alpha.balance = before + 50;
            ASSERT_EQ(store->Update("ZURURAVI", alpha, kAlice, {}), programs::StoreResult::Ok)
                << what;
            std::vector<AuditEntry> rows = Trail(path);
            ASSERT_EQ(rows.size(), 1u) << what;
            EXPECT_EQ(rows[0].before->balance, before) << what;
            EXPECT_EQ(rows[0].after->balance, before + 50) << what;
        }
    }
}

// Through the library: the embedded transport names the local user and
// "embedded", velmsrv the request's user ID and the peer's address.
class AuditCallers : public ::testing::TestWithParam<testsrv::Transport> {
protected:
    // UseTransport gives no server for the embedded transport, so a null server stands for
    // embedded throughout this fixture.
    void SetUp() override {
        testenv::UseFreshHome();
        server = testsrv::UseTransport(GetParam());
        if (server) {
            ASSERT_TRUE(server->running()) << server->Log();
        }
    }
    // Goes back to the embedded transport so that later tests do not call a server that ends with
    // this fixture.
    void TearDown() override {
        testlib::DestroyWindows();
        testsrv::UseTransport(testsrv::Transport::Embedded);
    }
    // For the embedded store XDG_DATA_HOME must be set by the time this runs, since std::string
    // cannot be built from a null pointer.
    std::string StorePath() const {
        if (server) return server->storePath;
        return std::string(std::getenv("XDG_DATA_HOME")) + "/pelmic/records.db";
    }
    std::unique_ptr<testsrv::Server> server;
};

INSTANTIATE_TEST_SUITE_P(Transports, AuditCallers, ::testing::ValuesIn(testsrv::kTransports),
                         testsrv::TransportParamName());

TEST_P(AuditCallers, RowsNameTheCallerAndWhereItCameFrom) {
    _COMMAREA reply{};
    ASSERT_EQ(testlib::Call("ZURURAVI", Request('1', {.surname = "CALLER", .balance = 7}), reply),
              0);
    ASSERT_EQ(reply.chReturnValue, '0') << Response(reply);
    ASSERT_EQ(testlib::Call("ZURURAVI",
                            Request('3', {.surname = "CALLER", .accountNo = "00004", .balance = 9}),
                            reply),
              0);
    ASSERT_EQ(reply.chReturnValue, '0') << Response(reply);
    // The free function, given a path: under both transports the rows are read straight from the
    // SQLite file, not through the library.
    std::vector<AuditEntry> rows = Trail(StorePath(), {.accountNo = "00004"});
    ASSERT_EQ(rows.size(), 2u);
    std::string user = testlib::kUserid, peer = "127.0.0.1";
    // No user ID is taken from the request here. The effective user's name is expected, or the
    // bare number when the system has no entry for it.
    if (!server) {
        struct passwd* pw = getpwuid(geteuid());
        user = pw ? pw->pw_name : std::to_string(geteuid());
        peer = "embedded";
    }
    for (const AuditEntry& e : rows) {
        EXPECT_EQ(e.userid, user);
        EXPECT_EQ(e.peer, peer);
    }
    EXPECT_EQ(rows[1].before->balance, 7);
    EXPECT_EQ(rows[1].after->balance, 9);
}

}  // namespace
