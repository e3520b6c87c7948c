// When the library opens its network endpoints: as the program starts, in
// the background, when the settings name one; never for the embedded
// default; and requests made while an endpoint is being opened wait for it
// without the GUI thread waiting. What is watched is a process's start and
// its first loading of the network module, so every test needs a process
// of its own (ctest runs each so); in a shared one all but the first skip.
#include "commarea/commfield.h"
#include "pm/testing/pmtest.h"
#include "qorvelm/qorvelm.h"
#include "qorvelm/replies.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using testarea::Request;
using testsrv::Server;

// Whether the network module is mapped into this process. Read from the
// kernel's list, not the loader's, which the opening thread may be
// changing meanwhile.
bool ModuleLoaded() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with("/libqorvelm-grpc.so")) return true;
    return false;
}

_COMMAREA ReadSmith() { return Request('2', {.surname = "SMITH"}); }

class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool used = false;
        if (used || ModuleLoaded()) GTEST_SKIP() << "needs a process of its own";
        used = true;
        testlib::StartFresh();
        ASSERT_TRUE(server.Start()) << server.Log();
    }
    void TearDown() override { testlib::DestroyWindows(); }

    // Writes pelmic.conf with the one line.
    static void Settings(const std::string& line) {
        std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelmic";
        mkdir(dir.c_str(), 0700);
        FILE* f = std::fopen((dir + "/pelmic.conf").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }

    // The program starts (makes its queue); the module is loaded before
    // any request is made, or not within 20 s.
    static bool OpenedAtStartUp() {
        pmtest::Start();
        return pmtest::RunUntil(ModuleLoaded, 20000);
    }

    // A read of SMITH from program is answered with his record.
    static void ReadIsAnswered(const char* program) {
        _COMMAREA reply{};
        ASSERT_EQ(testlib::Call(program, ReadSmith(), reply), QOR_OK);
        EXPECT_TRUE(CommReplyDone(&reply));
        EXPECT_EQ(std::string(reply.szFirstName, 4), "John");
    }

    Server server;
};

TEST_F(OpeningTest, TheServerSettingIsOpenedAsTheProgramStartsAndServesTheFirstRequest) {
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    EXPECT_TRUE(OpenedAtStartUp());
    ReadIsAnswered("ZURURAVI");
}

TEST_F(OpeningTest, AProgramEndpointOfTheSettingsFileIsOpenedAsTheProgramStartsToo) {
    Settings("program.VELMAIX = " + server.Endpoint());
    EXPECT_TRUE(OpenedAtStartUp());
    ReadIsAnswered("VELMAIX");
}

TEST_F(OpeningTest, TheEmbeddedDefaultNeverLoadsTheNetworkModule) {
    pmtest::Start();
    ReadIsAnswered("ZURURAVI");
    pmtest::RunFor(300);
    EXPECT_FALSE(ModuleLoaded());
}

// The endpoint is set after the start, so the first request opens it: one
// window's request is answered once it is open, another's, whose window is
// destroyed meanwhile, is dropped and leaves nothing behind.
TEST_F(OpeningTest, RequestsMadeWhileTheEndpointOpensAreAnsweredOrDroppedWithTheirWindow) {
    pmtest::Start();
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    HWND hwndKept = testlib::NewWindow();
    HWND hwndGone = testlib::NewWindow();
    ASSERT_EQ(testlib::Send(hwndKept, "ZURURAVI", ReadSmith()), QOR_OK);
    ASSERT_EQ(testlib::Send(hwndGone, "ZURURAVI", ReadSmith()), QOR_OK);
    ASSERT_EQ(testlib::Send(hwndKept, "ZURURAVI",
                            Request('1', {.surname = "OPENING", .firstName = "Ann"})),
              QOR_OK);
    WinDestroyWindow(hwndGone);
    ASSERT_TRUE(testlib::WaitFor(2));
    pmtest::RunFor(300);
    ASSERT_EQ(testlib::Replies().size(), 2u) << "nothing for the destroyed window";
    for (const testlib::Collected& c : testlib::Replies()) {
        EXPECT_EQ(c.hwnd, hwndKept);
        EXPECT_EQ(c.rc, QOR_OK);
        EXPECT_TRUE(CommReplyDone(&c.reply));
    }
    EXPECT_EQ(qorvelm::Replies().Size(), 0u);
    EXPECT_TRUE(ModuleLoaded());
}

}  // namespace
