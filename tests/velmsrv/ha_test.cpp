// A site across real test hosts (network namespaces on a bridge):
// PostgreSQL with a synchronous standby and automatic failover
// (pg_auto_failover: monitor on mon, nodes on db1 and db2), two velmsrv on
// the store URL that names both database hosts (v1, v2), and the clients
// on cli, where this test process talks from. The database's primary is
// killed or cut off under the load of 16 clients; what a client was told
// was done must be in the records afterwards, and nothing twice.
#include "commarea/commarea.h"
#include "tests/support/area.h"
#include "tests/support/callrequest.h"
#include "tests/support/hasite.h"
#include "tests/support/testhosts.h"
#include "tests/support/velmsrvproc.h"
#include "wire/health.grpc.pb.h"
#include "wire/velm.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// The site's ledger, its check and its clock.
using namespace testha;
using testsrv::Server;

constexpr int kClients = 16;
constexpr auto kDeadline = std::chrono::seconds(20);

Reply Call(velm::v1::Records::Stub& stub, char code, const testarea::Fields& f) {
    _COMMAREA area = testarea::Request(code, f);
    velm::v1::CallRequest request =
        testsrv::CallRequestOf(area, testsrv::kUserid, testsrv::kPassword);
    velm::v1::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + kDeadline);
    Clock::time_point start = Clock::now();
    grpc::Status status = stub.Call(&context, request, &reply);
    if (!status.ok() || reply.commarea().size() != COMMAREA_LENGTH)
        return {Outcome::NoReply, "grpc " + std::to_string(status.error_code()), "", start,
                Clock::now()};
    std::memcpy(&area, reply.commarea().data(), COMMAREA_LENGTH);
    Outcome outcome = area.chReturnValue == COMM_VERDICT_DONE ? Outcome::Done : Outcome::Refused;
    return {outcome, testarea::Response(area), testarea::AccountNo(area), start, Clock::now()};
}

// One client: creates a record, updates it a few times, then the next;
// a record whose update got no certain answer is left as it is.
void Client(const std::string& endpoint, char run, int index, Clock::time_point until,
            const std::atomic<bool>& stop, Ledger& ledger) {
    auto stub = velm::v1::Records::NewStub(
        grpc::CreateChannel(endpoint, grpc::InsecureChannelCredentials()));
    std::string prefix = std::string("HA") + run + static_cast<char>('A' + index);
    for (int n = 0; Clock::now() < until && !stop && n < 5000; ++n) {
        std::string surname = Letters(prefix, n, 4);
        {
            std::lock_guard lock(ledger.mutex);
            ledger.tried.insert(surname);
        }
        Reply created = Call(*stub, '1', {.surname = surname.c_str(), .firstName = "CREATED"});
        {
            std::lock_guard lock(ledger.mutex);
            ledger.replies.push_back(created);
            if (created.outcome == Outcome::Done)
                ledger.createdAccount[surname] = created.accountNo;
        }
        if (created.outcome != Outcome::Done) continue;
        for (int u = 0; u < 3 && Clock::now() < until && !stop; ++u) {
            std::string first = Letters("U", u, 3);
            Reply r = Call(*stub, '3',
                           {.surname = surname.c_str(),
                            .accountNo = created.accountNo.c_str(),
                            .firstName = first.c_str()});
            std::lock_guard lock(ledger.mutex);
            ledger.replies.push_back(r);
            if (r.outcome == Outcome::Done) {
                ledger.updated[surname] = first;
                continue;
            }
            if (r.outcome == Outcome::NoReply) ledger.pendingUpdate[surname] = first;
            break;
        }
    }
}

class HaTest : public testha::HaSite {
protected:
    // 16 clients, half on each velmsrv, until the time is up or stop is
    // set; fault runs meanwhile on this thread.
    template <class Fault>
    static void Load(Ledger& ledger, char run, std::chrono::seconds most, Fault fault) {
        std::atomic<bool> stop{false};
        auto until = Clock::now() + most;
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back(Client, Endpoint(i % 2), run, i, until, std::cref(stop),
                                 std::ref(ledger));
        fault();
        stop = true;
        for (std::thread& c : clients) c.join();
    }

    // How the requests ended: done, refused, without a reply.
    static std::string Tally(Ledger& ledger) {
        std::lock_guard lock(ledger.mutex);
        int counts[3] = {0, 0, 0};
        for (const Reply& r : ledger.replies) ++counts[static_cast<int>(r.outcome)];
        return std::to_string(counts[0]) + " done, " + std::to_string(counts[1]) + " refused, " +
               std::to_string(counts[2]) + " without a reply";
    }

