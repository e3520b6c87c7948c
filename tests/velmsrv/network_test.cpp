// The library against real velmsrv processes on loopback: credentials, the
// pause after repeated failures, TLS, a server killed or stopped while it
// works, and many requests outstanding at once.
#include "commarea/commfield.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/testenv.h"
#include "tests/support/writelock.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace {

using testarea::AccountNo;
using testarea::Request;
using testarea::Response;
using testarea::Surname;
using testsrv::Server;

_COMMAREA Read(const char* surname) { return Request('2', {.surname = surname}); }
_COMMAREA Create(const char* surname) {
    return Request('1', {.surname = surname, .firstName = "Ann"});
}

using testenv::WriteLock;

// Sets no server of its own: until a test calls Use, or names an endpoint in pelmic.conf, programs
// run embedded in the test process.
class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { testlib::StartFresh(); }
    // PELMIC_SERVER belongs to the whole process, not to the fixture: left set, it would point the
    // next test at a server that is gone.
    void TearDown() override {
        testlib::DestroyWindows();
        unsetenv("PELMIC_SERVER");
    }
    // Starts server and points the library at it.
    void Use(Server& server) {
        // ASSERT_TRUE returns from the function it stands in, so a helper that uses it, as Use and
        // SendCreates do, has to return void.
        ASSERT_TRUE(server.Start()) << server.Log();
        setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
        // Only a server with a CA file, as in the TLS test, has its CA passed on; for the others
        // PELMIC_TLS_CA is left as it is.
        if (!server.certs.caFile.empty()) setenv("PELMIC_TLS_CA", server.certs.caFile.c_str(), 1);
    }
    // Waits for the reply, unlike testlib::Send. The default credentials are those the servers
    // accept; a test of refusals passes its own.
    static uint16_t Call(const _COMMAREA& area, _COMMAREA& reply,
                         const char* userid = testlib::kUserid,
                         const char* password = testlib::kPassword) {
        return testlib::Call("ZURURAVI", area, reply, 30000, userid, password);
    }
    // Sends a create of each name from a new window, with nothing collected
    // yet; behind a held write lock they wait.
    static void SendCreates(std::initializer_list<const char*> names) {
        HWND hwnd = testlib::NewWindow();
        // From here WaitFor counts and Replies() indexes start at these creates: after three
        // names, WaitFor(3, ...) ends when all three are answered.
        testlib::Forget();
        for (const char* name : names)
            ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Create(name)), QOR_OK);
    }
};

