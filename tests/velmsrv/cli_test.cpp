// velmsrv's commands on real stores: store init, user add, remove, passwd
// and list, and what serve refuses before it listens.
#include "programs/store.h"
#include "server/commands.h"
#include "tests/support/rawcall.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"
#include "stores/sqlite/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsrv::RunVelmsrv;

// SetUp names a store in a fresh folder but does not make it, so a test that needs one has to
// create it itself.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The velmsrv processes inherit this environment; a store named there would take the place
        // of a missing --store.
        unsetenv("VELMSRV_STORE");
        dir = testenv::MakeTempDir("pelmic-cli");
        url = "sqlite:" + dir + "/db/records.db";
    }
    // Appends the fixture's store to the command and returns the exit status. The member output is
    // replaced at each run, so a test checks it before the next one.
    int Run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.end(), {"--store", url});
        return RunVelmsrv(args, input, output);
    }
    // Reads the file with SQLite directly, past velmsrv. Without a customer table the prepare
    // fails, stmt stays null, the step gives no row and the result is -1, which differs from an
    // empty table's 0.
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
    ASSERT_TRUE(stores::OpenSqliteStore(dir + "/db/records.db", 1000, error)) << error;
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
            // Run is not used here because it writes the shared output; each thread has its own
            // slot in results and outputs, so no lock is needed.
            results[i] = RunVelmsrv({"store", "init", "--store", url}, "", outputs[i]);
        });
    for (std::thread& t : inits) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], 0) << outputs[i];
    // A user is added between the inits so that a later one which recreated the tables would show
    // up as an empty list.
    ASSERT_EQ(Run({"user", "add", "OPER1"}, "pw1\n"), 0) << output;
    EXPECT_EQ(Run({"store", "init"}), 0) << output;
    EXPECT_EQ(Run({"user", "list"}), 0);
    EXPECT_EQ(output, "OPER1\n") << "a second init keeps the users";
    EXPECT_EQ(CountCustomers(), 0) << "a server's store starts without the sample customers";
    struct stat st {};
    ASSERT_EQ(stat((dir + "/db/records.db").c_str(), &st), 0);
    // The mask drops the file type bits. The store holds the password hashes, so neither the file
    // nor its folder may be open to group or others.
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
    // ZED was added first but comes last: the list is in order of name.
    EXPECT_EQ(output, "ALICE\nZED\n");
    EXPECT_EQ(Run({"user", "passwd", "ALICE"}, "fourth\n"), 0) << output;
    EXPECT_EQ(Run({"user", "passwd", "NOBODY"}, "fifth\n"), 1);
    EXPECT_EQ(Run({"user", "remove", "ZED"}), 0) << output;
    EXPECT_EQ(Run({"user", "remove", "ZED"}), 1);
    EXPECT_EQ(Run({"user", "list"}), 0);
    EXPECT_EQ(output, "ALICE\n");
}

TEST_F(CliTest, TheUserListComesAsTextCsvOrJson) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    ASSERT_EQ(Run({"user", "add", "ZED"}, "pw\n"), 0) << output;
    ASSERT_EQ(RunVelmsrv({"user", "add", "--store", url, "--", "-ALICE"}, "pw\n", output), 0)
        << "after -- a name may begin with -: " << output;
    struct Case {
        const char* format;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"text", "-ALICE\nZED\n"},
        {"csv", "user\r\n'-ALICE\r\nZED\r\n"},
        {"json", "{\"user\":\"-ALICE\"}\n{\"user\":\"ZED\"}\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(testsrv::RunVelmsrvApart({"user", "list", "--store", url, "--format", c.format},
                                           out, err),
                  0)
            << err;
        EXPECT_EQ(out, c.expected) << c.format;
    }
}

