// velmsrv's commands on real stores: store init, user add, remove, passwd
// and list, and what serve refuses before it listens.
#include "programs/store.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsrv::RunVelmsrv;

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VELMSRV_STORE");
        dir = testenv::MakeTempDir("pelmic-cli");
        url = "sqlite:" + dir + "/db/records.db";
    }
    int Run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.end(), {"--store", url});
        return RunVelmsrv(args, input, output);
    }
    int CountCustomers() {
        sqlite3* db = nullptr;
        sqlite3_open((dir + "/db/records.db").c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM customer", -1, &stmt, nullptr);
        int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return n;
    }
    std::string dir, url, output;
};

TEST_F(CliTest, ServeAndUserCommandsOnAStoreWithoutSchemaNameStoreInit) {
    for (auto args : std::vector<std::vector<std::string>>{{"serve", "--listen", "127.0.0.1:0"},
                                                           {"user", "list"}}) {
        EXPECT_EQ(Run(args), 1) << args[0];
        EXPECT_NE(output.find("velmsrv store init --store " + url), std::string::npos) << output;
    }
}

TEST_F(CliTest, StoreInitAddsTheUsersToAnOlderStoreAndKeepsItsRecords) {
    std::string error;
    ASSERT_TRUE(programs::OpenSqliteStore(dir + "/db/records.db", 1000, error)) << error;
    int records = CountCustomers();
    ASSERT_GT(records, 0);
    EXPECT_EQ(Run({"user", "list"}), 1);
    EXPECT_NE(output.find("holds no user table; run 'velmsrv store init --store " + url),
              std::string::npos)
        << output;
    EXPECT_EQ(Run({"store", "init"}), 0) << output;
    EXPECT_EQ(Run({"user", "list"}), 0) << output;
    EXPECT_EQ(CountCustomers(), records);
}