// OPER1 fails only twice here, in the first case and in the malformed request. That stays below
// the five failures that bring on a pause in RepeatedFailuresPauseThatUserFromThatPeer, so the
// read with the right password at the end is still let in.
TEST_F(NetworkTest, WrongCredentialsAreRefusedBeforeAnyProgramRuns) {
    Server server;
    Use(server);
    struct Case {
        const char* what;
        const char* userid;
        const char* password;
    };
    // clang-format off
    const Case cases[] = {
        {"wrong password", "OPER1", "GUESSED"},
        {"unknown user", "NOBODY", "SECRETPW"},
        {"empty user ID", "", "SECRETPW"},
        {"user ID in another case", "oper1", "SECRETPW"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Captured anew for each case, so that the message checked below is this case's and not
        // one left from the case before.
        testing::internal::CaptureStderr();
        _COMMAREA reply{};
        // The surname tells the cases apart: "wrong password" begins with a w and tries to create
        // WRONGPW, the other three try NOUSER.
        EXPECT_EQ(
            Call(Create(c.what[0] == 'w' ? "WRONGPW" : "NOUSER"), reply, c.userid, c.password),
            QOR_ERR_CREDENTIALS)
            << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("refused the user ID and password"), std::string::npos) << err;
        EXPECT_EQ(err.find(c.password), std::string::npos) << "no password on standard error";
    }
    _COMMAREA reply{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(Request('9', {.surname = "SMITH"}), reply, "OPER1", "GUESSED"),
              QOR_ERR_CREDENTIALS)
        << "a malformed request is refused for its credentials first";
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(Call(Read("WRONGPW"), reply), QOR_OK);
    EXPECT_EQ(Response(reply), "No customer record with that surname") << "nothing was applied";
    // The client is given the same code and words in every case; the reason, unknown user or wrong
    // password, is looked for in the server's log.
    std::string log = server.Log();
    EXPECT_NE(log.find("refused credentials of user 'NOBODY' from 127.0.0.1: unknown user"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("refused credentials of user 'OPER1' from 127.0.0.1: wrong password"),
              std::string::npos)
        << log;
    // Neither the right password nor the guessed one may be logged, whichever of them came with a
    // refused user ID.
    for (const char* secret : {"SECRETPW", "GUESSED"})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

TEST_F(NetworkTest, AProgramEndpointSendsThatProgramToItsOwnServer) {
    // Started without Use, so that PELMIC_SERVER stays unset and only the program named in
    // pelmic.conf goes to this server.
    Server branch;
    ASSERT_TRUE(branch.Start()) << branch.Log();
    // XDG_CONFIG_HOME must be set by now: getenv gives null for a missing variable, and a
    // std::string cannot be made from null.
    std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelmic";
    // The result is not looked at: if the directory is there already, mkdir fails and the file can
    // still be written into it.
    mkdir(dir.c_str(), 0700);
    FILE* f = std::fopen((dir + "/pelmic.conf").c_str(), "w");
    std::fprintf(f, "program.VELM400 = %s\n", branch.Endpoint().c_str());
    // Closing flushes the line to the file, which must happen before the next call makes the
    // library look for its settings.
    std::fclose(f);
    _COMMAREA reply{};
    ASSERT_EQ(testlib::Call("VELM400", Create("BRANCH"), reply), QOR_OK) << branch.Log();
    EXPECT_EQ(Response(reply), "Customer record created");
    ASSERT_EQ(testlib::Call("VELM400", Read("BRANCH"), reply), QOR_OK);
    EXPECT_EQ(Surname(reply), "BRANCH") << "the branch's server has it";
    ASSERT_EQ(testlib::Call("VELMESA", Create("ELSEWHERE"), reply), QOR_OK)
        << "other programs stay embedded";
    // Without the file VELM400 runs embedded again within the same process. Its embedded store
    // lacks BRANCH, which shows that the create above went to the server and nowhere else.
    std::remove((dir + "/pelmic.conf").c_str());
    ASSERT_EQ(testlib::Call("VELM400", Read("BRANCH"), reply), QOR_OK);
    EXPECT_EQ(Response(reply), "No customer record with that surname")
        << "the embedded VELM400 never had it";
    ASSERT_EQ(testlib::Call("VELMESA", Read("ELSEWHERE"), reply), QOR_OK);
    EXPECT_EQ(Surname(reply), "ELSEWHERE") << "the embedded VELMESA had it all along";
}

TEST_F(NetworkTest, RepeatedFailuresPauseThatUserFromThatPeer) {
    Server server;
    Use(server);
    _COMMAREA reply{};
    // These five failures bring on the pause; the sixth call, with the right password for the same
    // user, is the one that meets it.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Call(Read("SMITH"), reply, "OPER1", "GUESS"), QOR_ERR_CREDENTIALS);
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call(Read("SMITH"), reply), QOR_ERR_CREDENTIALS)
        << "even the right password is refused now";
    auto refusedAfter = std::chrono::steady_clock::now() - start;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("too many failed attempts"), std::string::npos) << err;
    EXPECT_LT(refusedAfter, std::chrono::milliseconds(1000)) << "refused at once, not held";
    // Must outlast the first pause. The call refused during the pause must not have stretched it
    // beyond these 1100 ms either.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Call(Read("SMITH"), reply), QOR_OK) << "the first pause is over: " << server.Log();
    EXPECT_EQ(Surname(reply), "SMITH");
}