// velmsrv on a pseudo-terminal: each reply is typed once its prompt has
// been shown. Returns the exit status; screen is everything it showed.
int RunOnTerminal(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& dialogue,
                  std::string& screen) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    std::string slave = ptsname(master);
    std::vector<std::string> argv = {testsrv::VelmsrvPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    // Waits for each prompt for at most 30 s: a bound on a stuck child,
    // not a measure of time.
    auto readUntil = [&](const std::string& wanted) {
        for (int i = 0; i < 300 && screen.find(wanted) == std::string::npos; ++i) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return;
            screen.append(buffer, static_cast<size_t>(n));
        }
    };
    for (const auto& [prompt, reply] : dialogue) {
        readUntil(prompt);
        if (write(master, reply.data(), reply.size()) < 0) break;
    }
    readUntil("\x01never shown");
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CliTest, OnATerminalANewPasswordIsTypedTwiceWithoutEcho) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    struct Case {
        std::vector<std::string> args;
        std::string first, second;
        int rc;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {{"user", "add", "OPER1"}, "typed1\n", "typed2\n", 1, "the two passwords differ"},
        {{"user", "add", "OPER1"}, "typed1\n", "typed1\n", 0, "user OPER1 added"},
        {{"user", "passwd", "OPER1"}, "typed3\n", "typed4\n", 1, "the two passwords differ"},
        {{"user", "passwd", "OPER1"}, "typed3\n", "typed3\n", 0, "given a new password"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--store", url});
        std::string screen;
        int rc = RunOnTerminal(
            args, {{"Password for OPER1: ", c.first}, {"The same again: ", c.second}}, screen);
        EXPECT_EQ(rc, c.rc) << screen;
        EXPECT_NE(screen.find(c.says), std::string::npos) << screen;
        EXPECT_EQ(screen.find("typed"), std::string::npos) << "echoed: " << screen;
        EXPECT_EQ(Run({"user", "list"}), 0);
        EXPECT_EQ(output, c.args[1] == "add" && c.rc != 0 ? "" : "OPER1\n");
    }
}

TEST_F(CliTest, NamesAndPasswordsThatDoNotFitTheCallBlockAreRefused) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    // TOOLONGID and ninechars have nine characters, one more than SECRETPW, which works as a
    // password elsewhere in these tests. A space is refused inside a name and at the end of a
    // password, and both an empty line and no input at all count as an empty password.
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
    // Status 2 tells a missing store name from the 1 that a refused command gives.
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
        {{"user", "list", "--store-file", file, "--store", url}, 0600, "give --store or --store-file, not both"},
        {{"user", "list", "--store", url, "--store-file", file}, 0600, "give --store or --store-file, not both"},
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

TEST_F(CliTest, CommandLinesThatAreNotVelmsrvsAreRefusedInOneLineWithTheHint) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // clang-format off
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"-h"}, "unknown option '-h'"},
        {{"user"}, "user needs add, remove, passwd or list"},
        {{"user", "fly", "--store", url}, "unknown command 'user fly'; user takes add, remove, passwd or list"},
        {{"user", "add", "--store", url}, "user add needs its NAME"},
        {{"user", "list", "--store", url, "extra"}, "unexpected argument 'extra' for user list"},
        {{"user", "add", "A", "B", "--store", url}, "unexpected argument 'B' for user add"},
        {{"serve", "--store", url, "--bogus"}, "unknown option '--bogus' for serve"},
        {{"serve", "--store", url, "--bogus=1"}, "unknown option '--bogus' for serve"},
        {{"check", "--connect", "127.0.0.1:1", "--store", url}, "unknown option '--store' for check"},
        {{"serve", "--store", url, "--listen"}, "--listen needs a value (HOST:PORT)"},
        {{"serve", "--store", url, "--threads", "0"}, "--threads '0' is not a number from 1 to 1024"},
        {{"serve", "--store", url, "--threads=1025"}, "--threads '1025' is not a number from 1 to 1024"},
        {{"serve", "--store", url, "--threads", "4x"}, "--threads '4x' is not a number from 1 to 1024"},
        {{"serve", "--store", url, "--tls-cert", "x"}, "--tls-cert goes with --tls-key FILE"},
        {{"serve", "--store", url, "--tls-key=x"}, "--tls-key goes with --tls-cert FILE"},
        {{"serve", "--store", url, "--allow-remote-metrics"}, "--allow-remote-metrics goes with --metrics HOST:PORT"},
        {{"serve", "--store", url, "--samples=yes"}, "--samples takes no value"},
        {{"audit", "--store", url, "--format=xml"}, "--format 'xml' is not text, csv or json"},
        {{"serve"}, "serve needs --store URL (or VELMSRV_STORE) or --store-file FILE"},
        {{"audit", "prune", "--store", url}, "audit prune needs --before TIME"},
        {{"backup", "--store", url}, "backup needs --to FILE"},
        {{"check"}, "check needs --connect HOST:PORT"},
        {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::string out, err;
        SCOPED_TRACE(c.says);
        EXPECT_EQ(testsrv::RunVelmsrvApart(c.args, out, err), 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "velmsrv: " + c.says + "\nTry 'velmsrv --help'.\n");
    }
}

