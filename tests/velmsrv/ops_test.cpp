// What the people who run record servers use: velmsrv audit and audit
// prune on a store, velmsrv backup of a store being written, the health
// service and velmsrv check while the store goes away and comes back, and
// /metrics after a known mix of requests.
#include "programs/store.h"
#include "qorvelm/qorvelm.h"
#include "stores/sqlite/audit.h"
#include "stores/sqlite/sqlite.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/pgrecords.h"
#include "tests/support/pgtest.h"
#include "tests/support/scrape.h"
#include "tests/support/sqlitequery.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"
#include "tests/support/writelock.h"
#include "wire/health.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testarea::Request;
using testsrv::RunVelmsrv;

// One side of an audit entry: the record as it was before or after a request. The third address
// line is not set here, and the expected outputs below show it as empty.
programs::Customer Fields(const char* firstName, const char* line1, const char* line2,
                          int balance) {
    programs::Customer c;
    c.firstName = firstName;
    c.address[0] = line1;
    c.address[1] = line2;
    c.balance = balance;
    return c;
}

// Three rows at known times: a create, an update with a comma and quotes
// in its address, a delete in another program.
void WriteKnownRows(const std::string& path) {
    // Times are microseconds since 1970 in UTC: 1772355600000001 is 2026-03-01T09:00:00.000001Z.
    // The rows are written straight through the store's own append so that time, user and peer are
    // fixed and the output can be compared byte for byte.
    std::vector<programs::AuditEntry> rows(3);
    // The last two members are the record before and after the request. A create has no before and
    // a delete no after, which is what the empty optionals stand for; only the update has both.
    rows[0] = {1772355600000001, "OPER1",      "10.0.0.1",
               "ZURURAVI",       '1',          "00004",
               "TAYLOR",         std::nullopt, Fields("Ann", "3 Low Rd", "", 42)};
    rows[1] = {1772361000250000,
               "OPER2",
               "10.0.0.2",
               "ZURURAVI",
               '3',
               "00004",
               "TAYLOR",
               Fields("Ann", "3 Low Rd", "", 42),
               Fields("Anne", "3 Low Rd", "Leeds, \"West\"", 50)};
    // The apostrophe and the control byte in the surname, and the negative balance, test how each
    // output format writes them.
    rows[2] = {1772409600000000,
               "OPER1",
               "10.0.0.1",
               "VELMAIX",
               '4',
               "00007",
               "O'NEIL\x01",
               Fields("Sean", "1 Quay", "", -5),
               std::nullopt};
    sqlite3* db = nullptr;
    // A fatal failure here ends only this helper, but googletest looks for one after SetUp, so the
    // test body is then not run on a store without rows.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    for (const programs::AuditEntry& e : rows)
        EXPECT_EQ(stores::AppendSqliteAudit(db, e), SQLITE_OK);
    sqlite3_close(db);
}

// Each test gets a new store holding the three known rows and runs the real velmsrv command on it.
// The output member holds what the latest run printed, so it has to be examined before the next
// run.
class AuditCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is to come from --store alone, not from a setting in the environment the tests
        // were started in.
        unsetenv("VELMSRV_STORE");
        path = testenv::MakeTempDir("pelmic-auditcli") + "/records.db";
        url = "sqlite:" + path;
        // The schema has to be there before WriteKnownRows, which opens the file with plain SQLite
        // and only appends to it.
        ASSERT_EQ(RunVelmsrv({"store", "init", "--store", url}, "", output), 0) << output;
        WriteKnownRows(path);
    }
    // Puts the subcommand and the store ahead of the given filters and returns the exit status.
    // Audit({"--user", "OPER2"}) runs: velmsrv audit --store sqlite:PATH --user OPER2.
    int Audit(std::vector<std::string> args) {
        args.insert(args.begin(), {"audit", "--store", url});
        return RunVelmsrv(args, "", output);
    }
    std::string path, url, output;
};

// What the text format prints for each known row, in row order. User, peer and surname are quoted,
// while program, request and account are bare; two spaces part the columns. A create lists the
// values of the new record.
const char kText1[] =
    "2026-03-01T09:00:00.000001Z  \"OPER1\"  \"10.0.0.1\"  ZURURAVI  create  00004  \"TAYLOR\"  "
    "first name \"Ann\", address \"3 Low Rd\" \"\" \"\", balance 42\n";
// An update lists only what changed: the first address line is the same on both sides and is left
// out. The balance comes first with its signed difference, 50 - 42 = +8, and quotes inside a value
// become \x22.
const char kText2[] =
    "2026-03-01T10:30:00.250000Z  \"OPER2\"  \"10.0.0.2\"  ZURURAVI  update  00004  \"TAYLOR\"  "
    "balance 42 -> 50 (+8), first name \"Ann\" -> \"Anne\", "
    "address line 2 \"\" -> \"Leeds, \\x22West\\x22\"\n";
