// The library across real test hosts, as pelmic runs on a site of two
// velmsrv (tests/support/hasite.h): sixteen clients of one process on the
// client host, each a window with one request in flight, their settings
// listing both servers. A velmsrv is killed under their load and started
// again, ten times. This program has none of the wire's generated code of
// its own, so that it can load the library's network module.
#include "commarea/commarea.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/hasite.h"
#include "tests/support/libclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The site's ledger, its check and its clock.
using namespace testha;

constexpr int kClients = 16;

class HaLibraryTest : public testha::HaSite {};

// One client of the library: a window that creates a record, updates it a
// few times, then creates the next, each request sent when the last one's
// notification has come.
struct LibraryClient {
    HWND hwnd = NULLHANDLE;
    const char* program = "ZURURAVI";
    std::string prefix;
    int n = 0, updates = 0;
    std::string surname, account, firstName;
    Reply pending{};
};

// False when the library refused to take the request.
bool SendNext(LibraryClient& c) {
    _COMMAREA area;
    if (c.account.empty() || c.updates == 3) {
        c.surname = Letters(c.prefix, c.n++, 4);
        c.account.clear();
        c.updates = 0;
        c.firstName = "CREATED";
        area = testarea::Request('1', {.surname = c.surname.c_str(), .firstName = "CREATED"});
    } else {
        c.firstName = Letters("U", c.updates++, 3);
        area = testarea::Request('3', {.surname = c.surname.c_str(),
                                       .accountNo = c.account.c_str(),
                                       .firstName = c.firstName.c_str()});
    }
    c.pending = {Outcome::NoReply, "", "", Clock::now(), {}};
    uint16_t rc = testlib::Send(c.hwnd, c.program, area);
    EXPECT_EQ(rc, QOR_OK) << "518 of " << c.surname;
    return rc == QOR_OK;
}

// Through the library, as pelmic runs: half the clients list v1 first and
// half v2 first, and one velmsrv after the other is killed and started
// again under their load. Each request in flight on the killed one goes to
// the other with its request id: none fails, none is applied twice.
TEST_F(HaLibraryTest, NoRequestFailsAndNoneIsAppliedTwiceWhenAVelmsrvIsKilledUnderLoad) {
    constexpr int kKills = 10;
    testlib::StartFresh();
    std::string list0 = "grpc://" + Endpoint(0) + ",grpc://" + Endpoint(1);
    std::string list1 = "grpc://" + Endpoint(1) + ",grpc://" + Endpoint(0);
    setenv("PELMIC_SERVER", list0.c_str(), 1);
    setenv("PELMIC_ALLOW_PLAINTEXT", "yes", 1);  // the test hosts' own bridge
    setenv("PELMIC_TIMEOUT", "20", 1);
    std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelmic";
    mkdir(dir.c_str(), 0700);
    FILE* conf = std::fopen((dir + "/pelmic.conf").c_str(), "w");
    ASSERT_TRUE(conf);
    std::fprintf(conf, "program.VELMAIX = %s\n", list1.c_str());
    std::fclose(conf);

    Ledger ledger;
    std::vector<LibraryClient> clients(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients[i].hwnd = testlib::NewWindow();
        ASSERT_NE(clients[i].hwnd, NULLHANDLE);
        clients[i].program = i % 2 ? "VELMAIX" : "ZURURAVI";
        clients[i].prefix = std::string("HAM") + static_cast<char>('A' + i);
    }
    testlib::Forget();
    int inFlight = 0;
    for (LibraryClient& c : clients) inFlight += SendNext(c);

    // The kills, on a thread of their own while this one runs the clients.
    // The thread lasts until every request has been answered: a server it
    // starts again ends with it (its parent death signal follows the
    // thread that started it).
    std::atomic<bool> faultsDone{false}, answeredAll{false};
    std::atomic<int> restartFailures{0};
    std::thread faults([&] {
        for (int k = 0; k < kKills; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            int victim = k % 2;
            servers_[victim]->Signal(SIGKILL);
            servers_[victim]->Wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            if (!Restart(victim)) ++restartFailures;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        faultsDone = true;
        while (!answeredAll) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });

    size_t seen = 0;
    int failed = 0, answered = 0;
    std::vector<std::string> failures;
    auto until = Clock::now() + std::chrono::seconds(150);
    while (inFlight > 0 && Clock::now() < until) {
        testlib::WaitFor(seen + 1, 200);
        const auto& replies = testlib::Replies();
        for (; seen < replies.size(); ++seen) {
            const testlib::Collected& got = replies[seen];
            auto c = std::find_if(clients.begin(), clients.end(),
                                  [&](const LibraryClient& x) { return x.hwnd == got.hwnd; });
            if (c == clients.end()) continue;
            --inFlight;
            ++answered;
            Reply r = c->pending;
            r.end = Clock::now();
            bool done = got.rc == QOR_OK && got.reply.chReturnValue == COMM_VERDICT_DONE;
            r.outcome = done               ? Outcome::Done
                        : got.rc == QOR_OK ? Outcome::Refused
                                           : Outcome::NoReply;
            r.response = got.rc == QOR_OK ? testarea::Response(got.reply)
                                          : "result " + std::to_string(got.rc);
            {
                std::lock_guard lock(ledger.mutex);
                ledger.tried.insert(c->surname);
                ledger.replies.push_back(r);
                if (done && c->account.empty()) {
                    c->account = testarea::AccountNo(got.reply);
                    ledger.createdAccount[c->surname] = c->account;
                } else if (done) {
                    ledger.updated[c->surname] = c->firstName;
                } else if (got.rc != QOR_OK) {
                    ledger.pendingUpdate[c->surname] = c->firstName;
                }
            }
            if (!done) {
                ++failed;
                if (failures.size() < 10)
                    failures.push_back(
                        c->surname + ": " + r.response + " after " +
                        std::to_string(
                            std::chrono::duration_cast<std::chrono::milliseconds>(r.end - r.start)
                                .count()) +
                        " ms");
                c->account.clear();  // the record is left as it is
            }
            if (!faultsDone) inFlight += SendNext(*c);
        }
    }
    answeredAll = true;
    faults.join();
    testlib::DestroyWindows();
    EXPECT_EQ(restartFailures, 0);
    EXPECT_EQ(inFlight, 0) << "every request was answered within its time-out";
    Findings f = Check(StoreUri("pelmic_owner"), ledger, 'M');
    std::printf("%d velmsrv killed under %d clients' load through the library: %d requests, "
                "%d failed, %d applied twice, %d lost\n",
                kKills, kClients, answered, failed, f.twice, f.lost);
    EXPECT_GT(answered, kClients * kKills) << "the load went on through the kills";
    EXPECT_EQ(failed, 0);
    for (const std::string& e : failures) ADD_FAILURE() << e;
    EXPECT_EQ(f.twice, 0);
    EXPECT_EQ(f.lost, 0);
    for (const std::string& e : f.examples) ADD_FAILURE() << e;
}

}  // namespace