TEST_F(NetworkTest, ANewPasswordTakesEffectAtOnceThoughTheOldOneWasRemembered) {
    Server server;
    Use(server);
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK) << "from the remembered check";
    std::string output;
    // The password is changed by a velmsrv command working on the store, not by a request to the
    // running server. The server has to find out from the store that the check it remembers no
    // longer holds.
    ASSERT_EQ(
        testsrv::RunVelmsrv({"user", "passwd", testsrv::kUserid, "--store", server.StoreUrl()},
                            "NEWPW\n", output),
        0)
        << output;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(Read("SMITH"), reply), QOR_ERR_CREDENTIALS) << "the old password is forgotten";
    testing::internal::GetCapturedStderr();
    // Besides proving the new password, this gives the server a successful check of NEWPW to
    // remember, which the removal below must then overrule.
    EXPECT_EQ(Call(Read("SMITH"), reply, "OPER1", "NEWPW"), QOR_OK);
    ASSERT_EQ(testsrv::RunVelmsrv(
                  {"user", "remove", testsrv::kUserid, "--store", server.StoreUrl()}, "", output),
              0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(Read("SMITH"), reply, "OPER1", "NEWPW"), QOR_ERR_CREDENTIALS)
        << "a removed user is refused";
    testing::internal::GetCapturedStderr();
}

TEST_F(NetworkTest, TlsServerWithACertificateForAnotherHostIsRefused) {
    // Use makes the library trust this server's CA, so the host name in the certificate is the one
    // thing left to refuse.
    Server server(Server::Wire::Tls, "records.example");
    Use(server);
    testing::internal::CaptureStderr();
    _COMMAREA reply{};
    uint16_t rc = Call(Read("SMITH"), reply);
    std::string err = testing::internal::GetCapturedStderr();
    // The TLS handshake fails before any request is sent, so the library can say for certain that
    // nothing was applied.
    EXPECT_EQ(rc, QOR_ERR_TRANSPORT) << err;
    EXPECT_NE(err.find("nothing was applied"), std::string::npos) << err;
    EXPECT_NE(err.find(server.Endpoint()), std::string::npos) << err;
}

TEST_F(NetworkTest, ServerKilledMidRequestGivesOutcomeUnknownAndARestartServesTheNext) {
    Server server;
    Use(server);
    setenv("PELMIC_TIMEOUT", "10", 1);
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);

    // Sent again until its deadline to a server that stays away: only then
    // is its outcome unknown.
    setenv("PELMIC_TIMEOUT", "4", 1);
    HWND hwnd = testlib::NewWindow();
    testlib::Forget();
    {
        // Holding the store's write lock keeps the create unfinished inside the server. Without it
        // the change would be made and answered long before the kill.
        WriteLock lock(server.storePath);
        ASSERT_TRUE(lock.ok());
        ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Create("KILLED")), QOR_OK);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(500));  // the create waits for the lock
        testing::internal::CaptureStderr();
        auto killed = std::chrono::steady_clock::now();
        server.Signal(SIGKILL);
        bool notified = testlib::WaitFor(1, 10000);
        // The capture ends before the assertion is made: a failed ASSERT leaves the test at once,
        // and standard error would stay captured.
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(notified);
        // The create went out about 500 ms before the kill, so its 4 second deadline falls some
        // 3.5 seconds after it. The bound leaves about half a second to spare.
        EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(4))
            << "within the time-out";
        EXPECT_EQ(testlib::Replies()[0].rc, QOR_ERR_OUTCOME_UNKNOWN) << err;
        EXPECT_NE(err.find("the change may have been applied; read the record again"),
                  std::string::npos)
            << err;
    }
    // A server ended by a signal is reported as 128 plus the signal's number, here 128 + 9 = 137.
    EXPECT_EQ(server.Wait(), 128 + SIGKILL);

    setenv("PELMIC_TIMEOUT", "2", 1);
    testing::internal::CaptureStderr();
    uint16_t down = Call(Read("SMITH"), reply);
    testing::internal::GetCapturedStderr();
    // QOR_ERR_OUTCOME_UNKNOWN is not accepted here: a read changes nothing, and there is no server
    // to have run it.
    EXPECT_TRUE(down == QOR_ERR_TIMEOUT || down == QOR_ERR_TRANSPORT)
        << "nothing can have been applied: " << down;

    // Started on its old port, since PELMIC_SERVER still holds the endpoint that Use put there.
    ASSERT_TRUE(server.Start(server.port)) << server.Log();
    setenv("PELMIC_TIMEOUT", "10", 1);
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK) << "the next request after the restart";
    EXPECT_EQ(AccountNo(reply), "00001");
}