// A delete lists the values the record had. The control byte is printed as the four characters
// \x01, and the apostrophe stays as it is.
const char kText3[] = "2026-03-02T00:00:00.000000Z  \"OPER1\"  \"10.0.0.1\"  VELMAIX  delete  "
                      "00007  \"O'NEIL\\x01\"  "
                      "first name \"Sean\", address \"1 Quay\" \"\" \"\", balance -5\n";

TEST_F(AuditCli, FiltersSelectTheRowsOldestFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {{}, std::string(kText1) + kText2 + kText3},
        {{"--since", "2026-03-01T10:00:00Z"}, std::string(kText2) + kText3},
        {{"--since", "2026-03-01T09:00:00.000001Z", "--until", "2026-03-02"}, std::string(kText1) + kText2},
        {{"--until", "2026-03-01T09:00:00.000001+00:00"}, ""},
        {{"--program", "VELMAIX"}, kText3},
        {{"--account", "4"}, std::string(kText1) + kText2},
        {{"--user", "OPER2"}, kText2},
        {{"--user", "OPER1", "--program", "ZURURAVI"}, kText1},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(Audit(c.args), 0) << output;
        // The case without filters has no first argument to name it by, so it is labelled "all".
        EXPECT_EQ(output, c.expected) << (c.args.empty() ? "all" : c.args[0]);
    }
}

// Only a row with both sides has a balance difference. In CSV the create leaves its five before
// columns and the last column empty; in JSON the delete has a null after and no balance_difference
// member at all.
TEST_F(AuditCli, CsvAndJsonCarryEveryFieldAndTheBalanceDifference) {
    ASSERT_EQ(Audit({"--format", "csv", "--account", "00004"}), 0) << output;
    // Lines end in CR LF, the header's too. A field holding a comma or a quote is put in quotes
    // with its own quotes doubled, so Leeds, "West" becomes "Leeds, ""West""".
    EXPECT_EQ(
        output,
        "time,user,peer,program,request,account,surname,"
        "first_name_before,address1_before,address2_before,address3_before,balance_before,"
        "first_name_after,address1_after,address2_after,address3_after,balance_after,balance_"
        "difference\r\n"
        "2026-03-01T09:00:00.000001Z,OPER1,10.0.0.1,ZURURAVI,create,00004,TAYLOR,,,,,,Ann,3 Low "
        "Rd,,,42,\r\n"
        "2026-03-01T10:30:00.250000Z,OPER2,10.0.0.2,ZURURAVI,update,00004,TAYLOR,Ann,3 Low Rd,,,42,"
        "Anne,3 Low Rd,\"Leeds, \"\"West\"\"\",,50,8\r\n");
    ASSERT_EQ(Audit({"--format", "json", "--since", "2026-03-01T10:00:00Z"}), 0) << output;
    EXPECT_EQ(
        output,
        "{\"time\":\"2026-03-01T10:30:00.250000Z\",\"user\":\"OPER2\",\"peer\":\"10.0.0.2\","
        "\"program\":\"ZURURAVI\",\"request\":\"update\",\"account\":\"00004\",\"surname\":"
        "\"TAYLOR\","
        "\"before\":{\"first_name\":\"Ann\",\"address\":[\"3 Low Rd\",\"\",\"\"],\"balance\":42},"
        "\"after\":{\"first_name\":\"Anne\",\"address\":[\"3 Low Rd\",\"Leeds, "
        "\\u0022West\\u0022\",\"\"],"
        "\"balance\":50},\"balance_difference\":8}\n"
        "{\"time\":\"2026-03-02T00:00:00.000000Z\",\"user\":\"OPER1\",\"peer\":\"10.0.0.1\","
        "\"program\":\"VELMAIX\",\"request\":\"delete\",\"account\":\"00007\",\"surname\":\"O'"
        "NEIL\\u0001\","
        "\"before\":{\"first_name\":\"Sean\",\"address\":[\"1 Quay\",\"\",\"\"],\"balance\":-5},"
        "\"after\":null}\n");
}

