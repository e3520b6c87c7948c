// The library end to end: QorExternalCall on real windows of the window
// layer, the embedded transport on a real database in a fresh folder.
#include "conf/conf.h"
#include "qorvelm/qorvelm.h"
#include "qorvelm/replies.h"
#include "qorvelm/requestid.h"
#include "tests/support/testenv.h"
#include "tests/support/writelock.h"
#include "tests/support/area.h"
#include "tests/support/velmsrvproc.h"
#include "pm/testing/pmtest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// The library posts whatever notification the caller names; these are the
// client's own numbers for them.
enum : ULONG {
    // The numbers run without a gap from UM_NOTIFY_AUTO_UPDATE to UM_NOTIFY_UPDATE, and
    // NotifiedWndProc tests for exactly that range. A number added outside it would go to the
    // default window procedure and not be recorded.
    UM_NOTIFY_AUTO_UPDATE = WM_USER + 4,
    UM_NOTIFY_CREATE = WM_USER + 5,
    UM_NOTIFY_DELETE = WM_USER + 6,
    UM_NOTIFY_READ = WM_USER + 7,
    UM_NOTIFY_UPDATE = WM_USER + 8,
};

namespace {

using testarea::AccountNo;
using testarea::Request;
using testarea::Response;
using testarea::Surname;

// What one dispatched notification brought: where it arrived, the two collection results, and a
// copy of the reply area that outlives the handler.
struct Collected {
    HWND hwnd;
    ULONG msg;
    uint16_t rc;
    uint16_t rcAgain;  // a second collection for the same notification
    _COMMAREA reply;
    std::thread::id thread;
};

// Filled by NotifiedWndProc in order of dispatch, so back() is the notification handled last.
// There is no lock, because the tests read it on the same thread that runs the message loop.
std::vector<Collected> g_collected;

// Everything but call type, area and length stays zero. The block names no request, so the library
// has to tell from the notification being handled which reply is meant. The area belongs to the
// caller and must outlive the call.
ZOVAPARMS CollectBlock(_COMMAREA* pReply) {
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_COLLECT;
    p.zova_commarea = pReply;
    p.zova_commarea_length = COMMAREA_LENGTH;
    return p;
}

// Collects inside the handler, since a collection made outside a notification gets
// QOR_ERR_NOTHING_TO_COLLECT. Results are only recorded here and checked by the test body, which
// knows what each window asked for.
MRESULT EXPENTRY NotifiedWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg < UM_NOTIFY_AUTO_UPDATE || msg > UM_NOTIFY_UPDATE)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    Collected c{hwnd, msg, 0, 0, {}, std::this_thread::get_id()};
    ZOVAPARMS p = CollectBlock(&c.reply);
    c.rc = QorExternalCall(&p);
    _COMMAREA again;
    ZOVAPARMS p2 = CollectBlock(&again);
    // The second call uses its own area, so whatever it does cannot disturb the reply already held
    // in c.
    c.rcAgain = QorExternalCall(&p2);
    g_collected.push_back(c);
    return 0;
}

// Builds a block that is valid in every field, so a test can spoil one field and know the result
// comes from that. The block keeps a pointer to the caller's area.
ZOVAPARMS RequestBlock(HWND hwnd, ULONG msg, const char* program, _COMMAREA* pArea) {
    ZOVAPARMS p;
    std::memset(&p, 0, sizeof p);
    p.zova_call_type = ZOVA_CALL_REQUEST;
    // The program name is filled with zeros, while user id and password are copied as eight full
    // characters with no terminator. The difference matters: a name padded with blanks is refused
    // with QOR_ERR_PROGRAM.
    CommCopyZeroFilled(p.zova_program_name, program);
    std::memcpy(p.zova_userid, "OPER1   ", 8);
    std::memcpy(p.zova_password, "SECRETPW", 8);
    p.zova_commarea = pArea;
    p.zova_commarea_length = COMMAREA_LENGTH;
    p.zova_async_notify.window_handle = hwnd;
    p.zova_message_id = static_cast<int16_t>(msg);
    return p;
}

// Makes a request the way the client does: from a block and area that
// cease to exist (here: are scribbled over) as soon as the call returns.
uint16_t Send(HWND hwnd, ULONG msg, const char* program, _COMMAREA area) {
    // The area came in by value, so the block points at this function's own copy and the
    // overwriting below leaves the caller's data alone.
    ZOVAPARMS p = RequestBlock(hwnd, msg, program, &area);
    uint16_t rc = QorExternalCall(&p);
    // The request may still be queued or running at this point. If the library had kept a pointer
    // instead of copying, the worker would see 0x7E bytes and the reply checks would fail.
    std::memset(&area, 0x7E, sizeof area);
    std::memset(&p, 0x7E, sizeof p);
    return rc;
}

// The first argument of Request selects the operation: '2' reads by surname, '1' creates, and the
// burst test uses '3' to update.
_COMMAREA Read(const char* surname) { return Request('2', {.surname = surname}); }
_COMMAREA Create(const char* surname) {
    return Request('1', {.surname = surname, .firstName = "Ann"});
}

// Holds a database's write lock while it lives: the user's embedded one
// unless another is named.
struct WriteLock : testenv::WriteLock {
    using testenv::WriteLock::WriteLock;
    // The path is looked up when the lock is constructed, so it has to be made after SetUp has
    // switched to the fresh home.
    WriteLock() : testenv::WriteLock(conf::EmbeddedDatabasePath()) {}
};