// A server that holds the request without answering (stopped here, as a
// hung or swamped one would be): the call's deadline passes after the
// request went out on a working connection, so it may have been applied,
// and the library must say so rather than report it not applied.
TEST_F(NetworkTest, ADeadlinePassedAfterTheRequestWentOutIsOutcomeUnknown) {
    Server server;
    Use(server);
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK) << "the connection is up";
    // Shortened only after the first read, so that starting up and connecting are not held to two
    // seconds.
    setenv("PELMIC_TIMEOUT", "2", 1);
    HWND hwnd = testlib::NewWindow();
    testlib::Forget();
    // Stopped before the create is sent, so that no reply can slip out ahead of the deadline.
    ASSERT_TRUE(server.Stop());
    testing::internal::CaptureStderr();
    ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Create("UNANSWERED")), QOR_OK);
    bool notified = testlib::WaitFor(1, 10000);
    std::string err = testing::internal::GetCapturedStderr();
    // Let run again before any assertion can leave the test, so that a failure does not leave a
    // stopped process behind.
    server.Signal(SIGCONT);
    ASSERT_TRUE(notified);
    EXPECT_EQ(testlib::Replies()[0].rc, QOR_ERR_OUTCOME_UNKNOWN) << err;
    EXPECT_NE(err.find("the change may have been applied; read the record again"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("nothing was applied"), std::string::npos) << err;
}

// The first call of a connection starts before the connection is up, so
// only the server's notice tells the library that the change arrived: killed
// while it waits for the lock, it may have been applied.
TEST_F(NetworkTest, AChangeThatOpensTheConnectionStillCountsAsArrivedWhenTheServerDies) {
    Server server;
    Use(server);
    // No read comes first, unlike in the tests around this one: it would bring the connection up
    // and take away the very case tested here.
    setenv("PELMIC_TIMEOUT", "4", 1);
    HWND hwnd = testlib::NewWindow();
    testlib::Forget();
    WriteLock lock(server.storePath);
    ASSERT_TRUE(lock.ok());
    ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Create("FIRST")), QOR_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it waits for the lock
    testing::internal::CaptureStderr();
    server.Signal(SIGKILL);
    bool notified = testlib::WaitFor(1, 10000);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(notified);
    EXPECT_EQ(testlib::Replies()[0].rc, QOR_ERR_OUTCOME_UNKNOWN) << err;
    EXPECT_EQ(server.Wait(), 128 + SIGKILL);
}

