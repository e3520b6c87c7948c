// The SQLite store's writers of one process in groups: changes that wait
// behind another are run together and committed at once, each with its own
// outcome: one that fails is undone alone, and when the group's commit
// fails every change in it is told what is true for it.
#include "commarea/commfield.h"
#include "conf/conf.h"
#include "programs/serve.h"
#include "programs/store.h"
#include "stores/sqlite/sqlite.h"
#include "tests/support/area.h"
#include "tests/support/sqlitequery.h"
#include "tests/support/testenv.h"
#include "tests/support/writelock.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSmithStore = 0;  // ZURURAVI
const programs::Caller kTester{"TESTER", "test"};
constexpr const char* kDone = "done";

using testarea::Fields;
using testarea::Request;
using testarea::Response;

// One change of a group: its request, its request id (empty: none), the
// balance it expects (negative: none), and the answer it got.
struct Change {
    char code;
    Fields f;
    std::string requestId;
    int expected = -1;
    std::string answer;
    bool late = false;  // its bounds' last word is no
    int lockMs = 0;     // how long it may wait for the write lock; 0: the store's own time
    struct Flag {       // read by the test while the change's thread sets it
        std::atomic<bool> set{false};
        Flag() = default;
        Flag(const Flag& other) : set(other.set.load()) {}
        Flag& operator=(const Flag& other) {
            set = other.set.load();
            return *this;
        }
    };
    Flag answered{};
};

// The answer's text, or kDone.
std::string Answer(const _COMMAREA& a) { return a.chReturnValue == '0' ? kDone : Response(a); }

// Runs the changes on threads of their own while the database's write lock
// is held elsewhere, so that they wait together; then lets them go. Each
// change's last word before its commit notes the thread it was said on
// and how many records named GROUP* another connection could see then.
struct Said {
    std::thread::id thread;
    int visible;
};
std::vector<Said> RunTogether(programs::Store& store, const std::string& path,
                              std::vector<Change>& changes,
                              const std::function<void()>& beforeRelease = {}) {
    std::mutex mutex;
    std::vector<Said> said;
    sqlite3* outside = nullptr;
    sqlite3_open(path.c_str(), &outside);
    std::vector<std::thread> threads;
    {
        testenv::WriteLock lock(path);
        EXPECT_TRUE(lock.ok());
        for (Change& c : changes) {
            threads.emplace_back([&, c = &c] {
                programs::Bounds bounds;
                bounds.mayCommit = [&] {
                    std::lock_guard hold(mutex);
                    int seen = std::stoi(testsql::QueryText(
                        outside, "SELECT count(*) FROM customer WHERE surname LIKE 'GROUP%'"));
                    said.push_back({std::this_thread::get_id(), seen});
                    return !c->late;
                };
                if (c->expected >= 0) bounds.expectedBalance = c->expected;
                if (c->lockMs > 0)
                    bounds.lockUntil =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(c->lockMs);
                programs::Sending sending{c->requestId};
                _COMMAREA a = Request(c->code, c->f);
                programs::Serve(store, kSmithStore, a, kTester, bounds, &sending);
                c->answer = Answer(a);
                c->answered.set = true;
            });
            // They join the group in this order.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all of them wait
        if (beforeRelease) beforeRelease();
    }
    for (std::thread& t : threads) t.join();
    sqlite3_close(outside);
    return said;
}

class GroupCommit : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::UseFreshHome();
        path = conf::EmbeddedDatabasePath();
        std::string error;
        store = stores::OpenSqliteStore(path, 20000, error);
        ASSERT_TRUE(store) << error;
    }
    int Count(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        std::string n = testsql::QueryText(db, sql.c_str());
        sqlite3_close(db);
        return n.empty() ? -1 : std::stoi(n);
    }
    int Balance(const char* surname) const {
        return Count(std::string("SELECT balance FROM customer WHERE store = 'ZURURAVI' AND "
                                 "surname = '") +
                     surname + "'");
    }
    int AuditRows(const char* surname) const {
        return Count(std::string("SELECT count(*) FROM audit WHERE surname = '") + surname + "'");
    }

    std::string path;
    std::unique_ptr<programs::Store> store;
};