// A spreadsheet may take a cell that begins with =, - or @ for a formula, so such texts are led by
// an apostrophe. The balance columns are numbers and are left alone: -5 stays -5, and the
// difference is -7 - (-5) = -2.
TEST_F(AuditCli, CsvGivesTextsAsUtf8ThatASpreadsheetNeverRuns) {
    // The byte FC is a u with umlaut in Latin-1 and has to come out as the two UTF-8 bytes C3 BC.
    // The CR LF inside an address has to come out as visible escapes, since raw it would look like
    // the end of a row.
    programs::AuditEntry row{1772496000000000,
                             "OPER1",
                             "10.0.0.1",
                             "VELMAIX",
                             '3',
                             "00009",
                             "=HYPERLINK(\"x\")",
                             Fields("M\xFCller", "-1+2", "@A1", -5),
                             Fields("M\xFCller", "line\r\nbreak", "@A1", -7)};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(stores::AppendSqliteAudit(db, row), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(Audit({"--format", "csv", "--account", "9"}), 0) << output;
    // Skips the header, which ends at the first CR LF; the 2 is the length of that pair.
    size_t body = output.find("\r\n") + 2;
    EXPECT_EQ(output.substr(body),
              "2026-03-03T00:00:00.000000Z,OPER1,10.0.0.1,VELMAIX,update,00009,"
              "\"'=HYPERLINK(\"\"x\"\")\",M\xC3\xBCller,'-1+2,'@A1,,-5,"
              "M\xC3\xBCller,line\\x0D\\x0Abreak,'@A1,,-7,-2\r\n")
        << "numbers keep their sign; texts are led by ' and have no raw control byte";
}

// Every case must fail and say why. A time without its T, an offset other than zero and a day that
// is not in the calendar are all refused with the same words, whereas an offset of +00:00 is
// accepted in the filter test above. An account of six digits is too long.
TEST_F(AuditCli, BadFiltersAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {{"--since", "2026-03-01 09:00"}, "is not an ISO 8601 time in UTC"},
        {{"--since", "2026-03-01T09:00:00+01:00"}, "is not an ISO 8601 time in UTC"},
        {{"--until", "2026-02-30"}, "is not an ISO 8601 time in UTC"},
        {{"--account", "123456"}, "is not an account number"},
        {{"--program", "NOSUCH"}, "is not one of the server programs"},
        {{"--format", "xml"}, "is not text, csv or json"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The second argument is the refused value, which tells the cases apart in a failure
        // message.
        EXPECT_NE(Audit(c.args), 0) << c.args[1];
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

// The bound is exclusive: the second row was made at exactly 10:30:00.25 and stays, so one row
// goes, the create of 09:00. The message repeats the time in full, .25 written as .250000.
TEST_F(AuditCli, PruneRemovesOnlyTheRowsBeforeItsTime) {
    EXPECT_EQ(RunVelmsrv({"audit", "prune", "--store", url}, "", output), 2)
        << "a prune needs its time";
    ASSERT_EQ(RunVelmsrv({"audit", "prune", "--store", url, "--before", "2026-03-01T10:30:00.25Z"},
                         "", output),
              0)
        << output;
    EXPECT_NE(output.find("removed 1 audit rows made before 2026-03-01T10:30:00.250000Z"),
              std::string::npos)
        << output;
    // A listing without filters shows what is left, so this also proves that the prune did more
    // than report a count.
    ASSERT_EQ(Audit({}), 0);
    EXPECT_EQ(output, std::string(kText2) + kText3);
}

// The file does not exist. The command has to fail with 1 and print the whole store init command
// with the same URL, ready to be run.
TEST(AuditCliStore, AStoreWithoutTheSchemaNamesStoreInit) {
    std::string dir = testenv::MakeTempDir("pelmic-auditcli"), output;
    std::string url = "sqlite:" + dir + "/none.db";
    EXPECT_EQ(RunVelmsrv({"audit", "--store", url}, "", output), 1);
    EXPECT_NE(output.find("velmsrv store init --store " + url), std::string::npos) << output;
}

// The first column of the first row, or -1 when there is none. A statement that fails to prepare
// also gives -1: it leaves a null handle, which sqlite3_step refuses and sqlite3_finalize ignores.
int QueryInt(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
}

// Each backup is one moment of the store: its records are exactly those
// its trail's creates and deletes leave.
TEST(Backup, ABackupTakenDuringWritesOpensAndPassesItsIntegrityCheck) {
    std::string dir = testenv::MakeTempDir("pelmic-backup"), output;
    std::string path = dir + "/records.db", url = "sqlite:" + path;
    ASSERT_EQ(RunVelmsrv({"store", "init", "--store", url}, "", output), 0) << output;
    std::string error;
    // The writer works in this process through the store's own interface, while the backups run as
    // commands on the same file. The schema is required rather than made, since store init has
    // just made it.
    auto store = stores::OpenSqliteStore(path, 5000, error, stores::SchemaSetup::Require);
    ASSERT_TRUE(store) << error;
    // Shared by the two threads: the test sets stop, and the writer counts its finished rounds in
    // written.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        const programs::Caller caller{"WRITER", "test"};
        // The round limit ends the thread even if stop is never set. A create that fails is
        // skipped and not counted, so written stands for rounds that did put a record in.
        for (int i = 0; !stop && i < 20000; ++i) {
            programs::Customer c;
            c.surname = "S" + std::to_string(i);
            c.firstName = std::string(40, 'x');
            if (store->Create("ZURURAVI", c, caller, {}) != programs::StoreResult::Ok) continue;
            // Every third record is deleted again, so that the trail holds deletes as well as
            // creates. If the first 50 rounds all succeed, the rounds 0, 3, ... 48 delete 17
            // records and 33 remain.
            if (i % 3 == 0) store->Delete("ZURURAVI", c.accountNo, c.surname, caller, {});
            ++written;
        }
    });
    while (written < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait above makes sure that there are records to copy. Each backup gets a name of its
    // own, because an existing target is refused without --force.
    for (int n = 0; n < 3; ++n) {
        std::string copy = dir + "/copy" + std::to_string(n) + ".db";
        ASSERT_EQ(RunVelmsrv({"backup", "--store", url, "--to", copy}, "", output), 0) << output;
        sqlite3* db = nullptr;
        // Opened read-only, so a missing copy is an error here and not a new empty database.
        ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(testsql::QueryText(db, "PRAGMA integrity_check"), "ok");
        int records = QueryInt(db, "SELECT count(*) FROM customer");
        EXPECT_GT(records, 0);
        // Code 1 is a create and 4 a delete: 50 creates and 17 deletes must leave 33 customers. A
        // copy that caught a record without its audit row, or pages from two different moments,
        // would break the equation even if SQLite found its structure sound.
        EXPECT_EQ(records, QueryInt(db, "SELECT (SELECT count(*) FROM audit WHERE code = '1') -"
                                        " (SELECT count(*) FROM audit WHERE code = '4')"));
        sqlite3_close(db);
        struct stat st {};
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        // The mask drops the file type bits. A copy holds the same customer data as the store, so
        // only its owner may read or write it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Without this the join would wait for all the remaining rounds. The thread uses store, stop
    // and written by reference and has to end before they are destroyed.
    stop = true;
    writer.join();
    // A source that does not exist must be an error, not an empty backup.
    EXPECT_NE(RunVelmsrv({"backup", "--store", "sqlite:" + dir + "/none.db", "--to", dir + "/x.db"},
                         "", output),
              0);
}

// True when velmsrv check exits with 0. Its printed answer is left in output for the caller to
// search or show.
bool Serving(const std::string& where, std::string& output) {
    return RunVelmsrv({"check", "--connect", where}, "", output) == 0;
}

// Asks check until it gives the wanted answer, for at most ten seconds.
bool BecomesServing(const std::string& where, bool wanted, std::string& output) {
    // The first question comes before any pause, so a server already in the wanted state costs no
    // wait. On return output holds the last answer, which the callers then search.
    for (int i = 0; i < 100; ++i) {
        if (Serving(where, output) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The store is taken away by renaming its file while the server runs, and given back by the
// reverse rename, which returns the very same file with its records.
TEST(Health, NotServingWhileTheStoreIsAwayAndServingWhenItIsBack) {
    testsrv::Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    std::string where = "127.0.0.1:" + std::to_string(server.port), output;
    ASSERT_TRUE(Serving(where, output)) << output;
    // The exit status above is what tells the two states apart, as SERVING is also a part of
    // NOT_SERVING.
    EXPECT_NE(output.find("SERVING"), std::string::npos) << output;
    std::string away = server.storePath + ".away";
    ASSERT_EQ(rename(server.storePath.c_str(), away.c_str()), 0);
    EXPECT_TRUE(BecomesServing(where, false, output)) << output;
    EXPECT_NE(output.find("NOT_SERVING"), std::string::npos) << output;
    ASSERT_EQ(rename(away.c_str(), server.storePath.c_str()), 0);
    EXPECT_TRUE(BecomesServing(where, true, output)) << output;
    // The log is read after both changes. The server asks its store repeatedly, so a message for
    // each failed check would fill the log during a long outage; only the two changes may show,
    // and none as a database failure.
    std::string log = server.Log();
    EXPECT_NE(log.find("the store cannot be reached: not serving"), std::string::npos) << log;
    EXPECT_NE(log.find("the store can be reached again: serving"), std::string::npos) << log;
    EXPECT_EQ(log.find("record database failure"), std::string::npos)
        << "one line a change, not one a check: " << log;
}

// A cluster of this test's own, stopped and started under a running
// velmsrv.
TEST(PostgresHealth, NotServingWhileTheClusterIsStoppedAndServingWhenItIsBack) {
    unsetenv("VELMSRV_STORE");
    // Declared before the server, so it is destroyed after it and the server does not lose its
    // database while it is being shut down.
    pgtest::Cluster cluster;
    std::string error, output;
    ASSERT_TRUE(pgtest::MakeRecordsCluster(cluster, error)) << error;
    testsrv::Server server(testsrv::Server::Wire::Plain, "localhost",
                           cluster.Uri("records", "pelmic_serve"));
    ASSERT_TRUE(server.Start()) << server.Log();
    std::string where = "127.0.0.1:" + std::to_string(server.port);
    ASSERT_TRUE(Serving(where, output)) << output;
    // Only the database is stopped: velmsrv keeps running and must still answer check, with
    // NOT_SERVING. Once the cluster is started again the server has to find its way back without a
    // restart.
    ASSERT_TRUE(cluster.StopServer());
    EXPECT_TRUE(BecomesServing(where, false, output)) << output;
    EXPECT_NE(output.find("NOT_SERVING"), std::string::npos) << output;
    ASSERT_TRUE(cluster.StartServer());
    EXPECT_TRUE(BecomesServing(where, true, output)) << output << server.Log();
}

// The health service answers for the server as a whole (the empty name)
// and for no other name; a watch hears each change as it comes, and a stop
// ends it at once rather than at the end of the drain.
TEST(Health, OnlyTheServerAsAWholeIsKnownAndAWatchHearsEachChangeUntilAStop) {
    using grpc::health::v1::HealthCheckResponse;
    testsrv::Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    auto health = grpc::health::v1::Health::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(server.port), grpc::InsecureChannelCredentials()));
    // A gRPC deadline is a point in time, not a duration, so it is worked out anew for each call.
    // It also keeps a message that never comes from blocking the test for good.
    auto soon = [] { return std::chrono::system_clock::now() + std::chrono::seconds(20); };
    struct Case {
        const char* service;
        grpc::StatusCode code;
    };
    // A ClientContext serves one call only, hence a new one for each case. The name of the records
    // service is refused although the server offers that service: only the empty name has a health
    // status.
    for (const Case& c :
         {Case{"", grpc::StatusCode::OK}, Case{"velm.v1.Records", grpc::StatusCode::NOT_FOUND}}) {
        grpc::ClientContext context;
        context.set_deadline(soon());
        grpc::health::v1::HealthCheckRequest request;
        request.set_service(c.service);
        HealthCheckResponse response;
        grpc::Status status = health->Check(&context, request, &response);
        EXPECT_EQ(status.error_code(), c.code) << "'" << c.service << "'";
        if (status.ok()) {
            EXPECT_EQ(response.status(), HealthCheckResponse::SERVING);
        }
    }
    // Check and Watch treat an unknown name differently. Check fails with NOT_FOUND, while Watch
    // succeeds and sends SERVICE_UNKNOWN as its first message.
    grpc::ClientContext unknownContext;
    unknownContext.set_deadline(soon());
    grpc::health::v1::HealthCheckRequest unknown;
    unknown.set_service("velm.v1.Records");
    auto unknownWatch = health->Watch(&unknownContext, unknown);
    HealthCheckResponse heard;
    ASSERT_TRUE(unknownWatch->Read(&heard));
    EXPECT_EQ(heard.status(), HealthCheckResponse::SERVICE_UNKNOWN);
    // The stream would stay open in case the name became known, so it is cancelled first; Finish
    // would otherwise wait for its end.
    unknownContext.TryCancel();
    unknownWatch->Finish();

    // A default request has the empty service name, the server as a whole. The 20 seconds cover
    // the whole stream, not each message.
    grpc::ClientContext context;
    context.set_deadline(soon());
    auto watch = health->Watch(&context, grpc::health::v1::HealthCheckRequest());
    ASSERT_TRUE(watch->Read(&heard));
    EXPECT_EQ(heard.status(), HealthCheckResponse::SERVING);
    std::string away = server.storePath + ".away";
    ASSERT_EQ(rename(server.storePath.c_str(), away.c_str()), 0);
    // Read blocks until the next message, so no polling is needed: the expected order is SERVING,
    // NOT_SERVING, SERVING, one for each change.
    ASSERT_TRUE(watch->Read(&heard));
    EXPECT_EQ(heard.status(), HealthCheckResponse::NOT_SERVING);
    ASSERT_EQ(rename(away.c_str(), server.storePath.c_str()), 0);
    ASSERT_TRUE(watch->Read(&heard));
    EXPECT_EQ(heard.status(), HealthCheckResponse::SERVING);
    auto stopped = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    // On SIGTERM the watcher first hears NOT_SERVING, and then the stream ends. UNAVAILABLE shows
    // that the server ended it; running out of time here would give DEADLINE_EXCEEDED.
    ASSERT_TRUE(watch->Read(&heard));
    EXPECT_EQ(heard.status(), HealthCheckResponse::NOT_SERVING);
    EXPECT_FALSE(watch->Read(&heard)) << "the stream ends";
    EXPECT_EQ(watch->Finish().error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(15))
        << "the watch did not hold the drain up";
}

TEST(Health, CheckSpeaksTlsAndSaysWhenNothingAnswers) {
    // The certificate is made for localhost, so the check connects by that name and not by
    // 127.0.0.1.
    testsrv::Server server(testsrv::Server::Wire::Tls, "localhost");
    ASSERT_TRUE(server.Start()) << server.Log();
    std::string output;
    std::string where = "localhost:" + std::to_string(server.port);
    EXPECT_EQ(RunVelmsrv({"check", "--connect", where, "--tls", "--tls-ca", server.certs.caFile},
                         "", output),
              0)
        << output;
    EXPECT_NE(RunVelmsrv({"check", "--connect", where}, "", output), 0)
        << "plaintext to a TLS server";
    // SIGKILL allows no orderly stop, and waiting for the process makes sure that its port is
    // closed before the next question. Exit status 1 then means that the command was well formed
    // but got no answer.
    server.Signal(SIGKILL);
    server.Wait();
    EXPECT_EQ(RunVelmsrv({"check", "--connect", where, "--tls", "--tls-ca", server.certs.caFile},
                         "", output),
              1);
    EXPECT_NE(output.find("could not be asked"), std::string::npos) << output;
}

TEST(Health, CheckTakesUrlsAndACertificateNameAndSaysWhatIsWrong) {
    testsrv::Server tls(testsrv::Server::Wire::Tls, "records.example");
    testsrv::Server plain;
    ASSERT_TRUE(tls.Start()) << tls.Log();
    ASSERT_TRUE(plain.Start()) << plain.Log();
    std::string port = std::to_string(tls.port), ca = tls.certs.caFile;
    // An empty CA file has its own message, apart from a missing file, a directory and a file that
    // holds a key instead of a certificate.
    std::string empty = tls.dir + "/empty.pem";
    std::ofstream(empty).close();
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string says;  // all of standard output, or a part of standard error
    };
    // clang-format off
    const Case cases[] = {
        {{"--connect", "grpcs://127.0.0.1:" + port, "--tls-ca", ca}, 0, "grpcs://127.0.0.1:" + port + " SERVING\n"},
        {{"--connect", "localhost:" + port, "--tls-ca", ca, "--tls-name", "records.example"}, 0, "localhost:" + port + " SERVING\n"},
        {{"--connect", "grpcs://localhost:" + port, "--tls-name=records.example", "--tls-ca", ca}, 0, "grpcs://localhost:" + port + " SERVING\n"},
        {{"--connect", "grpc://127.0.0.1:" + std::to_string(plain.port)}, 0, "grpc://127.0.0.1:" + std::to_string(plain.port) + " SERVING\n"},
        {{"--connect", "localhost:" + port, "--tls-ca", ca}, 1, "could not be asked"},
        {{"--connect", "grpcs://localhost:" + port, "--tls-ca", tls.dir + "/none.pem"}, 1, "none.pem: No such file or directory"},
        {{"--connect", "grpcs://localhost:" + port, "--tls-ca", tls.dir}, 1, ": not a file"},
        {{"--connect", "grpcs://localhost:" + port, "--tls-ca", empty}, 1, "empty.pem is empty"},
        {{"--connect", "grpcs://localhost:" + port, "--tls-ca", tls.certs.keyFile}, 1, "holds no PEM certificate"},
        {{"--connect", "localhost"}, 2, "--connect 'localhost' is not HOST:PORT, grpc://HOST:PORT or grpcs://HOST:PORT"},
        {{"--connect", "grpcs://localhost"}, 2, "is not HOST:PORT"},
        {{"--connect", "localhost:0"}, 2, "is not HOST:PORT"},
        {{"--connect", "localhost:65536"}, 2, "is not HOST:PORT"},
        {{"--connect", "::1:" + port}, 2, "is not HOST:PORT"},
        {{"--connect", "grpc://localhost:" + port, "--tls-ca", ca}, 2, "grpc://... is plaintext"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The two streams are kept apart so that standard output can be compared whole: a script
        // reading it gets one line on success and nothing on failure.
        std::string out, err;
        EXPECT_EQ(testsrv::RunVelmsrvApart(args, out, err), c.rc) << err;
        if (c.rc == 0) {
            EXPECT_EQ(out, c.says);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
        }
    }
}

// These tests act as a client program: the library runs in this process and finds the server
// through PELMIC_SERVER. That variable belongs to the whole process, so TearDown removes it, or a
// later test would call a server that has gone.
class ThroughTheLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::UseFreshHome();
        testlib::Forget();
    }
    void TearDown() override {
        testlib::DestroyWindows();
        unsetenv("PELMIC_SERVER");
    }
};

TEST_F(ThroughTheLibrary, AKnownMixOfRequestsIsCountedByProgramRequestAndOutcome) {
    testsrv::Server server;
    ASSERT_TRUE(server.Start(0, {"--metrics", "127.0.0.1:0"})) << server.Log();
    // Port 0 lets the system choose a free one, so the real port has to be read from the server's
    // log.
    ASSERT_NE(testsrv::MetricsPort(server.Log()), 0) << server.Log();
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    struct Call {
        const char* program;
        _COMMAREA area;
        const char* password;
    };
    // The user's right password is used five times and a wrong one once, at the end. The third
    // call repeats a surname that ZURURAVI already has, and NOBODY does not exist, which gives one
    // refusal for each program.
    const Call calls[] = {
        {"ZURURAVI", Request('1', {.surname = "ONE"}), testlib::kPassword},
        {"ZURURAVI", Request('1', {.surname = "TWO"}), testlib::kPassword},
        {"ZURURAVI", Request('1', {.surname = "ONE"}), testlib::kPassword},  // taken: refused
        {"ZURURAVI", Request('2', {.surname = "SMITH"}), testlib::kPassword},
        {"VELMAIX", Request('2', {.surname = "NOBODY"}), testlib::kPassword},
        {"VELMAIX", Request('2', {.surname = "SMITH"}), "GUESSED"},
    };
    // The replies are not looked at, since the counters are what is tested. Each call is waited
    // for before the next, so the counts do not depend on timing and nothing is in flight at the
    // scrape.
    for (const Call& c : calls) {
        _COMMAREA reply{};
        testlib::Call(c.program, c.area, reply, 30000, testlib::kUserid, c.password);
    }
    std::string text = testsrv::Scrape(server.Log());
    // The create figures, traced: ONE and TWO are done and the second ONE is refused, so 3
    // requests are timed. The very first call runs its transaction twice, which makes 3 + 1 = 4
    // transactions. For VELMAIX both reads are timed, the refused one and the one with the wrong
    // password.
    const std::pair<const char*, double> expected[] = {
        {"velmsrv_requests_total{outcome=\"done\",program=\"ZURURAVI\",request=\"create\"}", 2},
        {"velmsrv_requests_total{outcome=\"refused\",program=\"ZURURAVI\",request=\"create\"}", 1},
        {"velmsrv_requests_total{outcome=\"done\",program=\"ZURURAVI\",request=\"read\"}", 1},
        {"velmsrv_requests_total{outcome=\"refused\",program=\"VELMAIX\",request=\"read\"}", 1},
        {"velmsrv_requests_total{outcome=\"credentials\",program=\"VELMAIX\",request=\"read\"}", 1},
        {"velmsrv_credential_refusals_total{reason=\"wrong_password\"}", 1},
        {"velmsrv_request_duration_seconds_count{program=\"ZURURAVI\",request=\"create\"}", 3},
        {"velmsrv_request_duration_seconds_count{program=\"VELMAIX\",request=\"read\"}", 2},
        // The user's first call, and the wrong password, find no remembered
        // check inside the transaction: it is rolled back and run again after
        // the full check.
        {"velmsrv_store_transaction_seconds_count{operation=\"create\"}", 4},
        {"velmsrv_store_operations_total{operation=\"create\",result=\"not_admitted\"}", 1},
        {"velmsrv_store_operations_total{operation=\"read\",result=\"not_admitted\"}", 1},
        {"velmsrv_store_operations_total{operation=\"create\",result=\"duplicate\"}", 1},
        {"velmsrv_store_operations_total{operation=\"read\",result=\"not_found\"}", 1},
        {"velmsrv_calls_in_flight", 0},
        {"velmsrv_store_connections_in_use", 0},
    };
    for (const auto& [series, value] : expected)
        EXPECT_EQ(testsrv::Sample(text, series), value) << series << "\n" << text;
    // Only the start of the series is compared, because its labels carry versions that differ
    // between builds. A password must not appear anywhere in the metrics, not even a wrong one.
    EXPECT_NE(text.find("velmsrv_build_info{grpc=\""), std::string::npos) << text;
    EXPECT_EQ(text.find("GUESSED"), std::string::npos);
}

// One backup attempt: where it goes, whether --force is given, and whether a copy is to be made.
// If not, reason is a part of the message expected.
struct BackupTarget {
    const char* what;
    std::string to;
    bool force;
    bool made;
    const char* reason;  // in the refusal
};

// The number that identifies the file behind a path, links followed, or 0 when there is no file.
// Equal numbers before and after an attempt mean that no other file was put in its place.
ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Replacing the file a server has open leaves it writing to the removed
// inode: what it confirms afterwards is gone at its next start.
TEST_F(ThroughTheLibrary, ABackupOverTheLiveStoreIsRefusedAndTheStoreKeepsServing) {
    testsrv::Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    _COMMAREA reply{};
    // BEFORE marks the live data: each copy made below has to contain it.
    ASSERT_EQ(testlib::Call("ZURURAVI", Request('1', {.surname = "BEFORE"}), reply), QOR_OK);
    ASSERT_EQ(testarea::Response(reply), "Customer record created");
    const std::string& store = server.storePath;
    std::string dir = server.dir, other = dir + "/other.db", old = dir + "/old.db", output;
    // A second name for the store's own file, to show that the refusal goes by the file and not by
    // the spelling of its path.
    ASSERT_EQ(symlink(store.c_str(), (dir + "/link.db").c_str()), 0);
    ASSERT_EQ(RunVelmsrv({"backup", "--store", server.StoreUrl(), "--to", old}, "", output), 0)
        << output;
    // other stands for a store that another server has open: in WAL mode its
    // -wal and -shm are beside it.
    ASSERT_EQ(RunVelmsrv({"backup", "--store", server.StoreUrl(), "--to", other}, "", output), 0)
        << output;
    // Empty files are enough here: the refusal expected below depends on their being there, not on
    // what they hold.
    for (const char* side : {"-wal", "-shm"})
        close(open((other + side).c_str(), O_WRONLY | O_CREAT, 0600));
    // Builds a longer path to the same file by leaving its directory and entering it again:
    // /tmp/d/records.db becomes /tmp/d/./../d/records.db.
    size_t slash = store.rfind('/');
    std::string dotted = store.substr(0, slash) + "/./../" +
                         store.substr(store.rfind('/', slash - 1) + 1);
    // Force lifts only the refusal to overwrite an existing file. It does not help against the
    // store itself under any of its names, its -wal file or a store that looks open.
    const BackupTarget targets[] = {
        {"the store", store, false, false, "is the store itself"},
        {"the store, forced", store, true, false, "is the store itself"},
        {"a link to the store", dir + "/link.db", true, false, "is the store itself"},
        {"the store by another path", dotted, true, false, "is the store itself"},
        {"the store's -wal", store + "-wal", true, false, "belongs to the store"},
        {"another live store, forced", other, true, false, "is a live store"},
        {"an old copy, not forced", old, false, false, "exists already (--force replaces it)"},
        {"an old copy, forced", old, true, true, ""},
        {"a new file", dir + "/new.db", false, true, ""},
    };
    for (const BackupTarget& t : targets) {
        SCOPED_TRACE(t.what);
        // Taken before the attempt, to be compared once the command has been refused.
        ino_t before = Inode(t.to);
        std::vector<std::string> args = {"backup", "--store", server.StoreUrl(), "--to", t.to};
        if (t.force) args.push_back("--force");
        int status = RunVelmsrv(args, "", output);
        if (t.made) {
            EXPECT_EQ(status, 0) << output;
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(t.to.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM customer WHERE surname = 'BEFORE'"), 1);
            sqlite3_close(db);
            // The checks below are for refusals only.
            continue;
        }
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find(t.reason), std::string::npos) << output;
        // A refusal must leave no trace: the same file is still at the target, and no .partial
        // file lies beside it.
        EXPECT_EQ(Inode(t.to), before) << "the file was replaced";
        EXPECT_EQ(access((t.to + ".partial").c_str(), F_OK), -1) << "a partial copy was left";
    }
    // A second record after all the attempts. Both must be found when the file is opened by its
    // path after the server has stopped; had the file been replaced, AFTER would be missing from
    // it.
    ASSERT_EQ(testlib::Call("ZURURAVI", Request('1', {.surname = "AFTER"}), reply), QOR_OK);
    ASSERT_EQ(testarea::Response(reply), "Customer record created");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM customer WHERE surname IN ('BEFORE', 'AFTER')"),
              2)
        << "the server wrote to the file that is the store";
    sqlite3_close(db);
}

// Refused before anything listens, so the test stays on loopback.
TEST(MetricsAddress, BeyondLoopbackIsRefusedWithoutItsFlag) {
    testsrv::Server server;
    EXPECT_FALSE(server.Start(0, {"--metrics", "192.0.2.1:0"}));
    EXPECT_NE(server.Log().find("without --allow-remote-metrics"), std::string::npos)
        << server.Log();
    std::string output;
    // The flag without --metrics has nothing to apply to and is refused as a usage error, with
    // exit status 2.
    EXPECT_EQ(
        RunVelmsrv({"serve", "--store", server.StoreUrl(), "--allow-remote-metrics"}, "", output),
        2);
    EXPECT_NE(output.find("--allow-remote-metrics goes with --metrics"), std::string::npos)
        << output;
}

}  // namespace