TEST(CliHelp, HelpAndVersionPrintOnStandardOutputAndExitZero) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shows;  // the first is how standard output begins
    };
    std::vector<std::string> everyCommand = {"usage: velmsrv serve "};
    for (const velmsrv::Command& command : velmsrv::AllCommands())
        everyCommand.push_back("velmsrv " + std::string(command.words) + " ");
    // clang-format off
    const Case cases[] = {
        {{"--help"}, everyCommand},
        {{"help"}, everyCommand},
        {{"--version"}, {std::string("velmsrv ") + PELMIC_VERSION + "\n"}},
        {{"serve", "--help"}, {"usage: velmsrv serve [--listen HOST:PORT]", "\n  --listen HOST:PORT ", "\n  --threads N "}},
        {{"serve", "--store", "sqlite:x", "--help"}, {"usage: velmsrv serve ", "Serves the server programs"}},
        {{"help", "serve"}, {"usage: velmsrv serve ", "\n  --allow-remote-metrics "}},
        {{"help", "user"}, {"usage: velmsrv user add NAME", "velmsrv user remove NAME", "velmsrv user passwd NAME", "velmsrv user list"}},
        {{"user", "--help"}, {"usage: velmsrv user add NAME", "velmsrv user list"}},
        {{"help", "audit", "prune"}, {"usage: velmsrv audit prune ", "--before TIME"}},
        {{"check", "--help"}, {"usage: velmsrv check --connect HOST:PORT", "\n  --tls-ca FILE "}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::string out, err;
        EXPECT_EQ(testsrv::RunVelmsrvApart(c.args, out, err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(out.rfind(c.shows[0], 0), 0u) << out;
        for (const std::string& shown : c.shows)
            EXPECT_NE(out.find(shown), std::string::npos) << shown;
    }
    std::string audit, err;
    testsrv::RunVelmsrvApart({"help", "audit"}, audit, err);
    EXPECT_EQ(audit.find("audit prune"), std::string::npos) << "help audit is audit's alone";
}

TEST_F(CliTest, AStoreUrlOfNeitherKindIsRefused) {
    EXPECT_EQ(RunVelmsrv({"store", "init", "--store", "postgres:nothing"}, "", output), 1);
    EXPECT_NE(output.find("is neither sqlite:PATH nor postgresql://"), std::string::npos) << output;
}

TEST_F(CliTest, ValuesGivenAsOptionEqualsValueAreTaken) {
    EXPECT_EQ(RunVelmsrv({"store", "init", "--store=" + url}, "", output), 0) << output;
    EXPECT_EQ(RunVelmsrv({"user", "add", "--store=" + url, "OPER2"}, "pw\n", output), 0) << output;
    EXPECT_EQ(RunVelmsrv({"user", "list", "--store=" + url}, "", output), 0) << output;
    EXPECT_EQ(output, "OPER2\n");
    testsrv::Server server(testsrv::Server::Wire::Plain, "localhost", url);
    ASSERT_TRUE(server.Start(0, {"--listen=127.0.0.1:0", "--threads=2"})) << server.Log();
    EXPECT_NE(server.Log().find("with 2 threads"), std::string::npos) << server.Log();
    EXPECT_EQ(
        RunVelmsrv({"check", "--connect=127.0.0.1:" + std::to_string(server.port)}, "", output), 0)
        << output;
}

TEST_F(CliTest, ServeRefusesPlaintextBeyondLoopbackBeforeListening) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    // Run waits for velmsrv to end, so a serve that went on to listen would hang the test here
    // rather than fail it.
    EXPECT_EQ(Run({"serve", "--listen", "0.0.0.0:0"}), 1);
    EXPECT_NE(output.find("without TLS"), std::string::npos) << output;
    EXPECT_EQ(output.find("serving"), std::string::npos) << output;
}

// A port another server listens on is never shared: two servers on one
// port would split the clients between two stores without a sign. A port
// that is not one is refused, not cut down to one.
TEST_F(CliTest, ServeRefusesAPortInUseOrOutOfRangeAtItsStart) {
    testsrv::Server first;
    ASSERT_TRUE(first.Start()) << first.Log();
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    const std::string port = std::to_string(first.port);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // clang-format off
    const Case cases[] = {
        {{"--listen", "127.0.0.1:" + port}, 1, "cannot listen on 127.0.0.1:" + port + ": Address already in use"},
        {{"--listen", "0.0.0.0:" + port, "--allow-plaintext"}, 1, "Address already in use"},
        {{"--listen", "localhost:" + port}, 1, "Address already in use"},
        {{"--listen", "127.0.0.1:99999"}, 1, "is not HOST:PORT (PORT from 0 to 65535"},
        {{"--listen", "127.0.0.1:-1"}, 1, "is not HOST:PORT"},
        {{"--listen", "127.0.0.1:"}, 1, "is not HOST:PORT"},
        {{"--listen", "127.0.0.1:0", "--metrics", "127.0.0.1:70000"}, 1, "--metrics '127.0.0.1:70000' is not HOST:PORT"},
        {{"--listen", "127.0.0.1:0", "--metrics", "127.0.0.1:" + port}, 1, "cannot serve metrics on 127.0.0.1:" + port + ": Address already in use"},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> args{"serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), c.status) << c.args[1];
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_EQ(output.find("velmsrv: serving"), std::string::npos) << output;
    }
    EXPECT_EQ(testsrv::Call(first, '2', {.surname = "SMITH"}).chReturnValue, '0')
        << "the first server serves on";
}

// A certificate and key that cannot serve are refused at the start with
// their cause, not with gRPC's "cannot listen".
// A privileged port as an ordinary user: the system's reason, not gRPC's
// "cannot listen" alone. Binding comes before the store is opened.
TEST_F(CliTest, ServeOnAPrivilegedPortAsAnOrdinaryUserSaysPermissionDenied) {
    std::ifstream start("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int unprivileged = 0;
    start >> unprivileged;
    if (geteuid() != 0 || unprivileged <= 80)
        GTEST_SKIP() << "needs root to become another user, and port 80 privileged";
    std::string log = dir + "/serve.log";
    std::string command =
        "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + testsrv::VelmsrvPath() +
        " serve --listen 127.0.0.1:80 --store sqlite:" + dir + "/none.db 2>" + log;
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("cannot listen on 127.0.0.1:80: Permission denied"), std::string::npos)
        << text;
}

TEST_F(CliTest, ServeNamesWhatIsWrongWithItsCertificateOrKey) {
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    testsrv::Certificates one, other;
    ASSERT_TRUE(testsrv::MakeCertificates(testenv::MakeTempDir("pelmic-one"), "localhost", one));
    ASSERT_TRUE(
        testsrv::MakeCertificates(testenv::MakeTempDir("pelmic-other"), "localhost", other));
    struct Case {
        std::string cert, key, says;
    };
    const Case cases[] = {
        {one.certFile, other.keyFile,
         "the key in " + other.keyFile + " does not match the certificate in " + one.certFile},
        {one.certFile, dir + "/none.key",
         dir + "/none.key could not be read: No such file or directory"},
        {dir, one.keyFile, dir + " could not be read: Is a directory"},
        {one.keyFile, one.keyFile, one.keyFile + " holds no PEM certificate"},
        {one.certFile, one.certFile, one.certFile + " holds no PEM private key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Run({"serve", "--listen", "127.0.0.1:0", "--tls-cert", c.cert, "--tls-key", c.key}), 1)
            << c.says;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_EQ(output.find("velmsrv: serving"), std::string::npos) << output;
    }
}

TEST_F(CliTest, ServeWithoutUsersSaysThatEveryCallWillBeRefused) {
    testsrv::Server server;
    // The constructor of Server has already added this user; removing it leaves the user table
    // empty.
    ASSERT_EQ(
        RunVelmsrv({"user", "remove", testsrv::kUserid, "--store", server.StoreUrl()}, "", output),
        0);
    ASSERT_TRUE(server.Start()) << server.Log();
    EXPECT_NE(server.Log().find("every call will be refused until 'velmsrv user add"),
              std::string::npos)
        << server.Log();
}

TEST_F(CliTest, ServeAsRootWarnsThatAFaultWouldBeRoots) {
    testsrv::Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    bool warned = server.Log().find("warning: serving as root") != std::string::npos;
    EXPECT_EQ(warned, geteuid() == 0) << server.Log();
}

TEST_F(CliTest, AStoreOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    ASSERT_EQ(Run({"store", "init"}), 0) << output;
    // Root could read the file whoever owns it, so the refusals below come from velmsrv's own
    // check of the owner.
    ASSERT_EQ(chown((dir + "/db/records.db").c_str(), 65534, 65534), 0);
    EXPECT_EQ(Run({"user", "list"}), 1);
    EXPECT_NE(output.find("belongs to user id 65534"), std::string::npos) << output;
    EXPECT_EQ(Run({"store", "init"}), 1);
}

}  // namespace