class QorvelmTest : public ::testing::Test {
protected:
    // The suites derived from this fixture run this as well, so the same window class is
    // registered several times in one process and each registration has to succeed.
    static void SetUpTestSuite() {
        hab = pmtest::Start();
        ASSERT_NE(hab, NULLHANDLE);
        ASSERT_TRUE(WinRegisterClass(hab, "QorvelmTest", NotifiedWndProc, 0, 0));
    }
    void SetUp() override {
        ASSERT_NE(hab, NULLHANDLE);
        // A new home for each test means a new database, which is why tests can count on the
        // sample records and on fixed account numbers.
        testenv::UseFreshHome();
        // Removes settings inherited from the shell and those left by an earlier test, such as the
        // one-second PELMIC_TIMEOUT. A test that needs one sets it after this.
        for (const char* v :
             {"PELMIC_SERVER", "PELMIC_TIMEOUT", "PELMIC_USERID", "PELMIC_PASSWORD"})
            unsetenv(v);
        g_collected.clear();
    }
    void TearDown() override {
        // Windows that a test destroyed itself are still in the list, so their handles are passed
        // a second time and the result is ignored.
        for (HWND hwnd : windows) WinDestroyWindow(hwnd);
        // Runs the loop a little longer so that messages still queued are handled now and do not
        // end up in the next test's g_collected.
        pmtest::RunFor(100);
    }
    // Creates a window that TearDown will destroy. Its id is its position in the list, starting at
    // 1, so ids do not repeat within a test.
    HWND Window() {
        HWND hwnd =
            WinCreateWindow(HWND_DESKTOP, "QorvelmTest", "", 0, 0, 0, 10, 10, NULLHANDLE, HWND_TOP,
                            static_cast<ULONG>(windows.size() + 1), nullptr, nullptr);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_NE(hwnd, NULLHANDLE);
        windows.push_back(hwnd);
        return hwnd;
    }
    // Waits until n notifications have been recorded since the last clear, not n further ones:
    // Collect(4) followed by Collect(5) waits for one more. More than n may be there on return, so
    // tests that need an exact count check the size too.
    static bool Collect(size_t n, int ms = 5000) {
        return pmtest::RunUntil([n] { return g_collected.size() >= n; }, ms);
    }
    // Creates the database with a first request and collects its reply.
    void Warm(HWND hwnd) {
        // Tests that take the write lock call this first; otherwise the database would still have
        // to be created while the lock is in the way. Clearing afterwards lets them count from
        // zero.
        ASSERT_EQ(Send(hwnd, UM_NOTIFY_READ, "ZURURAVI", Read("SMITH")), QOR_OK);
        ASSERT_TRUE(Collect(1));
        g_collected.clear();
    }
    static inline HAB hab = NULLHANDLE;
    std::vector<HWND> windows;
};

// The cases that hold for every transport, run on the embedded one and over
// grpc:// and grpcs:// to a real velmsrv.
using testsrv::Transport;

// Adds the choice of transport to the fixture. Each TEST_P below runs once per transport, so its
// body must not assume where the database is and asks DatabasePath().
class QorvelmCases : public QorvelmTest, public ::testing::WithParamInterface<Transport> {
protected:
    // The base part goes first because it clears the PELMIC_ variables and changes the home. Run
    // afterwards, it could undo what was arranged for the transport.
    void SetUp() override {
        QorvelmTest::SetUp();
        server = testsrv::UseTransport(GetParam());
        if (server) {
            ASSERT_TRUE(server->running()) << server->Log();
        }
    }
    // Windows go first, while the transport is still in place. Then the process is put back to the
    // embedded transport, so a later QorvelmTest does not inherit a server.
    void TearDown() override {
        QorvelmTest::TearDown();
        testsrv::UseTransport(Transport::Embedded);
    }
    // A lock only holds up requests if it is taken on the file that serves them: the server's own
    // store, or the embedded database when there is no server.
    std::string DatabasePath() const {
        return server ? server->storePath : conf::EmbeddedDatabasePath();
    }
    // Null on the embedded transport, which is how the other members tell the two cases apart.
    std::unique_ptr<testsrv::Server> server;
};

INSTANTIATE_TEST_SUITE_P(Transports, QorvelmCases, ::testing::ValuesIn(testsrv::kTransports),
                         testsrv::TransportParamName());