// The lock stays taken until after the call's deadline: the server stops
// waiting for it a margin before the deadline and answers with a refusal
// (or the client's time-out comes first on a loaded machine); either way
// the change is reported not done, and it was not applied. (A fixed moment
// inside the margin cannot be hit reliably: a sanitizer's build on a busy
// machine starts the call some hundreds of milliseconds late.)
TEST_F(NetworkTest, AChangeTooCloseToTheDeadlineIsNotAppliedAndNotReportedDone) {
    Server server;
    Use(server);
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    setenv("PELMIC_TIMEOUT", "2", 1);
    HWND hwnd = testlib::NewWindow();
    testlib::Forget();
    testing::internal::CaptureStderr();
    {
        WriteLock lock(server.storePath);
        ASSERT_TRUE(lock.ok());
        ASSERT_EQ(testlib::Send(hwnd, "ZURURAVI", Create("LATE")), QOR_OK);
        // Holds the lock for 2300 ms after the send, 300 ms past the 2 second time-out. The end of
        // the block then releases it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    }
    bool notified = testlib::WaitFor(1, 5000);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(notified);
    const testlib::Collected& late = testlib::Replies()[0];
    // QOR_OK only means that an answer came: the server's refusal arrives that way, with '1' as
    // its return value. Without an answer, the library's own time-out or an unknown outcome is
    // accepted.
    if (late.rc == QOR_OK)
        EXPECT_EQ(late.reply.chReturnValue, '1') << Response(late.reply);
    else
        EXPECT_TRUE(late.rc == QOR_ERR_TIMEOUT || late.rc == QOR_ERR_OUTCOME_UNKNOWN)
            << late.rc << " " << err;
    // The read that settles whether LATE was stored gets a longer time-out, so that a slow machine
    // does not fail it.
    setenv("PELMIC_TIMEOUT", "10", 1);
    ASSERT_EQ(Call(Read("LATE"), reply), QOR_OK);
    EXPECT_EQ(Response(reply), "No customer record with that surname") << "rolled back: " << err;
}

// The server runs with four threads: three changes waiting behind another
// writer's lock leave the fourth free, and a read on the same connection is
// answered while they wait.
TEST_F(NetworkTest, AReadIsAnsweredWhileChangesWaitForAnotherWritersLock) {
    Server server;
    Use(server);
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    WriteLock lock(server.storePath);
    ASSERT_TRUE(lock.ok());
    SendCreates({"WAIT1", "WAIT2", "WAIT3"});
    // Gives the three creates time to reach the server and take up their threads before the read
    // is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Call(Read("JONES"), reply), QOR_OK);
    EXPECT_EQ(Surname(reply), "JONES");
    // The reply that Call waited for is collected too, as Replies()[0]. The creates come after it
    // at 1 to 3, hence the WaitFor(4, ...) and the loop that starts at 1.
    ASSERT_EQ(testlib::Replies().size(), 1u)
        << "only the read was answered while the lock was held";
    lock.Release();
    ASSERT_TRUE(testlib::WaitFor(4, 10000));
    for (size_t i = 1; i < testlib::Replies().size(); ++i)
        EXPECT_EQ(Response(testlib::Replies()[i].reply), "Customer record created");
}

TEST_F(NetworkTest, SigtermFinishesTheCallsInFlight) {
    Server server;
    Use(server);
    _COMMAREA reply{};
    ASSERT_EQ(Call(Read("SMITH"), reply), QOR_OK);
    WriteLock lock(server.storePath);
    ASSERT_TRUE(lock.ok());
    SendCreates({"DRAIN1", "DRAIN2", "DRAIN3"});
    // The creates must have reached the server before the signal, or they would not count as in
    // flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server.Signal(SIGTERM);
    // Time for the server to begin stopping while the creates still wait: released sooner, the
    // lock might let them finish before the signal had any effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.Release();
    ASSERT_TRUE(testlib::WaitFor(3, 10000));
    for (const testlib::Collected& c : testlib::Replies()) {
        EXPECT_EQ(c.rc, QOR_OK);
        EXPECT_EQ(Response(c.reply), "Customer record created");
    }
    // An exit status of 0 shows that the server ended by itself; killed by the signal, it would
    // give 128 + 15 = 143.
    EXPECT_EQ(server.Wait(), 0);
    std::string log = server.Log();
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
    // A line of its own: "stopping" does not contain "stopped", so the message checked before
    // cannot satisfy this one.
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

TEST_F(NetworkTest, AThousandRequestsOutstandingFromOneProcessEachReachItsWindow) {
    Server server;
    Use(server);
    constexpr int kRequests = 1000;
    const char* surnames[] = {"SMITH", "JONES", "BROWN"};
    std::map<HWND, std::string> asked;
    for (int i = 0; i < kRequests; ++i) {
        HWND hwnd = testlib::NewWindow();
        ASSERT_NE(hwnd, NULLHANDLE);
        // Windows made one after another ask for different names (0 SMITH, 1 JONES, 2 BROWN, 3
        // SMITH), so that a reply delivered to a neighbour's window shows up as a wrong surname.
        asked[hwnd] = surnames[i % 3];
    }
    testlib::Forget();
    for (const auto& [hwnd, surname] : asked)
        ASSERT_EQ(testlib::Send(hwnd, "VELMNT", Read(surname.c_str())), QOR_OK);
    ASSERT_TRUE(testlib::WaitFor(kRequests, 60000)) << testlib::Replies().size();
    std::map<HWND, int> answers;
    for (const testlib::Collected& c : testlib::Replies()) {
        ++answers[c.hwnd];
        EXPECT_EQ(c.rc, QOR_OK);
        // A reply for a window that never asked would be compared with the empty string that the
        // map makes for an unknown key.
        EXPECT_EQ(Surname(c.reply), asked[c.hwnd]);
    }
    // The total alone would not do: with one window answered twice and another not at all there
    // are still 1000 replies, but only 999 windows in answers.
    EXPECT_EQ(answers.size(), asked.size()) << "every window had its answer, once";
    for (const auto& [hwnd, n] : answers) EXPECT_EQ(n, 1);
}

}  // namespace