namespace {

using grpc::health::v1::HealthCheckResponse;

// A stop's drain: a watcher of the health service hears NOT_SERVING while
// a call is still held up inside the server, and the call still finishes.
TEST_F(ThroughTheLibrary, TheHealthServiceSaysNotServingThroughAStopsDrain) {
    testsrv::Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    auto health = grpc::health::v1::Health::NewStub(grpc::CreateChannel(
        "127.0.0.1:" + std::to_string(server.port), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    // One deadline for the whole watch, which has to last from before the signal until the lock is
    // released.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    grpc::health::v1::HealthCheckRequest request;
    auto watch = health->Watch(&context, request);
    HealthCheckResponse heard;
    ASSERT_TRUE(watch->Read(&heard));
    EXPECT_EQ(heard.status(), HealthCheckResponse::SERVING);
    // While the test holds the store's write lock the create cannot be carried out, which keeps a
    // call inside the server for as long as the test needs. Without the lock the create could
    // finish before the signal and the drain would have nothing to wait for.
    testenv::WriteLock lock(server.storePath);
    ASSERT_TRUE(lock.ok());
    HWND hwnd = testlib::NewWindow();
    // Send only hands the request over; the reply is collected by WaitFor at the end.
    ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Request('1', {.surname = "DRAINED"})), 0);
    // Gives the request time to reach the server and block on the lock, so that the signal finds
    // it already in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.Signal(SIGTERM);
    // The watch may first repeat SERVING (a slow start sets it once more).
    bool read = watch->Read(&heard);
    // Passes over at most five repeated SERVING messages. It also stops when the stream ends,
    // which the next line then reports.
    for (int i = 0; read && i < 5 && heard.status() == HealthCheckResponse::SERVING; ++i)
        read = watch->Read(&heard);
    EXPECT_TRUE(read);
    EXPECT_EQ(heard.status(), HealthCheckResponse::NOT_SERVING)
        << "heard while the create waits for the lock";
    // Released only after NOT_SERVING was heard, which proves that the message did not wait for
    // the call to finish. From here the create can go through.
    lock.Release();
    context.TryCancel();
    watch->Finish();
    // The held call must end as a normal success although the stop began before it was carried
    // out, and the server must then exit with 0.
    ASSERT_TRUE(testlib::WaitFor(1, 10000));
    EXPECT_EQ(testlib::Replies()[0].rc, 0);
    EXPECT_EQ(testarea::Response(testlib::Replies()[0].reply), "Customer record created");
    EXPECT_EQ(server.Wait(), 0) << server.Log();
}

}  // namespace