    static int DoneCount(Ledger& ledger) {
        std::lock_guard lock(ledger.mutex);
        return static_cast<int>(
            std::count_if(ledger.replies.begin(), ledger.replies.end(),
                          [](const Reply& r) { return r.outcome == Outcome::Done; }));
    }

    // Waits (up to seconds) until a change was done after t; the moment, or
    // max when none was.
    static Clock::time_point FirstDoneAfter(Ledger& ledger, Clock::time_point t, int seconds) {
        for (int i = 0;; ++i) {
            {
                std::lock_guard lock(ledger.mutex);
                if (auto first = ledger.firstDoneAfter(t); first != Clock::time_point::max())
                    return first;
            }
            if (i >= seconds * 10) return Clock::time_point::max();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    static std::string Health(int server) { return Health(Endpoint(server)); }
    static std::string Health(const std::string& endpoint) {
        auto stub = grpc::health::v1::Health::NewStub(
            grpc::CreateChannel(endpoint, grpc::InsecureChannelCredentials()));
        grpc::health::v1::HealthCheckRequest request;
        grpc::health::v1::HealthCheckResponse response;
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(3));
        if (!stub->Check(&context, request, &response).ok()) return "no answer";
        return response.status() == grpc::health::v1::HealthCheckResponse::SERVING ? "SERVING"
                                                                                   : "NOT_SERVING";
    }

    static bool StillRunning() {
        for (auto& s : servers_) {
            int status = 0;
            if (!s->running() || waitpid(s->pid(), &status, WNOHANG) != 0) return false;
        }
        return true;
    }
};

// Both hosts hold a commit before it is acknowledged; the standby alone
// takes none (each test makes its hosts and database anew, so the checks
// of the standby's state share one).
TEST_F(HaTest, TheStandbyTakesPartInEveryCommitAndAloneTakesNoChange) {
    std::string primary = hosts_->Primary();
    ASSERT_FALSE(primary.empty()) << hosts_->DatabaseStates();
    std::string settings = hosts_->DatabaseValue(
        primary, "SELECT current_setting($$synchronous_commit$$) || $$,$$ ||"
                 " current_setting($$synchronous_standby_names$$) || $$,$$ ||"
                 " (SELECT string_agg(sync_state, $$/$$) FROM pg_stat_replication)");
    ASSERT_EQ(std::count(settings.begin(), settings.end(), ','), 2) << settings;
    std::string commit = settings.substr(0, settings.find(','));
    std::string names = settings.substr(commit.size() + 1, settings.rfind(',') - commit.size() - 1);
    std::string state = settings.substr(settings.rfind(',') + 1);
    EXPECT_EQ(commit, "on");
    EXPECT_NE(names, "") << "the standby is named as synchronous";
    // pg_auto_failover names its standbys as ANY 1 (...): a commit waits
    // for one of them, here the only one.
    EXPECT_EQ(state, "quorum") << settings;

    // A velmsrv on the standby alone does no change and is not serving.
    std::string standby = primary == "db1" ? "db2" : "db1";
    Server server(Server::Wire::Plain, "localhost",
                  "postgresql://pelmic_serve@" + hosts_->Address(standby) + "/velm");
    server.launcher = hosts_->On("v2");
    std::string endpoint = hosts_->Address("v2") + ":" + std::to_string(kPort + 1);
    ASSERT_TRUE(server.Start(kPort + 1, {"--listen", endpoint, "--allow-plaintext"}))
        << server.Log();
    auto stub = velm::v1::Records::NewStub(
        grpc::CreateChannel(endpoint, grpc::InsecureChannelCredentials()));
    for (char code : {'1', '3'}) {
        Reply r =
            Call(*stub, code, {.surname = "STANDBY", .accountNo = "00001", .firstName = "NO"});
        EXPECT_EQ(r.outcome, Outcome::Refused) << code << ": " << r.response;
        EXPECT_EQ(r.response, "The record database is not available") << code;
    }
    std::string health;
    for (int i = 0; i < 50 && health != "NOT_SERVING"; ++i) {
        health = Health(endpoint);
        if (health != "NOT_SERVING") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(health, "NOT_SERVING") << server.Log();
    EXPECT_NE(server.Log().find("is a standby"), std::string::npos) << server.Log();
}

TEST_F(HaTest, EveryOutcomeIsADocumentedOneWithFiftyMillisecondsToTheServers) {
    ASSERT_TRUE(hosts_->Delay("cli", 50, 10));
    Ledger ledger;
    Load(ledger, 'D', std::chrono::seconds(5), [] {});
    ASSERT_TRUE(hosts_->Undelay("cli"));
    const std::set<std::string> documented = {"Customer record created", "Customer record updated",
                                              "The record database is busy; try again later",
                                              "The request ran out of time; nothing was changed"};
    std::lock_guard lock(ledger.mutex);
    ASSERT_FALSE(ledger.replies.empty());
    Clock::duration fastest = kDeadline;
    int done = 0;
    for (const Reply& r : ledger.replies) {
        EXPECT_EQ(documented.count(r.response), 1u) << r.response;
        EXPECT_LE(r.end - r.start, kDeadline);
        fastest = std::min(fastest, r.end - r.start);
        done += r.outcome == Outcome::Done;
    }
    EXPECT_GT(done, 0);
    // The delay was there: each request and its reply crossed the link.
    EXPECT_GE(fastest, std::chrono::milliseconds(80));
    std::printf("%zu requests at 50 +- 10 ms each way: %d done, fastest %.0f ms\n",
                ledger.replies.size(), done,
                std::chrono::duration<double, std::milli>(fastest).count());
}

TEST_F(HaTest, NothingDoneIsLostWhenThePrimaryDatabaseHostIsKilled) {
    std::string primary = hosts_->Primary();
    ASSERT_FALSE(primary.empty()) << hosts_->DatabaseStates();
    Ledger ledger;
    Clock::time_point killed, back;
    std::vector<std::string> health;
    Load(ledger, 'K', std::chrono::seconds(90), [&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_GT(DoneCount(ledger), 0) << "changes were done before the kill";
        killed = Clock::now();
        ASSERT_TRUE(hosts_->Kill(primary));
        // Health asked twice a second until a change is done again; a
        // server whose workers all wait for the database may not answer.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (int i = 0; i < 120 && FirstDoneAfter(ledger, killed + std::chrono::seconds(1), 0) ==
                                       Clock::time_point::max();
             ++i) {
            health.push_back(Health(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        back = FirstDoneAfter(ledger, killed + std::chrono::seconds(1), 60);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    ASSERT_NE(back, Clock::time_point::max())
        << "no change was done after the kill: " << hosts_->DatabaseStates();
    auto seconds = std::chrono::duration<double>(back - killed).count();
    std::printf("the primary %s killed: changes done again after %.1f s; %s; health asked %zu "
                "times meanwhile, NOT_SERVING %td\n",
                primary.c_str(), seconds, Tally(ledger).c_str(), health.size(),
                std::count(health.begin(), health.end(), "NOT_SERVING"));
    EXPECT_LT(seconds, 30.0);
    EXPECT_NE(std::find(health.begin(), health.end(), "NOT_SERVING"), health.end())
        << "while no primary was there";
    EXPECT_TRUE(StillRunning()) << "no velmsrv was restarted";

    Findings f = Check(StoreUri("pelmic_owner"), ledger, 'K');
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.twice, 0);
    for (const std::string& e : f.examples) ADD_FAILURE() << e;
    std::string again = "on server " + hosts_->Address(hosts_->Primary()) + " is available again";
    EXPECT_NE(servers_[0]->Log().find(again), std::string::npos)
        << "the log names the host reached after the failover:\n"
        << servers_[0]->Log();
    EXPECT_EQ(Health(0), "SERVING");

    // The killed host comes back as the standby.
    ASSERT_TRUE(hosts_->RestartNode(primary));
    EXPECT_TRUE(hosts_->WaitSettled(90)) << hosts_->DatabaseStates();
}

TEST_F(HaTest, NoChangeDoneIsLostWhenThePrimaryIsCutOffFromEveryone) {
    ASSERT_TRUE(hosts_->WaitSettled(90)) << hosts_->DatabaseStates();
    std::string primary = hosts_->Primary();
    ASSERT_FALSE(primary.empty()) << hosts_->DatabaseStates();
    Ledger ledger;
    Clock::time_point cut, back;
    Load(ledger, 'P', std::chrono::seconds(100), [&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_GT(DoneCount(ledger), 0) << "changes were done before the cut";
        cut = Clock::now();
        ASSERT_TRUE(hosts_->Cut(primary));
        back = FirstDoneAfter(ledger, cut + std::chrono::seconds(1), 80);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    ASSERT_NE(back, Clock::time_point::max())
        << "no change was done after the cut: " << hosts_->DatabaseStates();
    std::printf("the primary %s cut off: changes done again after %.1f s; %s\n", primary.c_str(),
                std::chrono::duration<double>(back - cut).count(), Tally(ledger).c_str());
    std::string now = hosts_->Primary();
    EXPECT_NE(now, primary) << "the standby took over";
    // Read from the new primary alone: the cut-off one may still hold
    // changes that no standby acknowledged, which no client was told of.
    Findings f = Check("postgresql://pelmic_owner@" + hosts_->Address(now) + "/velm", ledger, 'P');
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.twice, 0);
    for (const std::string& e : f.examples) ADD_FAILURE() << e;
    EXPECT_TRUE(StillRunning());
    hosts_->Mend(primary);
}

}  // namespace