TEST_P(QorvelmCases, ReadOfASampleCustomerComesBackOnTheGuiThread) {
    HWND hwnd = Window();
    ASSERT_EQ(Send(hwnd, UM_NOTIFY_READ, "ZURURAVI", Read("SMITH")), QOR_OK);
    ASSERT_TRUE(Collect(1));
    const Collected& c = g_collected[0];
    EXPECT_EQ(c.hwnd, hwnd);
    EXPECT_EQ(c.msg, static_cast<ULONG>(UM_NOTIFY_READ));
    EXPECT_EQ(c.rc, QOR_OK);
    // The request may be worked on elsewhere, but the notification is posted to the window and so
    // handled by the thread that runs the loop.
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_EQ(c.reply.chReturnValue, '0') << Response(c.reply);
    EXPECT_EQ(Surname(c.reply), "SMITH");
    EXPECT_EQ(AccountNo(c.reply), "00001");
    EXPECT_EQ(CommQueryBalance(&c.reply), 100);
    EXPECT_EQ(c.rcAgain, QOR_ERR_NOTHING_TO_COLLECT) << "a reply is handed over once";
    // Collecting the reply also removes the request from the table. An entry left here would mean
    // a request that is held for ever.
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

TEST_P(QorvelmCases, RefusalOfTheServerProgramIsAReplyNotAFailure) {
    HWND hwnd = Window();
    ASSERT_EQ(Send(hwnd, UM_NOTIFY_READ, "VELMNDB", Read("NOBODY")), QOR_OK);
    ASSERT_TRUE(Collect(1));
    // Two levels of result: rc tells whether a reply came back at all, chReturnValue what the
    // program said. A surname that is not found is QOR_OK with '1', and the reason is in the
    // response text.
    EXPECT_EQ(g_collected[0].rc, QOR_OK);
    EXPECT_EQ(g_collected[0].reply.chReturnValue, '1');
    EXPECT_EQ(Response(g_collected[0].reply), "No customer record with that surname");
}

TEST_P(QorvelmCases, EveryBadBlockGetsItsOwnResult) {
    HWND hwnd = Window();
    HWND hwndGone = Window();
    // Destroyed before any case runs, so its handle was once valid and no longer is. The case
    // table also covers a handle that no window of the test had.
    WinDestroyWindow(hwndGone);
    struct Case {
        const char* what;
        std::function<void(ZOVAPARMS&)> spoil;
        uint16_t rc;
    };
    // clang-format off
    const Case cases[] = {
        {"call type 0", [](ZOVAPARMS& p) { p.zova_call_type = 0; }, QOR_ERR_CALL_TYPE},
        {"call type 519", [](ZOVAPARMS& p) { p.zova_call_type = 519; }, QOR_ERR_CALL_TYPE},
        {"call type -518", [](ZOVAPARMS& p) { p.zova_call_type = -518; }, QOR_ERR_CALL_TYPE},
        {"no area", [](ZOVAPARMS& p) { p.zova_commarea = nullptr; }, QOR_ERR_NULL_BLOCK},
        {"length 130", [](ZOVAPARMS& p) { p.zova_commarea_length = 130; }, QOR_ERR_LENGTH},
        {"length 0", [](ZOVAPARMS& p) { p.zova_commarea_length = 0; }, QOR_ERR_LENGTH},
        {"empty program", [](ZOVAPARMS& p) { std::memset(p.zova_program_name, 0, 8); }, QOR_ERR_PROGRAM},
        {"unknown program", [](ZOVAPARMS& p) { std::memcpy(p.zova_program_name, "NOSUCH\0", 8); }, QOR_ERR_PROGRAM},
        {"lower-case program", [](ZOVAPARMS& p) { std::memcpy(p.zova_program_name, "velmnt\0", 8); }, QOR_ERR_PROGRAM},
        {"blank-padded program", [](ZOVAPARMS& p) { std::memcpy(p.zova_program_name, "VELMNT  ", 8); }, QOR_ERR_PROGRAM},
        {"no window", [](ZOVAPARMS& p) { p.zova_async_notify.window_handle = 0; }, QOR_ERR_NO_WINDOW},
        {"unknown window", [](ZOVAPARMS& p) { p.zova_async_notify.window_handle = 0x7777; }, QOR_ERR_NO_WINDOW},
        {"destroyed window", [&](ZOVAPARMS& p) { p.zova_async_notify.window_handle = hwndGone; }, QOR_ERR_NO_WINDOW},
        {"no message", [](ZOVAPARMS& p) { p.zova_message_id = 0; }, QOR_ERR_NO_WINDOW},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Area and block are built afresh for each case, so one case's damage does not carry over
        // to the next.
        _COMMAREA area = Read("SMITH");
        ZOVAPARMS p = RequestBlock(hwnd, UM_NOTIFY_READ, "VELMNT", &area);
        c.spoil(p);
        EXPECT_EQ(QorExternalCall(&p), c.rc) << c.what;
    }
    EXPECT_EQ(QorExternalCall(nullptr), QOR_ERR_NULL_BLOCK);

    _COMMAREA reply;
    ZOVAPARMS p = CollectBlock(&reply);
    EXPECT_EQ(QorExternalCall(&p), QOR_ERR_NOTHING_TO_COLLECT) << "520 outside any notification";
    // Length and area are checked before the search for a reply: nothing can be collected here,
    // yet the results are QOR_ERR_LENGTH and then QOR_ERR_NULL_BLOCK.
    p.zova_commarea_length = 64;
    EXPECT_EQ(QorExternalCall(&p), QOR_ERR_LENGTH);
    p = CollectBlock(nullptr);
    EXPECT_EQ(QorExternalCall(&p), QOR_ERR_NULL_BLOCK);

    // Absence can only be shown by waiting: a notification posted by mistake gets 200 ms to arrive
    // before the list is checked.
    pmtest::RunFor(200);
    EXPECT_TRUE(g_collected.empty()) << "a refused request is never notified";
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

TEST_P(QorvelmCases, NotificationTheLibraryDidNotSendCollectsNothing) {
    HWND hwndOwner = Window(), hwndOther = Window();
    ASSERT_EQ(Send(hwndOwner, UM_NOTIFY_READ, "ZURURAVI", Read("SMITH")), QOR_OK);
    QMSG qmsg{};
    // The predicate takes the notification out of the queue itself, filtered by window and
    // message. It ends up in qmsg with its token in mp1 and does not reach NotifiedWndProc yet.
    ASSERT_TRUE(pmtest::RunUntil(
        [&] {
            return WinPeekMsg(hab, &qmsg, hwndOwner, UM_NOTIFY_READ, UM_NOTIFY_READ, PM_REMOVE);
        },
        5000));
    // The owner's reply is ready and its notification is held back: the same
    // message with its token, and one with no token, reach a window that made
    // no request, and the token under another message reaches the owner — all
    // before the real notification, which is posted again last. Were it
    // dispatched first, its collection would empty the table and the forged
    // ones would find nothing whether or not they were checked.
    ASSERT_TRUE(WinPostMsg(hwndOther, UM_NOTIFY_READ, qmsg.mp1, MPVOID));
    ASSERT_TRUE(WinPostMsg(hwndOther, UM_NOTIFY_READ, MPVOID, MPVOID));
    ASSERT_TRUE(WinPostMsg(hwndOwner, UM_NOTIFY_CREATE, qmsg.mp1, MPVOID));
    ASSERT_TRUE(WinPostMsg(qmsg.hwnd, qmsg.msg, qmsg.mp1, qmsg.mp2));
    // Three forged messages and the real one make four. All go through the same window procedure,
    // and each tries to collect.
    ASSERT_TRUE(Collect(4));
    ASSERT_EQ(g_collected.size(), 4u);
    EXPECT_EQ(g_collected.back().hwnd, hwndOwner) << "the real notification came last";
    EXPECT_EQ(g_collected.back().msg, static_cast<ULONG>(UM_NOTIFY_READ));
    for (const Collected& c : g_collected) {
        if (c.hwnd == hwndOwner && c.msg == static_cast<ULONG>(UM_NOTIFY_READ)) {
            EXPECT_EQ(c.rc, QOR_OK);
            EXPECT_EQ(Surname(c.reply), "SMITH");
            continue;
        }
        EXPECT_EQ(c.rc, QOR_ERR_NOTHING_TO_COLLECT) << "window " << c.hwnd << " message " << c.msg;
    }
    // The forged attempts left the reply where it was and the real one took it, so nothing
    // remains.
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

TEST_F(QorvelmTest, DatabaseThatCannotBeOpenedIsARefusalThatLosesNothing) {
    std::string path = conf::EmbeddedDatabasePath();
    // The library has not run yet, so the folder may be missing. Only the last level is made, and
    // a failure shows up at the fopen check below.
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    // SQLite recognises its files by a fixed header, so a file of nothing but 'x' is rejected as
    // not being a database.
    const std::string notADatabase(4096, 'x');
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fwrite(notADatabase.data(), 1, notADatabase.size(), f);
    std::fclose(f);

    HWND hwnd = Window();
    // Capturing starts before the request, because the reason may be written at any time after it.
    // It ends before the first assertion that could leave the test, so a failure is not swallowed
    // by the capture.
    testing::internal::CaptureStderr();
    ASSERT_EQ(Send(hwnd, UM_NOTIFY_CREATE, "ZURURAVI", Create("LOST")), QOR_OK);
    bool collected = Collect(1);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(collected);
    EXPECT_EQ(g_collected[0].rc, QOR_OK);
    EXPECT_EQ(g_collected[0].reply.chReturnValue, '1');
    EXPECT_EQ(Response(g_collected[0].reply), "The record database could not be opened");
    EXPECT_NE(err.find(path), std::string::npos) << "the reason names the file: " << err;

    f = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(f);
    // The buffer is twice the size of the file written, so a file that had grown would read back
    // longer than 4096 bytes and fail the comparison.
    std::string content(8192, '\0');
    content.resize(std::fread(content.data(), 1, content.size(), f));
    std::fclose(f);
    EXPECT_EQ(content, notADatabase) << "the file is left as it was";
}

// Refused where the endpoint is parsed, before any connection exists: no
// traffic leaves this machine.
TEST_F(QorvelmTest, EndpointsThatCannotBeServedAreRefusedAtOnce) {
    HWND hwnd = Window();
    struct Case {
        const char* server;
        uint16_t rc;
        const char* log;
    };
    // clang-format off
    const Case cases[] = {
        {"grpc://records.example:7070", QOR_ERR_CONFIG, "would send the password in clear"},
        {"grpc://192.0.2.10:7311", QOR_ERR_CONFIG, "would send the password in clear"},
        {"grpc://[2001:db8::1]:7311", QOR_ERR_CONFIG, "would send the password in clear"},
        {"grpc://127.0.0.1.example:7311", QOR_ERR_CONFIG, "would send the password in clear"},
        {"grpcs://records.example", QOR_ERR_CONFIG, "is not grpc://host:port or grpcs://host:port"},
        {"grpcs://:7443", QOR_ERR_CONFIG, "is not grpc://host:port or grpcs://host:port"},
        {"grpc://127.0.0.1:99999", QOR_ERR_CONFIG, "is not grpc://host:port or grpcs://host:port"},
        {"carrier-pigeon", QOR_ERR_CONFIG, "is not embedded, grpc://host:port or grpcs://host:port"},
        // A list of servers: each one is checked as one alone would be.
        {"grpc://127.0.0.1:7311,,grpc://127.0.0.1:7312", QOR_ERR_CONFIG, "server 2 of the list is empty"},
        {"grpc://127.0.0.1:7311,", QOR_ERR_CONFIG, "server 2 of the list is empty"},
        {",grpc://127.0.0.1:7311", QOR_ERR_CONFIG, "server 1 of the list is empty"},
        {"grpc://127.0.0.1:7311, ,grpc://127.0.0.1:7312", QOR_ERR_CONFIG, "server 2 of the list is empty"},
        {"grpc://127.0.0.1:7311,grpcs://localhost:7312", QOR_ERR_CONFIG, "lists grpc:// and grpcs:// servers together"},
        {"grpcs://localhost:7311,grpc://127.0.0.1:7312", QOR_ERR_CONFIG, "lists grpc:// and grpcs:// servers together"},
        {"grpcs://localhost:7311,grpcs://localhost:99999", QOR_ERR_CONFIG, "'grpcs://localhost:99999' is not grpc://host:port or grpcs://host:port"},
        {"grpcs://localhost:7311,grpcs://localhost", QOR_ERR_CONFIG, "'grpcs://localhost' is not grpc://host:port or grpcs://host:port"},
        {"grpcs://localhost:7311,localhost:7312", QOR_ERR_CONFIG, "'localhost:7312' is not grpc://host:port or grpcs://host:port"},
        {"grpc://127.0.0.1:7311,embedded", QOR_ERR_CONFIG, "'embedded' is not grpc://host:port or grpcs://host:port"},
        {"embedded,grpc://127.0.0.1:7311", QOR_ERR_CONFIG, "'embedded' is not grpc://host:port or grpcs://host:port"},
        {"grpc://127.0.0.1:7311,grpc://records.example:7311", QOR_ERR_CONFIG, "would send the password in clear"},
    };
    // clang-format on
    for (const Case& c : cases) {
        setenv("PELMIC_SERVER", c.server, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Send(hwnd, UM_NOTIFY_READ, "VELMAIX", Read("SMITH")), c.rc) << c.server;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.log), std::string::npos) << err;
    }
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

// A CA file that gives no certificates must not leave the choice of whom
// to trust to the system's CAs: the request is refused before any
// connection, as a setting to mend.
TEST_F(QorvelmTest, ATlsCaFileWithoutContentIsASettingToMendNotTheSystemsCas) {
    HWND hwnd = Window();
    std::string dir = testenv::MakeTempDir("tlsca");
    std::string empty = dir + "/empty.pem";
    FILE* f = std::fopen(empty.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    setenv("PELMIC_SERVER", "grpcs://127.0.0.1:1", 1);
    for (const std::string& ca : {empty, dir + "/missing.pem", dir}) {
        SCOPED_TRACE(ca);
        setenv("PELMIC_TLS_CA", ca.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Send(hwnd, UM_NOTIFY_READ, "ZURURAVI", Read("SMITH")), QOR_ERR_CONFIG);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("tls_ca " + ca + " could not be read"), std::string::npos) << err;
    }
    unsetenv("PELMIC_TLS_CA");
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

// The operator is told which setting to mend: the variable, or the line's
// key and its file.
TEST_F(QorvelmTest, AMalformedServerListNamesTheSettingItCameFrom) {
    std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelmic";
    mkdir(dir.c_str(), 0700);
    std::string file = dir + "/pelmic.conf";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("server = grpc://127.0.0.1:7311,,grpc://127.0.0.1:7312\n"
               "program.VELM400 = grpc://127.0.0.1:7311,grpc://127.0.0.1:0\n",
               f);
    std::fclose(f);
    HWND hwnd = Window();
    struct Case {
        const char* environment;  // PELMIC_SERVER, or null
        const char* program;
        std::string named;
    };
    // clang-format off
    const Case cases[] = {
        {nullptr, "VELMAIX", "server in " + file + ": 'grpc://127.0.0.1:7311,,grpc://127.0.0.1:7312'"},
        {nullptr, "VELM400", "program.VELM400 in " + file + ": "},
        {"grpc://127.0.0.1:1,grpcs://localhost:2", "VELMAIX", "PELMIC_SERVER: 'grpc://127.0.0.1:1,grpcs://localhost:2'"},
    };
    // clang-format on
    for (const Case& c : cases) {
        if (c.environment)
            setenv("PELMIC_SERVER", c.environment, 1);
        else
            unsetenv("PELMIC_SERVER");
        testing::internal::CaptureStderr();
        EXPECT_EQ(Send(hwnd, UM_NOTIFY_READ, c.program, Read("SMITH")), QOR_ERR_CONFIG);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.named), std::string::npos) << c.named << "\n" << err;
    }
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

TEST_F(QorvelmTest, ProgramEndpointSendsOnlyThatProgramElsewhere) {
    // Needs XDG_CONFIG_HOME to be set, since a std::string cannot be made from a null pointer.
    std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelmic";
    mkdir(dir.c_str(), 0700);
    FILE* f = std::fopen((dir + "/pelmic.conf").c_str(), "w");
    std::fputs("program.VELM400 = grpc://birmingham:7070\n", f);
    std::fclose(f);
    HWND hwnd = Window();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Send(hwnd, UM_NOTIFY_READ, "VELM400", Read("SMITH")), QOR_ERR_CONFIG);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Send(hwnd, UM_NOTIFY_READ, "VELMESA", Read("SMITH")), QOR_OK);
    ASSERT_TRUE(Collect(1));
    EXPECT_EQ(g_collected[0].reply.chReturnValue, '0');
}