Change CreateOf(const char* surname, std::string requestId = "") {
    return {
        '1', {.surname = surname, .firstName = "Gus", .balance = 5}, std::move(requestId), -1, ""};
}
Change UpdateOf(const char* accountNo, const char* surname, int16_t balance, int expected = -1) {
    return {'3',
            {.surname = surname,
             .accountNo = accountNo,
             .firstName = "Upd",
             .address = {"1 Group Rd", "", ""},
             .balance = balance},
            "",
            expected,
            ""};
}

// Changes that waited together are run by one writer and committed at
// once: the later ones' last words come on the thread that ran the
// earlier, before any of those is seen outside. A change whose audit row a
// trigger refuses, and one that expects another balance, are each refused
// and leave nothing behind; the others in their group are applied whole.
TEST_F(GroupCommit, ChangesWaitingTogetherCommitAtOnceAndOneThatFailsFallsAlone) {
    ASSERT_TRUE(testsql::RefuseAuditRowsOf(path, "GROUPFAIL"));
    std::vector<Change> changes = {CreateOf("GROUP1"),
                                   CreateOf("GROUP2"),
                                   CreateOf("GROUPFAIL"),
                                   CreateOf("GROUP3"),
                                   UpdateOf("00001", "SMITH", 321),
                                   UpdateOf("00002", "JONES", 654, 9999),
                                   CreateOf("GROUP4")};
    testing::internal::CaptureStderr();
    std::vector<Said> said = RunTogether(*store, path, changes);
    std::string err = testing::internal::GetCapturedStderr();

    std::map<std::string, std::string> answers;
    for (const Change& c : changes) answers[c.f.surname] = c.answer;
    for (const char* surname : {"GROUP1", "GROUP2", "GROUP3", "GROUP4"}) {
        EXPECT_EQ(answers[surname], kDone) << surname;
        EXPECT_EQ(Balance(surname), 5) << surname;
        EXPECT_EQ(AuditRows(surname), 1) << surname;
    }
    EXPECT_EQ(answers["SMITH"], kDone);
    EXPECT_EQ(Balance("SMITH"), 321);
    EXPECT_EQ(answers["GROUPFAIL"], "The record database could not be used");
    EXPECT_EQ(Balance("GROUPFAIL"), -1) << "not created";
    EXPECT_EQ(AuditRows("GROUPFAIL"), 0);
    EXPECT_NE(err.find("record database failure: constraint failed"), std::string::npos) << err;
    EXPECT_EQ(answers["JONES"], "Another user changed the record; read it again");
    EXPECT_EQ(Balance("JONES"), 2500) << "the sample's balance";
    EXPECT_EQ(AuditRows("JONES"), 0);

    // Some thread said the last word of two changes or more, and none of
    // the earlier ones was seen outside before the later ones' last word.
    std::map<std::thread::id, std::vector<int>> byThread;
    for (const Said& s : said) byThread[s.thread].push_back(s.visible);
    size_t most = 0;
    for (const auto& [thread, seen] : byThread) {
        most = std::max(most, seen.size());
        for (int n : seen)
            EXPECT_EQ(n, seen.front()) << "a commit came between one group's changes";
    }
    EXPECT_GE(most, 2u) << "no two changes went in one group";
}

using testenv::InChild;

// A request sent twice whose first sending runs out of time in the group
// (its id remembered, then undone with it): the second, behind it in the
// same group, finds no reply of it and is served as new, once.
TEST_F(GroupCommit, ASecondSendingBehindAFirstThatRanOutOfTimeIsServedOnce) {
    std::string id(16, '\x17');
    // The first to come leads a group of its own while the others gather.
    std::vector<Change> changes = {CreateOf("GROUPFIRST"), CreateOf("GROUPLATE", id),
                                   CreateOf("GROUPLATE", id), CreateOf("GROUPAFTER")};
    changes[1].late = true;
    RunTogether(*store, path, changes);
    EXPECT_EQ(changes[1].answer, "The request ran out of time; nothing was changed");
    EXPECT_EQ(changes[2].answer, kDone);
    EXPECT_EQ(changes[3].answer, kDone);
    EXPECT_EQ(Balance("GROUPLATE"), 5);
    EXPECT_EQ(AuditRows("GROUPLATE"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM request_memory"
                    " WHERE id = x'17171717171717171717171717171717'"),
              1);
}

