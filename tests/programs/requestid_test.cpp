// Request ids on every backend: a change served again under the id it was
// served with gets the first reply and changes nothing, also when both
// sendings arrive at once; reads and refusals remember nothing; old ids are
// forgotten a batch at a time.
#include "commarea/commarea.h"
#include "programs/names.h"
#include "programs/serve.h"
#include "tests/programs/backends.h"
#include "tests/support/area.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using testarea::AccountNo;
using testarea::Fields;
using testarea::Request;
using testarea::Response;

constexpr int kStore = 0;  // ZURURAVI
const programs::Caller kAlice{"ALICE", "192.0.2.7"};

std::string Id(char fill) { return std::string(16, fill); }
std::string Bytes(const _COMMAREA& a) {
    return std::string(reinterpret_cast<const char*>(&a), COMMAREA_LENGTH);
}

class RequestIdTest : public ::testing::TestWithParam<backends::Kind> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(backends::OpenFresh(GetParam(), backend, store, error)) << error;
    }
    void TearDown() override { store.reset(); }

    // One sending of a request under id; the reply, and whether it settles.
    _COMMAREA Serve(char code, const Fields& f, const std::string& id, bool* settled = nullptr) {
        _COMMAREA a = Request(code, f);
        programs::Sending sending{id};
        EXPECT_TRUE(programs::Serve(*store, kStore, a, kAlice, {}, &sending));
        if (settled) *settled = sending.settled;
        return a;
    }
    int Changes() {
        std::string error;
        auto audit = backend->Audit(error);
        int rows = 0;
        EXPECT_TRUE(audit && audit->List(
                                 {}, [&](const programs::AuditEntry&) { ++rows; }, error))
            << error;
        return rows;
    }
    programs::Customer Stored(const std::string& surname) {
        programs::Customer c;
        store->Read(programs::ProgramName(kStore), surname, c, {});
        return c;
    }

    std::unique_ptr<backends::Backend> backend;
    std::unique_ptr<programs::Store> store;
};