TEST_P(QorvelmCases, ManyOutstandingRequestsEachGetTheirOwnReplyInAnyOrder) {
    HWND hwndA = Window(), hwndB = Window(), hwndC = Window();
    Warm(hwndA);
    // While this is held the create cannot commit, but reads go through. That fixes the order of
    // completion without relying on timing.
    WriteLock lock(DatabasePath());
    ASSERT_TRUE(lock.ok());
    ASSERT_EQ(Send(hwndA, UM_NOTIFY_CREATE, "ZURURAVI", Create("ORDER")), QOR_OK);
    ASSERT_EQ(Send(hwndB, UM_NOTIFY_READ, "ZURURAVI", Read("SMITH")), QOR_OK);
    ASSERT_EQ(Send(hwndB, UM_NOTIFY_READ, "VELMAIX", Read("JONES")), QOR_OK);
    ASSERT_EQ(Send(hwndC, UM_NOTIFY_READ, "VUDODER", Read("BROWN")), QOR_OK);
    // A read sent under the update notification: the library posts the number it was given and
    // does not derive one from the operation.
    ASSERT_EQ(Send(hwndC, UM_NOTIFY_UPDATE, "VUDODER", Read("NOBODY")), QOR_OK);

    ASSERT_TRUE(Collect(4)) << "the reads are not held up by the create waiting for the lock";
    for (const Collected& c : g_collected) EXPECT_NE(c.msg, static_cast<ULONG>(UM_NOTIFY_CREATE));
    lock.Release();
    ASSERT_TRUE(Collect(5));

    // The reads may finish in any order, so the replies are compared as multisets. Each entry
    // joins two values, so a reply delivered under the wrong message or with another record's
    // number would show.
    std::multiset<std::string> gotB, gotC;
    for (const Collected& c : g_collected) {
        EXPECT_EQ(c.rc, QOR_OK);
        if (c.hwnd == hwndA) {
            EXPECT_EQ(c.msg, static_cast<ULONG>(UM_NOTIFY_CREATE));
            EXPECT_EQ(c.reply.chReturnValue, '0') << Response(c.reply);
            // In a fresh database the first customer created gets 00004, the number after the
            // samples.
            EXPECT_EQ(AccountNo(c.reply), "00004");
        }
        if (c.hwnd == hwndB) gotB.insert(Surname(c.reply) + "/" + AccountNo(c.reply));
        if (c.hwnd == hwndC) gotC.insert(std::to_string(c.msg) + ":" + Response(c.reply));
    }
    EXPECT_EQ(g_collected.back().hwnd, hwndA) << "the create, sent first, completed last";
    EXPECT_EQ(gotB, (std::multiset<std::string>{"SMITH/00001", "JONES/00002"}));
    EXPECT_EQ(gotC,
              (std::multiset<std::string>{std::to_string(UM_NOTIFY_READ) + ":Customer record read",
                                          std::to_string(UM_NOTIFY_UPDATE) +
                                              ":No customer record with that surname"}));
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

TEST_P(QorvelmCases, ReplyOfAWindowDestroyedWhileItsRequestRunsIsDropped) {
    HWND hwndKeep = Window(), hwndGone = Window();
    Warm(hwndKeep);
    // Keeps the create unfinished, so the window is certain to go while its request is
    // outstanding.
    WriteLock lock(DatabasePath());
    ASSERT_EQ(Send(hwndGone, UM_NOTIFY_CREATE, "ZURURAVI", Create("GONE")), QOR_OK);
    ASSERT_EQ(qorvelm::Replies().Size(), 1u);
    WinDestroyWindow(hwndGone);
    // Checked without running the loop in between: destroying the window removes its requests
    // during the call itself.
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
    lock.Release();
    ASSERT_EQ(Send(hwndKeep, UM_NOTIFY_READ, "ZURURAVI", Read("JONES")), QOR_OK);
    ASSERT_TRUE(Collect(1));
    // Gives the released create time to finish and a stray notification time to arrive. The size
    // check after it shows that only the kept window was notified.
    pmtest::RunFor(200);
    ASSERT_EQ(g_collected.size(), 1u);
    EXPECT_EQ(g_collected[0].hwnd, hwndKeep);
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

TEST_P(QorvelmCases, ReplyWaitingInTheQueueOfADestroyedWindowIsDropped) {
    HWND hwnd = Window();
    ASSERT_EQ(Send(hwnd, UM_NOTIFY_READ, "ZURURAVI", Read("SMITH")), QOR_OK);
    // Sleeps instead of running the loop, which would dispatch the notification and collect the
    // reply. The limit is 500 times 10 ms, five seconds.
    for (int i = 0; i < 500 && qorvelm::Replies().Ready() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(qorvelm::Replies().Ready(), 1u) << "the notification is posted, not yet dispatched";
    WinDestroyWindow(hwnd);
    // The reply was already complete when the window went, so the entry is allowed up to two
    // seconds of message loop to disappear.
    EXPECT_TRUE(pmtest::RunUntil([] { return qorvelm::Replies().Size() == 0; }, 2000));
    pmtest::RunFor(100);
    EXPECT_TRUE(g_collected.empty());
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

TEST_F(QorvelmTest, RequestWithoutAnswerInTimeCompletesWithATimeOut) {
    HWND hwnd = Window();
    Warm(hwnd);
    WriteLock lock;
    testing::internal::CaptureStderr();
    // The first four requests, with four seconds each, keep every worker
    // waiting for the lock for three; the five with one second queued behind
    // them cannot start before their time-out passes, however loaded the
    // machine is.
    setenv("PELMIC_TIMEOUT", "4", 1);
    for (const char* name : {"T1", "T2", "T3", "T4"})
        ASSERT_EQ(Send(hwnd, UM_NOTIFY_CREATE, "ZURURAVI", Create(name)), QOR_OK);
    // The time-out is read when a request is made, so the four already sent keep their four
    // seconds.
    setenv("PELMIC_TIMEOUT", "1", 1);
    for (const char* name : {"T5", "T6", "T7", "T8", "T9"})
        ASSERT_EQ(Send(hwnd, UM_NOTIFY_CREATE, "ZURURAVI", Create(name)), QOR_OK);
    // The lock is held until all nine have been notified, so none of the creates can succeed and
    // every outcome is either busy or timed out.
    bool all = Collect(9, 10000);
    std::string err = testing::internal::GetCapturedStderr();
    lock.Release();
    ASSERT_TRUE(all) << "every request is notified, answered or not";
    int timeouts = 0;
    for (const Collected& c : g_collected) {
        if (c.rc == QOR_ERR_TIMEOUT) {
            ++timeouts;
            continue;
        }
        EXPECT_EQ(c.rc, QOR_OK);
        EXPECT_EQ(Response(c.reply), "The record database is busy; try again later");
    }
    // At least five and not exactly five: on a slow machine some of the first four may run out of
    // time as well.
    EXPECT_GE(timeouts, 5) << "the requests queued behind the waiting ones run out of time";
    EXPECT_NE(err.find("request to ZURURAVI got no answer within its time-out"), std::string::npos)
        << err;
    // These are the user id and password that RequestBlock puts in every block. The time-out
    // message must name the program without them.
    EXPECT_EQ(err.find("SECRETPW"), std::string::npos);
    EXPECT_EQ(err.find("OPER1"), std::string::npos);
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

// Behind another writer's lock a change waits three quarters of its
// time-out and is then refused as busy: early enough that the refusal, not
// a bare time-out, reaches the operator, late enough that a short lock is
// waited out. (The bounds are wide: the refusal comes at about 3 s of 4,
// where half the time-out would be 2 s and the whole of it a time-out.)
TEST_F(QorvelmTest, ALockedDatabaseIsWaitedForThreeQuartersOfTheTimeOut) {
    HWND hwnd = Window();
    Warm(hwnd);
    setenv("PELMIC_TIMEOUT", "4", 1);
    WriteLock lock;
    ASSERT_TRUE(lock.ok());
    testing::internal::CaptureStderr();
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(Send(hwnd, UM_NOTIFY_CREATE, "ZURURAVI", Create("WAITED")), QOR_OK);
    bool collected = Collect(1, 10000);
    auto refusedAfter = std::chrono::steady_clock::now() - sent;
    std::string err = testing::internal::GetCapturedStderr();
    lock.Release();
    ASSERT_TRUE(collected) << err;
    ASSERT_EQ(g_collected[0].rc, QOR_OK) << "a refusal, not a time-out: " << err;
    EXPECT_EQ(Response(g_collected[0].reply), "The record database is busy; try again later");
    EXPECT_GT(refusedAfter, std::chrono::milliseconds(2500)) << "waited less than 3/4 of 4 s";
    EXPECT_LT(refusedAfter, std::chrono::milliseconds(3700)) << "waited more than 3/4 of 4 s";
}

// The reply table's side of one outcome per request: a request past its
// deadline cannot be claimed for a commit, and one claimed in time is no
// longer timed out, so the worker's reply is the one delivered.
TEST(ReplyTableTest, ClaimedRequestIsAnsweredByItsWorkerNotItsDeadline) {
    qorvelm::ReplyTable table;
    auto now = qorvelm::Clock::now();
    // The deadline has already passed when the request is added, so Claim has to compare the time
    // itself and cannot rely on WaitExpired having run.
    uint64_t late = table.Add(1, 2, now - std::chrono::milliseconds(1), "late");
    uint64_t claimed = table.Add(1, 2, now + std::chrono::milliseconds(30), "claimed");
    EXPECT_FALSE(table.Claim(late));
    EXPECT_TRUE(table.Claim(claimed));
    // 40 ms takes the claimed request past its 30 ms deadline, so its absence from the expired
    // list is due to the claim alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    auto expired = table.WaitExpired();
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].first, late);
    EXPECT_FALSE(table.Claim(claimed + 100)) << "an unknown token";

    uint32_t hwnd = 0, msg = 0;
    _COMMAREA reply{};
    reply.chReturnValue = '0';
    EXPECT_TRUE(table.Complete(claimed, QOR_OK, &reply, hwnd, msg));
    // Being reported by WaitExpired does not end a request; it stays in the table until Complete
    // is called. A time-out has no reply area, hence the null.
    EXPECT_TRUE(table.Complete(late, QOR_ERR_TIMEOUT, nullptr, hwnd, msg));
    EXPECT_FALSE(table.Claim(late)) << "completed";
}

// The deadline watch is woken by a request only when that request's
// deadline comes before every other; such a request still times out at its
// own deadline, and the others at theirs.
TEST(ReplyTableTest, AnEarlierDeadlineIsWatchedFromTheMomentItIsAdded) {
    qorvelm::ReplyTable table;
    auto now = qorvelm::Clock::now();
    table.Add(1, 2, now + std::chrono::hours(1), "far");
    std::promise<std::vector<std::pair<uint64_t, std::string>>> watched;
    std::thread watch([&] { watched.set_value(table.WaitExpired()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the watch waits for the far one
    // Later than the deadline being watched, so it must not end the wait. Only the next request,
    // due in 30 ms, may do that.
    table.Add(1, 2, now + std::chrono::hours(2), "farther");
    uint64_t soon = table.Add(1, 2, qorvelm::Clock::now() + std::chrono::milliseconds(30), "soon");
    auto result = watched.get_future();
    // Twenty seconds is ample for a 30 ms deadline and far short of the hour that the first
    // request would take.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the watch did not wake for the earlier deadline";
    watch.join();
    auto expired = result.get();
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].first, soon);
    EXPECT_EQ(expired[0].second, "soon");
}

// A request added while the watch looks through the table: with many far
// requests each look takes a while, and every new request, due in a few
// milliseconds, comes just as the watch starts its next look. Each must be
// reported when it is due, not when the far ones are.
TEST(ReplyTableTest, ARequestAddedWhileTheWatchLooksIsWatchedToo) {
    qorvelm::ReplyTable table;
    for (int i = 0; i < 20000; ++i)
        table.Add(1, 2, qorvelm::Clock::now() + std::chrono::hours(1), "far");
    constexpr size_t kRequests = 40;
    std::atomic<size_t> reported{0};
    std::atomic<bool> stop{false};
    std::thread watch([&] {
        while (!stop) {
            auto expired = table.WaitExpired();
            for (const auto& [token, what] : expired) {
                uint32_t hwnd = 0, msg = 0;
                table.Complete(token, QOR_ERR_TIMEOUT, nullptr, hwnd, msg);
            }
            reported += expired.size();
        }
    });
    size_t seen = 0;
    // The loop goes on only while every request so far has been reported. If the fourth (i = 3) is
    // missed, seen stays 3, the next test compares it with 4 and the loop ends, so a failure costs
    // one five-second wait and not forty.
    for (size_t i = 0; i < kRequests && seen == i; ++i) {
        table.Add(1, 2, qorvelm::Clock::now() + std::chrono::milliseconds(2), "soon");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (reported <= i && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        seen = reported;
    }
    // Set before the last request is added. The watch may be asleep until a deadline an hour away;
    // the overdue request wakes it, and it then finds stop already set. The other order could let
    // it go back to sleep.
    stop = true;
    table.Add(1, 2, qorvelm::Clock::now() - std::chrono::milliseconds(1), "stop");  // a last look
    watch.join();
    EXPECT_EQ(seen, kRequests) << "a request waited for the far deadline";
}

// Request ids are handed out from random bytes taken many at a time. No id
// comes twice: not from one thread past the end of its bytes, not from two
// threads, and not from a child made by fork, which would otherwise take
// the very id its parent takes next.
TEST(RequestIdTest, NoIdComesTwiceFromOneThreadAnotherOrAForkedChild) {
    auto take = [] {
        unsigned char id[16] = {};
        EXPECT_TRUE(qorvelm::NewRequestId(id));
        return std::string(reinterpret_cast<const char*>(id), sizeof id);
    };
    std::set<std::string> seen;
    auto keep = [&](const std::string& id, const char* where) {
        EXPECT_NE(id, std::string(16, '\0')) << where;
        EXPECT_TRUE(seen.insert(id).second) << "an id came twice (" << where << ")";
    };
    // Both threads take at once, so that bytes shared between them would
    // be handed out twice (and the thread sanitizer would see the race).
    std::vector<std::string> other, mine;
    std::thread taker([&] {
        for (int i = 0; i < 300; ++i) other.push_back(take());
    });
    for (int i = 0; i < 300; ++i) mine.push_back(take());
    taker.join();
    for (const std::string& id : mine) keep(id, "this thread");
    for (const std::string& id : other) keep(id, "another thread");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned char id[16] = {};
        bool ok = qorvelm::NewRequestId(id) && write(fds[1], id, sizeof id) == sizeof id;
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    char childId[16] = {};
    ssize_t got = read(fds[0], childId, sizeof childId);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, 16);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    keep(std::string(childId, sizeof childId), "the forked child");
    keep(take(), "this thread after the fork");
}

// What the database holds after a burst: the balance of a sample record, or
// whether a surname is there.
int StoredBalance(const char* program, const char* accountNo) {
    // Reads the database directly and not through the library, so the answer is independent of
    // what a request was told. The store column holds the program name. Without a row, or if the
    // query fails, the result is -1, which is none of the balances used in the burst.
    sqlite3* db = nullptr;
    sqlite3_open(conf::EmbeddedDatabasePath().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT balance FROM customer WHERE store = ? AND account_no = ?", -1,
                       &st, nullptr);
    sqlite3_bind_text(st, 1, program, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, accountNo, -1, SQLITE_STATIC);
    int balance = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return balance;
}

// As with the balance, a failed query counts as not found. The names are bound without a copy,
// which is fine because they outlive the statement.
bool Stored(const char* program, const char* surname) {
    sqlite3* db = nullptr;
    sqlite3_open(conf::EmbeddedDatabasePath().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM customer WHERE store = ? AND surname = ?", -1, &st,
                       nullptr);
    sqlite3_bind_text(st, 1, program, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, surname, -1, SQLITE_STATIC);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

// Requests queued behind another connection's write lock, held for the
// parameter's milliseconds with a time-out of one second: some are refused
// as busy, some run out of time, some get the lock late. Whatever each is
// told, the database agrees: done means applied, anything else means not.
class QorvelmBurstTest : public QorvelmTest, public ::testing::WithParamInterface<int> {};

TEST_P(QorvelmBurstTest, EveryReportedOutcomeIsWhatTheDatabaseHolds) {
    Warm(Window());
    setenv("PELMIC_TIMEOUT", "1", 1);
    const char* programs[] = {"ZURURAVI", "VELMAIX", "VELM400", "VELMESA", "VELMHPU", "VELMNT"};
    const char* creates[] = {"BURSTA", "BURSTB", "BURSTC", "BURSTD", "BURSTE", "BURSTF"};
    // Set by the holder once it has the lock, so that no request is sent before the lock is in
    // place.
    std::atomic<bool> held{false};
    std::thread holder([&] {
        WriteLock lock;
        held = lock.ok();
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    });
    while (!held) std::this_thread::yield();

    // One window per request, so the window of a notification identifies the request it answers.
    std::vector<HWND> updated, created;
    for (int i = 0; i < 6; ++i) {
        updated.push_back(Window());
        // The six updates go to the same account number in six different stores, with balances
        // 5000 to 5005. The sample balance is 100, so an update that was not applied cannot look
        // like one that was.
        _COMMAREA area = Request('3', {.surname = "SMITH",
                                       .accountNo = "00001",
                                       .firstName = "John",
                                       .address = {"1 High St", "Winchester", "Hampshire"},
                                       .balance = static_cast<int16_t>(5000 + i)});
        ASSERT_EQ(Send(updated.back(), UM_NOTIFY_UPDATE, programs[i], area), QOR_OK);
        created.push_back(Window());
        ASSERT_EQ(Send(created.back(), UM_NOTIFY_CREATE, "ZURURAVI", Create(creates[i])), QOR_OK);
    }
    testing::internal::CaptureStderr();
    bool all = Collect(12, 10000);
    testing::internal::GetCapturedStderr();
    // Joined before the next assertion, because leaving the test with a joinable thread would end
    // the whole program.
    holder.join();
    ASSERT_TRUE(all) << "every request is notified";
    pmtest::RunFor(1000);  // a request still running after its report would commit now

    for (const Collected& c : g_collected) {
        // Done needs both levels: a collected reply and a program that did not refuse. A time-out
        // and a busy reply both count as not done.
        bool done = c.rc == QOR_OK && c.reply.chReturnValue != '1';
        std::string told = c.rc != QOR_OK ? "result " + std::to_string(c.rc) : Response(c.reply);
        for (int i = 0; i < 6; ++i) {
            if (c.hwnd == updated[i]) {
                // Compares in both directions. For i = 2, a request reported as timed out must
                // leave VELM400 without 5002, and one reported as done must have put it there.
                EXPECT_EQ(StoredBalance(programs[i], "00001") == 5000 + i, done)
                    << "update in " << programs[i] << " was told: " << told;
            }
            if (c.hwnd == created[i]) {
                EXPECT_EQ(Stored("ZURURAVI", creates[i]), done)
                    << "create of " << creates[i] << " was told: " << told;
            }
        }
    }
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
}

// The lock times lie on both sides of the one-second time-out: 300 ms ends well before it, 900
// just before, 1300 just after and 2000 well after.
INSTANTIATE_TEST_SUITE_P(LockHeld, QorvelmBurstTest, ::testing::Values(300, 900, 1300, 2000),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name and wants each to be unique, so 300 becomes Ms300.
                             return "Ms" + std::to_string(param.param);
                         });

}  // namespace