// Changes that wait together for a lock another process holds: the one
// whose bounds end first is answered busy at its moment, while the lock is
// still held, and the others wait on and commit once it goes.
TEST_F(GroupCommit, AChangeOfAGroupWaitingForAnotherProcessIsAnsweredBusyAtItsOwnMoment) {
    std::vector<Change> changes(3);
    changes[0] = CreateOf("GROUPLEAD");  // leads a group of its own, and gives up soon
    changes[0].lockMs = 100;
    changes[1] = CreateOf("GROUPSOON");
    changes[1].lockMs = 700;
    changes[2] = CreateOf("GROUPPATIENT");
    bool soonAnsweredWhileLocked = false, patientWaited = false;
    testing::internal::CaptureStderr();
    RunTogether(*store, path, changes, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        soonAnsweredWhileLocked = changes[1].answered.set;
        patientWaited = !changes[2].answered.set;
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(changes[0].answer, "The record database is busy; try again later");
    EXPECT_EQ(changes[1].answer, "The record database is busy; try again later");
    EXPECT_TRUE(soonAnsweredWhileLocked);
    EXPECT_TRUE(patientWaited);
    EXPECT_EQ(changes[2].answer, kDone);
    EXPECT_EQ(Balance("GROUPSOON"), -1);
    EXPECT_EQ(Balance("GROUPPATIENT"), 5);
    EXPECT_NE(err.find("record database failure: database is locked"), std::string::npos) << err;
}

// A group whose commit cannot be written tells every change in it that
// the database is full, even those whose first answer came from what the
// group itself had written (a surname taken, a request id remembered):
// with the group undone those answers are no longer true. Nothing is
// applied.
TEST_F(GroupCommit, AGroupWhoseCommitFindsNoRoomRefusesEachOfItsChangesAsFull) {
    store.reset();  // the last connection closes: the journal is written back and removed
    std::string id(16, '\x5A');
    std::vector<Change> changes = {CreateOf("GROUPDUP"),
                                   CreateOf("GROUPDUP"),
                                   CreateOf("GROUPID", id),
                                   CreateOf("GROUPID2", id),
                                   UpdateOf("00001", "SMITH", 111),
                                   CreateOf("GROUPONE")};
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int status = InChild([&] {
        close(pipeFds[0]);
        std::string error;
        auto own = stores::OpenSqliteStore(path, 20000, error);
        if (!own) return 2;
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        signal(SIGXFSZ, SIG_IGN);
        RunTogether(*own, path, changes, [] {
            rlimit limit{1, 1};  // no file may grow past its first byte
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        std::string all;
        for (const Change& c : changes) all += c.answer + "\n";
        if (write(pipeFds[1], all.data(), all.size()) != static_cast<ssize_t>(all.size())) return 3;
        return 0;
    });
    close(pipeFds[1]);
    std::string answers(4096, '\0');
    ssize_t n = read(pipeFds[0], answers.data(), answers.size());
    answers.resize(n > 0 ? static_cast<size_t>(n) : 0);
    close(pipeFds[0]);
    ASSERT_EQ(status, 0);
    std::string expected;
    for (size_t i = 0; i < changes.size(); ++i) expected += "The record database is full\n";
    EXPECT_EQ(answers, expected);
    for (const char* surname : {"GROUPDUP", "GROUPID", "GROUPID2", "GROUPONE"}) {
        EXPECT_EQ(Balance(surname), -1) << surname;
        EXPECT_EQ(AuditRows(surname), 0) << surname;
    }
    EXPECT_EQ(Balance("SMITH"), 100) << "the sample's balance";
    EXPECT_EQ(Count("SELECT count(*) FROM request_memory"), 0);
}

}  // namespace