INSTANTIATE_TEST_SUITE_P(Stores, RequestIdTest, ::testing::ValuesIn(backends::All()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_P(RequestIdTest, AChangeServedAgainGetsTheFirstReplyAndChangesNothing) {
    struct Case {
        const char* what;
        char code;
        Fields fields;
        const char* response;
        char chOther;  // the verdict on the same change under another id
    };
    const Case cases[] = {
        {"create",
         '1',
         {.surname = "ONCE", .firstName = "Ann", .balance = 5},
         "Customer record created",
         COMM_VERDICT_REFUSED},
        {"update",
         '3',
         {.surname = "ONCE", .accountNo = "00004", .firstName = "Bo", .balance = 9},
         "Customer record updated",
         COMM_VERDICT_DONE},
        {"delete",
         '4',
         {.surname = "ONCE", .accountNo = "00004"},
         "Customer record deleted",
         COMM_VERDICT_REFUSED},
    };
    char fill = 'a';
    for (const Case& c : cases) {
        std::string id = Id(fill++);
        bool settled = false;
        int before = Changes();
        _COMMAREA first = Serve(c.code, c.fields, id, &settled);
        EXPECT_EQ(Response(first), c.response) << c.what;
        EXPECT_TRUE(settled) << c.what;
        // Meanwhile the record changes (a create of its surname is refused
        // now), so only the remembered reply can answer the second sending.
        _COMMAREA again = Serve(c.code, c.fields, id, &settled);
        EXPECT_EQ(Bytes(again), Bytes(first)) << c.what;
        EXPECT_TRUE(settled) << c.what;
        EXPECT_EQ(Changes(), before + 1) << c.what << ": applied once";
        _COMMAREA other = Serve(c.code, c.fields, Id(fill++));
        EXPECT_EQ(other.chReturnValue, c.chOther) << c.what << ": another id is another request";
    }
    EXPECT_TRUE(Stored("ONCE").accountNo.empty());
}

// Two stores on one database, as two servers on it have: an id
// remembered through either is found through the other, and one forgotten
// through either is a new request for both.
TEST_P(RequestIdTest, AnIdRememberedThroughOneStoreIsFoundThroughAnotherOnTheSameDatabase) {
    std::string error;
    std::unique_ptr<programs::Store> other = backend->Open(1000, error);
    ASSERT_TRUE(other) << error;
    auto serveOn = [&](programs::Store& on, char code, const Fields& f, const std::string& id) {
        _COMMAREA a = Request(code, f);
        programs::Sending sending{id};
        EXPECT_TRUE(programs::Serve(on, kStore, a, kAlice, {}, &sending));
        return a;
    };
    // Each store has made changes before, so that each has looked at the
    // ids already there.
    serveOn(*store, '1', {.surname = "EARLY1", .firstName = "E"}, Id('1'));
    serveOn(*other, '1', {.surname = "EARLY2", .firstName = "E"}, Id('2'));
    Fields create{.surname = "SHARED", .firstName = "Sam", .balance = 3};
    int before = Changes();
    _COMMAREA first = serveOn(*store, '1', create, Id('s'));
    ASSERT_EQ(Response(first), "Customer record created");
    EXPECT_EQ(Bytes(serveOn(*other, '1', create, Id('s'))), Bytes(first));
    std::string account = AccountNo(first);
    Fields update{.surname = "SHARED", .accountNo = account.c_str(), .balance = 4};
    _COMMAREA updated = serveOn(*other, '3', update, Id('u'));
    ASSERT_EQ(Response(updated), "Customer record updated");
    EXPECT_EQ(Bytes(serveOn(*store, '3', update, Id('u'))), Bytes(updated));
    EXPECT_EQ(Changes(), before + 2) << "each applied once";

    other->ForgetRequests(std::chrono::system_clock::now() + std::chrono::seconds(1), 1000);
    update.balance = 8;
    EXPECT_EQ(Response(serveOn(*store, '3', update, Id('u'))), "Customer record updated");
    EXPECT_EQ(Stored("SHARED").balance, 8) << "a forgotten id is a new request";
    EXPECT_EQ(Changes(), before + 3);
}

// A request without an id is served as it comes, every time.
TEST_P(RequestIdTest, ARequestWithoutAnIdIsServedEachTime) {
    Fields update{.surname = "SMITH", .accountNo = "00001", .firstName = "J", .balance = 1};
    int before = Changes();
    for (int16_t balance : {11, 12}) {
        update.balance = balance;
        EXPECT_EQ(Response(Serve('3', update, "")), "Customer record updated");
    }
    EXPECT_EQ(Changes(), before + 2);
    EXPECT_EQ(Stored("SMITH").balance, 12);
}

// A read remembers nothing; a refusal decided by the records settles the
// request but is not remembered, so the same id can still be applied once
// the records allow it.
TEST_P(RequestIdTest, ReadsAndRefusalsRememberNothing) {
    bool settled = false;
    _COMMAREA read = Serve('2', {.surname = "SMITH"}, Id('r'), &settled);
    EXPECT_EQ(Response(read), "Customer record read");
    EXPECT_TRUE(settled);
    Fields update{.surname = "LATER", .accountNo = "00004", .firstName = "L", .balance = 3};
    _COMMAREA refused = Serve('3', update, Id('u'), &settled);
    EXPECT_EQ(Response(refused), "No record with that account number and surname");
    EXPECT_TRUE(settled) << "every sending would be refused the same";
    EXPECT_EQ(Response(Serve('1', {.surname = "LATER", .firstName = "L"}, Id('c'))),
              "Customer record created");
    EXPECT_EQ(Response(Serve('3', update, Id('u'))), "Customer record updated");
    EXPECT_EQ(Stored("LATER").balance, 3);
}

// Two sendings of one create at once, as two servers of one database get
// them when the first's reply was lost: one record, both told the same.
TEST_P(RequestIdTest, TwoSendingsAtOnceMakeOneRecordAndGetOneReply) {
    for (int round = 0; round < 5; ++round) {
        std::string surname = "TWICE" + std::to_string(round);
        std::string id = Id(static_cast<char>('A' + round));
        Fields create{.surname = surname.c_str(), .firstName = "T"};
        _COMMAREA a{}, b{};
        std::thread other([&] { a = Serve('1', create, id); });
        b = Serve('1', create, id);
        other.join();
        EXPECT_EQ(Response(a), "Customer record created") << round;
        EXPECT_EQ(Bytes(a), Bytes(b)) << round;
        EXPECT_EQ(Stored(surname).accountNo, AccountNo(a)) << round;
    }
}

TEST_P(RequestIdTest, OldIdsAreForgottenABatchAtATimeAndOnlyThose) {
    // The fixture's own changes (a PostgreSQL store gives each change
    // without an id one of its own) are forgotten first.
    store->ForgetRequests(std::chrono::system_clock::now() + std::chrono::seconds(1), 1000);
    Fields update{.surname = "SMITH", .accountNo = "00001", .firstName = "J", .balance = 1};
    for (char fill : {'x', 'y', 'z'}) Serve('3', update, Id(fill));
    auto now = std::chrono::system_clock::now();
    EXPECT_EQ(store->ForgetRequests(now - std::chrono::minutes(10), 200), 0) << "none so old";
    auto later = now + std::chrono::seconds(5);
    EXPECT_EQ(store->ForgetRequests(later, 2), 2);
    EXPECT_EQ(store->ForgetRequests(later, 2), 1);
    EXPECT_EQ(store->ForgetRequests(later, 2), 0);
    int before = Changes();
    update.balance = 77;
    Serve('3', update, Id('x'));
    EXPECT_EQ(Changes(), before + 1) << "a forgotten id is a new request";
    EXPECT_EQ(Stored("SMITH").balance, 77);
}

}  // namespace