TEST_F(CliTest, StoreInitIsIdempotentAndTwoAtOnceDoNotRace) {
    std::vector<std::thread> inits;
    std::vector<int> results(4, -1);
    std::vector<std::string> outputs(4);
    for (int i = 0; i < 4; ++i)
        inits.emplace_back([&, i] {
            results[i] = RunVelmsrv({"store", "init", "--store", url}, "", outputs[i]);
        });
    for (std::thread& t : inits) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], 0) << outputs[i];
    ASSERT_EQ(Run({"user", "add", "OPER1"}, "pw1\n"), 0) << output;
    EXPECT_EQ(Run({"store", "init"}), 0) << output;
    EXPECT_EQ(Run({"user", "list"}), 0);
    EXPECT_EQ(output, "OPER1\n") << "a second init keeps the users";
    EXPECT_EQ(CountCustomers(), 0) << "a server's store starts without the sample customers";
    struct stat st {};
    ASSERT_EQ(stat((dir + "/db/records.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CliTest, UsersAreAddedListedChangedAndRemoved) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    EXPECT_EQ(Run({"user", "add", "ZED"}, "first\n"), 0) << output;
    EXPECT_EQ(Run({"user", "add", "ALICE"}, "second\n"), 0) << output;
    EXPECT_EQ(Run({"user", "add", "ALICE"}, "third\n"), 1) << "an existing name is refused";
    EXPECT_NE(output.find("exists already"), std::string::npos) << output;
    EXPECT_EQ(Run({"user", "list"}), 0);
    EXPECT_EQ(output, "ALICE\nZED\n");
    EXPECT_EQ(Run({"user", "passwd", "ALICE"}, "fourth\n"), 0) << output;
    EXPECT_EQ(Run({"user", "passwd", "NOBODY"}, "fifth\n"), 1);
    EXPECT_EQ(Run({"user", "remove", "ZED"}), 0) << output;
    EXPECT_EQ(Run({"user", "remove", "ZED"}), 1);
    EXPECT_EQ(Run({"user", "list"}), 0);
    EXPECT_EQ(output, "ALICE\n");
}

TEST_F(CliTest, NamesAndPasswordsThatDoNotFitTheCallBlockAreRefused) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    struct Case {
        const char* name;
        const char* input;
    };
    // clang-format off
    const Case cases[] = {
        {"TOOLONGID", "pw\n"}, {"TWO WORD", "pw\n"}, {"OPER1", "ninechars\n"}, {"OPER1", "\n"},
        {"OPER1", ""}, {"OPER1", "blank \n"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Run({"user", "add", c.name}, c.input), 1) << c.name << " " << c.input;
    EXPECT_EQ(Run({"user", "list"}), 0);
    EXPECT_EQ(output, "");
}

TEST_F(CliTest, StoreUrlComesFromTheEnvironmentToo) {
    setenv("VELMSRV_STORE", url.c_str(), 1);
    EXPECT_EQ(RunVelmsrv({"store", "init"}, "", output), 0) << output;
    EXPECT_EQ(RunVelmsrv({"user", "list"}, "", output), 0) << output;
    unsetenv("VELMSRV_STORE");
    EXPECT_EQ(RunVelmsrv({"user", "list"}, "", output), 2);
    EXPECT_NE(output.find("needs --store URL (or VELMSRV_STORE)"), std::string::npos) << output;
}

TEST_F(CliTest, StoreUrlComesFromAPrivateFileToo) {
    std::string file = dir + "/store";
    std::ofstream(file) << url << "\nignored second line\n";
    chmod(file.c_str(), 0600);
    EXPECT_EQ(RunVelmsrv({"store", "init", "--store-file", file}, "", output), 0) << output;
    EXPECT_EQ(RunVelmsrv({"user", "list", "--store-file", file}, "", output), 0) << output;
    struct Case {
        std::vector<std::string> args;
        mode_t mode;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {{"user", "list", "--store-file", file}, 0640, "only it can read (chmod 600)"},
        {{"user", "list", "--store-file", file}, 0604, "only it can read (chmod 600)"},
        {{"user", "list", "--store-file", dir + "/none"}, 0600, "No such file"},
        {{"user", "list", "--store-file", file, "--store", url}, 0600, "name the store twice"},
        {{"store", "init", "--store-file", file, "--grant", "velm"}, 0600, "a SQLite store has none"},
        {{"user", "list", "--store-file", file, "--grant", "velm"}, 0600, "unknown option '--grant'"},
    };
    // clang-format on
    for (const Case& c : cases) {
        chmod(file.c_str(), c.mode);
        EXPECT_NE(RunVelmsrv(c.args, "", output), 0) << c.says;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

// A store URL with a typo in it still carries its password: refused on the
// command line like a right one, and never printed, wherever it came from.
TEST_F(CliTest, AMistypedStoreUrlNeverShowsItsPassword) {
    const char* kSecret = "S3cretPw";
    const std::string mistyped[] = {
        "postgresq://clerk:S3cretPw@db.example/records",
        "postgres:/clerk:S3cretPw@db.example/records",
        "mysql://clerk:S3cretPw@db.example:3306/records",
        "postgresql:://clerk:S3cretPw@db.example",
        "postgres//db.example/records?user=clerk&PassWord=S3cretPw",
        "host=db.example password=S3cretPw dbname=records",
        "posgresql://clerk:p@ss:S3cretPw@db.example/records",
    };
    for (const std::string& bad : mistyped) {
        EXPECT_EQ(RunVelmsrv({"user", "list", "--store", bad}, "", output), 2) << bad;
        EXPECT_NE(output.find("holds a password"), std::string::npos) << output;
        EXPECT_EQ(output.find(kSecret), std::string::npos) << output;
        setenv("VELMSRV_STORE", bad.c_str(), 1);
        EXPECT_NE(RunVelmsrv({"user", "list"}, "", output), 0) << bad;
        unsetenv("VELMSRV_STORE");
        EXPECT_NE(output.find("is neither sqlite:PATH nor postgresql://"), std::string::npos)
            << output;
        EXPECT_EQ(output.find(kSecret), std::string::npos) << output;
    }
    const std::string withoutPassword = "postgresq://clerk@db.example/records";
    EXPECT_NE(RunVelmsrv({"user", "list", "--store", withoutPassword}, "", output), 0);
    EXPECT_NE(output.find("'" + withoutPassword + "' is neither"), std::string::npos)
        << "a URL without a password is shown as it is: " << output;
}

TEST_F(CliTest, CommandLinesThatAreNotVelmsrvsAreRefusedWithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"serve", "--store", url, "--bogus"},
        {"user", "add"},
        {"user", "fly", "--store", url},
        {"serve", "--store", url, "--threads", "0"},
        {"serve", "--store", url, "--tls-cert", "x"},
        {"store", "init", "--store", "postgres:nothing"},
    };
    for (const auto& args : cases) {
        int rc = RunVelmsrv(args, "", output);
        EXPECT_NE(rc, 0) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(output.find("usage: velmsrv") != std::string::npos ||
                    output.find("is neither sqlite:PATH nor postgresql://") != std::string::npos)
            << output;
    }
}

TEST_F(CliTest, ServeRefusesPlaintextBeyondLoopbackBeforeListening) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    EXPECT_EQ(Run({"serve", "--listen", "0.0.0.0:0"}), 1);
    EXPECT_NE(output.find("without TLS"), std::string::npos) << output;
    EXPECT_EQ(output.find("serving"), std::string::npos) << output;
}

TEST_F(CliTest, ServeWithoutUsersSaysThatEveryCallWillBeRefused) {
    testsrv::Server server;
    ASSERT_EQ(
        RunVelmsrv({"user", "remove", testsrv::kUserid, "--store", server.StoreUrl()}, "", output),
        0);
    ASSERT_TRUE(server.Start()) << server.Log();
    EXPECT_NE(server.Log().find("every call will be refused until 'velmsrv user add"),
              std::string::npos)
        << server.Log();
}

TEST_F(CliTest, AStoreOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    ASSERT_EQ(chown((dir + "/db/records.db").c_str(), 65534, 65534), 0);
    EXPECT_EQ(Run({"user", "list"}), 1);
    EXPECT_NE(output.find("belongs to user id 65534"), std::string::npos) << output;
    EXPECT_EQ(Run({"store", "init"}), 1);
}

}  // namespace
