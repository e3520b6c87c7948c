// The server programs against every store: the table of cases runs on a
// real SQLite database in a fresh folder and on a real PostgreSQL database of
// its own; what only one backend has is tested for it alone.
#include "conf/conf.h"
#include "programs/names.h"
#include "programs/serve.h"
#include "programs/store.h"
#include "commarea/commfield.h"
#include "tests/programs/backends.h"
#include "tests/programs/olderfiles.h"
#include "tests/support/testenv.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/velmsrvproc.h"
#include "stores/sqlite/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Index into the program table; each program serves a store of its own. The SQL further down that
// writes to the customer and account_counter tables spells the same store as ZURURAVI, so index
// and name must change together.
constexpr int kSmithStore = 0;  // ZURURAVI
// The caller handed to programs::Serve by the tests that call it directly, without going through
// the library.
const programs::Caller kTester{"TESTER", "test"};

using testarea::AccountNo;
using testarea::Fields;
using testarea::Request;
using testarea::Response;
using testarea::Text;

// Requests as the client sends them, served by the fixture's store.
class StoreFixture : public ::testing::Test {
protected:
    // Runs one request on the program; the record cases run it through
    // velmsrv as well.
    virtual void Serve(_COMMAREA& a, int program) { programs::Serve(*store, program, a, kTester); }
    // The request area is also the reply area: Serve overwrites it and Run returns it. Serve is
    // virtual, so the same test body runs in this process or through a server, depending on the
    // fixture.
    _COMMAREA Run(char code, const Fields& f, int program = kSmithStore) {
        _COMMAREA a = Request(code, f);
        Serve(a, program);
        return a;
    }
    // Sends a create with fixed details and no account number, since the store assigns one. The
    // reply comes back unchecked, so a caller may use it to provoke a refusal, as with a surname
    // already taken.
    _COMMAREA Create(const char* surname, int program = kSmithStore) {
        Fields f;
        f.surname = surname;
        f.firstName = "Ann";
        f.address[0] = "3 Low Rd";
        f.balance = 42;
        return Run('1', f, program);
    }
    // Owned by the fixture and empty after reset(). Tests that replace the database file or fork
    // first reset it to close the store.
    std::unique_ptr<programs::Store> store;
};

// A store of one backend on a new database of its own.
class BackendFixture : public StoreFixture {
protected:
    // The ASSERTs here leave only this method, not the method that called it. A caller with more
    // to do afterwards has to check for a fatal failure itself.
    void Make(const backends::Kind& kind) {
        backend = kind.make();
        std::string error;
        ASSERT_TRUE(backend->Fresh(error)) << error;
        Open();
    }
    // The new store is opened before the assignment lets go of the old one, so calling this with a
    // store still held has both open for a moment. A test about reopening resets the store first.
    void Open(int busyTimeoutMs = 200) {
        std::string error;
        store = backend->Open(busyTimeoutMs, error);
        ASSERT_TRUE(store) << error;
    }
    // The store lives in the base class and backend in this one, so plain destruction would end
    // the backend first. The reset makes the store close while its backend still exists.
    void TearDown() override { store.reset(); }
    std::unique_ptr<backends::Backend> backend;
};

// What every store must do in this process: threads, reopening, bounds.
class ProgramsTest : public BackendFixture, public ::testing::WithParamInterface<backends::Kind> {
protected:
    void SetUp() override { Make(GetParam()); }
};

// The backend's name becomes the suffix of the test name, so it has to be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Stores, ProgramsTest, ::testing::ValuesIn(backends::All()),
                         [](const auto& test) { return std::string(test.param.name); });

// What only the SQLite file has: its file modes, processes sharing it, its
// lock.
class SqliteProgramsTest : public StoreFixture {
protected:
    void SetUp() override {
        testenv::UseFreshHome();
        path = conf::EmbeddedDatabasePath();
        Open();
    }
    void Open() {
        std::string error;
        store = stores::OpenSqliteStore(path, 200, error);
        ASSERT_TRUE(store) << error;
    }
    std::string path;
};

// The record cases, run on every store in this process and through the
// library over grpc:// and grpcs:// to a real velmsrv serving a store of
// the same kind: the same requests give the same replies.
using testsrv::Transport;

// One combination of backend and transport, with the backend's name copied out for the test's
// name.
struct Place {
    const char* name;
    backends::Kind backend;
    Transport transport;
};

// Runs a test body once for each Place. Where the transport has a server, the overridden Serve
// sends requests through the client library instead of calling the store here.
class ProgramCases : public BackendFixture, public ::testing::WithParamInterface<Place> {
protected:
    void SetUp() override {
        // An ASSERT failing inside Make returns only from Make. Without this wrapper SetUp would
        // go on to use a backend that may not be ready.
        ASSERT_NO_FATAL_FAILURE(Make(GetParam().backend));
        // The result is null when the transport needs no server, and Serve below takes that as the
        // sign to call the store directly.
        server = testsrv::UseTransport(GetParam().transport, backend->ServerStore());
        if (server) {
            ASSERT_TRUE(server->running()) << server->Log();
        }
    }
    // The order matters: the library is set back to the embedded transport before the server it
    // was using goes away, and the server goes before the store and backend beneath it.
    void TearDown() override {
        testsrv::UseTransport(Transport::Embedded);
        server.reset();
        BackendFixture::TearDown();
    }
    // rc tells only whether the call itself worked; a refused request still gives 0 and carries
    // '1' in chReturnValue. The reply goes to an area of its own, so after a failed call a still
    // holds the request.
    void Serve(_COMMAREA& a, int program) override {
        if (!server) return BackendFixture::Serve(a, program);
        _COMMAREA reply{};
        uint16_t rc = testlib::Call(programs::ProgramName(program), a, reply);
        ASSERT_EQ(rc, 0) << server->Log();
        a = reply;
    }
    std::unique_ptr<testsrv::Server> server;
};

// Builds the cross product of backends and transports: two backends and three transports, for
// example, would give six places.
std::vector<Place> Places() {
    std::vector<Place> places;
    for (const backends::Kind& kind : backends::All())
        for (Transport t : testsrv::kTransports) places.push_back({kind.name, kind, t});
    return places;
}

// Both parts of the name are needed, because places with the same backend differ only in their
// transport.
INSTANTIATE_TEST_SUITE_P(Places, ProgramCases, ::testing::ValuesIn(Places()), [](const auto& test) {
    return std::string(test.param.name) + testsrv::TransportName(test.param.transport);
});

TEST_P(ProgramCases, EveryStoreStartsWithTheSampleCustomers) {
    // The index picks the store, so this proves that the samples are present in each program's
    // store and not just in the first.
    for (int i = 0; i < programs::kProgramCount; ++i) {
        _COMMAREA a = Run('2', {.surname = "SMITH"}, i);
        EXPECT_EQ(a.chReturnValue, '0') << programs::ProgramName(i) << ": " << Response(a);
        EXPECT_EQ(AccountNo(a), "00001");
        EXPECT_EQ(Text(a.szFirstName, 10), "John");
        // The address is three fields of 15 bytes, filled with blanks and without separators: 9
        // characters and 6 blanks, 10 and 5, 9 and 6, which makes 45.
        EXPECT_EQ(std::string(a.szAddress, 45), "1 High St      Winchester     Hampshire      ");
        EXPECT_EQ(CommQueryBalance(&a), 100);
    }
}

TEST_F(SqliteProgramsTest, DatabaseFileIsPrivateToItsOwner) {
    ASSERT_EQ(Create("PRIVATE").chReturnValue, '0') << "a write brings the journal files";
    struct stat st {};
    // The two suffixes are SQLite's write-ahead log and its shared-memory index. They exist here
    // because the fixture's store is still open; the last connection to close normally removes
    // them.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_EQ(stat((path + suffix).c_str(), &st), 0) << suffix;
        // The mask drops the file type bits from st_mode and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
    }
    std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_P(ProgramCases, CreateGivesTheNextAccountNumberPerStore) {
    // The three samples hold 00001 to 00003, so the first number handed out is 00004.
    EXPECT_EQ(AccountNo(Create("TAYLOR")), "00004");
    EXPECT_EQ(AccountNo(Create("WILSON")), "00005");
    // TAYLOR already exists in store 0. That it is accepted in store 6 shows that surnames, like
    // numbers, are separate per store.
    EXPECT_EQ(AccountNo(Create("TAYLOR", 6)), "00004") << "each store counts on its own";
    _COMMAREA a = Create("EVANS");
    EXPECT_EQ(a.chReturnValue, '0');
    EXPECT_EQ(AccountNo(a), "00006");
    // The record deleted is the one with the highest number. Taking the highest remaining number,
    // 00005, plus one would hand out 00006 again; 00007 shows that the store remembers what it has
    // given.
    Run('4', {.surname = "EVANS", .accountNo = "00006"});
    EXPECT_EQ(AccountNo(Create("HUGHES")), "00007") << "a deleted number is not reused at once";
}

TEST_P(ProgramCases, CreatedRecordReadsBackWhole) {
    // The surname fills its 15 bytes and the first name its 10, which leaves no room for a
    // terminating zero. A limit that is one too small anywhere would cut the last letter.
    Fields f{.surname = "ABCDEFGHIJKLMNO",
             .firstName = "Christophe",
             .address = {"12 Long Street", "Eastleigh", "SO50 1AA"},
             .balance = -99};
    _COMMAREA c = Run('1', f);
    ASSERT_EQ(c.chReturnValue, '0') << Response(c);
    _COMMAREA r = Run('2', {.surname = "ABCDEFGHIJKLMNO"});
    ASSERT_EQ(r.chReturnValue, '0') << Response(r);
    // The length is given explicitly because a full field has no zero at its end; reading it as a
    // C string would run on into the next field.
    EXPECT_EQ(std::string(r.szSurname, 15), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(std::string(r.szFirstName, 10), "Christophe");
    EXPECT_EQ(std::string(r.szAddress, 45), "12 Long Street Eastleigh      SO50 1AA       ");
    EXPECT_EQ(AccountNo(r), AccountNo(c));
    EXPECT_EQ(CommQueryBalance(&r), -99);
}

TEST_P(ProgramCases, Latin1TextReadsBackByteForByte) {
    // Bytes above 0x7F are not valid UTF-8 in these sequences, so a store that takes text as UTF-8
    // has to convert them both ways. The literal is split after \xdf because the following e is a
    // hex digit and would otherwise be read as part of the escape.
    Fields f{.surname = "M\xdcLLER",
             .firstName = "J\xf6rg\xa0\xff",
             .address = {"\xa7 1 Stra\xdf"
                         "e",
                         "K\xf6ln", "\xc6\xd8\xc5"}};
    ASSERT_EQ(Run('1', f).chReturnValue, '0');
    _COMMAREA r = Run('2', {.surname = "M\xdcLLER"});
    ASSERT_EQ(r.chReturnValue, '0') << Response(r);
    EXPECT_EQ(Text(r.szFirstName, 10), "J\xf6rg\xa0\xff");
    EXPECT_EQ(std::string(r.szAddress, 45), "\xa7 1 Stra\xdf"
                                            "e     K\xf6ln           \xc6\xd8\xc5            ");
    // 0xFC and 0xDC are the small and the capital form of one Latin-1 letter. A comparison that
    // ignores case would refuse this create as a duplicate.
    EXPECT_EQ(Run('1', {.surname = "M\xfcLLER"}).chReturnValue, '0')
        << "another letter, another surname";
}

TEST_P(ProgramCases, UpdateStoresTheDetailsAndRepliesWithThem) {
    // The middle address line is left empty on purpose: it must come back as 15 blanks, with the
    // third line still at offset 30 and not moved up.
    _COMMAREA u = Run('3', {.surname = "JONES",
                            .accountNo = "00002",
                            .firstName = "Maria",
                            .address = {"5 New Rd", "", "Hedge End"},
                            .balance = 9999});
    ASSERT_EQ(u.chReturnValue, '0') << Response(u);
    EXPECT_EQ(Text(u.szFirstName, 10), "Maria");
    EXPECT_EQ(std::string(u.szAddress, 45), "5 New Rd                      Hedge End      ");
    EXPECT_EQ(CommQueryBalance(&u), 9999);
    // Read again, since the update's reply could merely repeat the request without anything having
    // been stored.
    _COMMAREA r = Run('2', {.surname = "JONES"});
    EXPECT_EQ(Text(r.szFirstName, 10), "Maria");
    EXPECT_EQ(CommQueryBalance(&r), 9999);
    EXPECT_EQ(std::string(r.szAddress + 30, 15), "Hedge End      ");
}

TEST_P(ProgramCases, DeleteRemovesTheRecord) {
    _COMMAREA d = Run('4', {.surname = "BROWN", .accountNo = "00003"});
    ASSERT_EQ(d.chReturnValue, '0') << Response(d);
    // A deleted surname must get the same answer as one that was never there.
    _COMMAREA r = Run('2', {.surname = "BROWN"});
    EXPECT_EQ(r.chReturnValue, '1');
    EXPECT_EQ(Response(r), "No customer record with that surname");
}

TEST_P(ProgramCases, RequestsThatCannotBeDoneAreRefusedWithAReason) {
    // The sample accounts are SMITH 00001, JONES 00002 and BROWN 00003. Update and delete need
    // number and surname to belong to the same record, so SMITH with 00002 is refused although
    // both exist, and with the same text as an unknown surname.
    struct Case {
        char code;
        Fields f;
        const char* response;
    };
    // clang-format off
    const Case cases[] = {
        {'2', {.surname = "NOBODY"}, "No customer record with that surname"},
        {'1', {.surname = "SMITH", .firstName = "Jane"}, "A record with that surname already exists"},
        {'3', {.surname = "SMITH", .accountNo = "00002"}, "No record with that account number and surname"},
        {'3', {.surname = "NOBODY", .accountNo = "00001"}, "No record with that account number and surname"},
        {'4', {.surname = "JONES", .accountNo = "00001"}, "No record with that account number and surname"},
        {'4', {.surname = "SMITH", .accountNo = "99999"}, "No record with that account number and surname"},
    };
    // clang-format on
    for (const Case& c : cases) {
        _COMMAREA a = Run(c.code, c.f);
        EXPECT_EQ(a.chReturnValue, '1') << c.code << " " << c.f.surname;
        EXPECT_EQ(Response(a), c.response) << c.code << " " << c.f.surname;
    }
    // The table tried to create, update and delete SMITH, so a refusal that still did its work
    // would show here.
    EXPECT_EQ(Run('2', {.surname = "SMITH"}).chReturnValue, '0') << "refusals change nothing";
}

TEST_P(ProgramCases, SurnamesMatchWithoutTrailingBlanks) {
    _COMMAREA r = Run('2', {.surname = "SMITH   "});
    ASSERT_EQ(r.chReturnValue, '0') << Response(r);
    EXPECT_EQ(Text(r.szSurname, 15), "SMITH");
    // If the blank counted, this would be a new surname and the create would succeed.
    EXPECT_EQ(Create("SMITH ").chReturnValue, '1') << "SMITH with a blank is still SMITH";
    _COMMAREA u = Run('3', {.surname = "SMITH ", .accountNo = "00001", .firstName = "Jon"});
    EXPECT_EQ(u.chReturnValue, '0') << Response(u);
}

TEST_P(ProgramCases, MalformedAreasAreRefusedNotTrusted) {
    // spoil damages an otherwise valid area, so a row shows one check at work. The code matters as
    // well: read takes the key size high byte first and create low byte first. A length of 5 read
    // in the wrong order is 5 * 256 = 1280, which cannot match the surname.
    struct Case {
        const char* what;
        void (*spoil)(_COMMAREA&);
        char code;
        const char* response;
    };
    // clang-format off
    const Case cases[] = {
        {"unknown code", [](_COMMAREA& a) { a.chServerState = '9'; }, '2', "Unknown request code"},
        {"zero code", [](_COMMAREA& a) { a.chServerState = 0; }, '2', "Unknown request code"},
        {"key size too big", [](_COMMAREA& a) { CommSetKeySize(&a, 6, KEYSIZE_HIGH_FIRST); }, '2',
         "Surname length does not match the surname"},
        {"read key size low byte first", [](_COMMAREA& a) { CommSetKeySize(&a, 5, KEYSIZE_LOW_FIRST); },
         '2', "Surname length does not match the surname"},
        {"create key size high byte first",
         [](_COMMAREA& a) { CommSetKeySize(&a, 5, KEYSIZE_HIGH_FIRST); }, '1',
         "Surname length does not match the surname"},
        {"negative key size", [](_COMMAREA& a) { CommSetKeySize(&a, -1, KEYSIZE_HIGH_FIRST); }, '2',
         "Surname length does not match the surname"},
        {"garbage after surname", [](_COMMAREA& a) { a.szSurname[10] = 'X'; }, '2',
         "Surname is not zero-filled"},
        {"empty surname", [](_COMMAREA& a) { std::memset(a.szSurname, 0, 15); CommSetKeySize(&a, 0, 1); },
         '2', "A surname is needed"},
        {"blank surname",
         [](_COMMAREA& a) {
             // Clearing the field first keeps it zero-filled and the length of 3 true, so only the
             // blankness is left to refuse. The row after this one skips the clearing: TH of SMITH
             // stays behind the blanks and the length is what fails.
             std::memset(a.szSurname, 0, 15);
             std::memset(a.szSurname, ' ', 3);
             CommSetKeySize(&a, 3, 1);
         },
         '2', "A surname is needed"},
        {"blanks over the surname", [](_COMMAREA& a) { std::memset(a.szSurname, ' ', 3); CommSetKeySize(&a, 3, 1); },
         '2', "Surname length does not match the surname"},
        {"zero in address", [](_COMMAREA& a) { a.szAddress[20] = 0; }, '1', "Address is not blank-filled"},
        {"garbage after first name", [](_COMMAREA& a) { a.szFirstName[9] = 'Q'; }, '3',
         "First name is not zero-filled"},
        {"account number not digits", [](_COMMAREA& a) { std::memcpy(a.szAccountNo, "0000A", 5); }, '4',
         "Account number must be 5 digits"},
        {"short account number", [](_COMMAREA& a) { std::memcpy(a.szAccountNo, "001\0\0", 5); }, '3',
         "Account number must be 5 digits"},
    };
    // clang-format on
    for (const Case& c : cases) {
        _COMMAREA a = Request(c.code, {.surname = "SMITH",
                                       .accountNo = "00001",
                                       .firstName = "John",
                                       .address = {"1 High St", "", ""}});
        // Done after Request has filled the area in, which would otherwise overwrite the damage.
        c.spoil(a);
        Serve(a, kSmithStore);
        EXPECT_EQ(a.chReturnValue, '1') << c.what;
        EXPECT_EQ(Response(a), c.response) << c.what;
    }
    // The library refuses an unknown program itself; the programs refuse one too.
    _COMMAREA a = Request('2', {.surname = "SMITH"});
    // Called directly and not through the fixture's Serve, so that the request reaches the
    // programs on every transport. Valid indexes are 0 to 11, which makes 12 the first one
    // outside.
    programs::Serve(*store, 12, a, kTester);
    EXPECT_EQ(Response(a), "Unknown server program");
}

TEST_P(ProgramsTest, CreatesFromSeveralThreadsAtOnceGetDistinctNumbers) {
    // The writers queue for the one write lock; on a loaded machine a turn can
    // take longer than the fixture's short busy time-out, which is not what
    // this test is about.
    Open(20000);
    constexpr int kThreads = 4, kEach = 10;
    // Sized before the threads start. Thread t writes only slots t * kEach to t * kEach + kEach -
    // 1, so no lock is needed; growing the vector from the threads would be a race.
    std::vector<std::string> numbers(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Unique across threads, from T0N0 to T3N9, since a repeated surname would be
                // refused and get no number.
                std::string surname = "T" + std::to_string(t) + "N" + std::to_string(i);
                _COMMAREA a = Request('1', {.surname = surname.c_str()});
                programs::Serve(*store, kSmithStore, a, kTester);
                // A refusal puts its text in the slot, so the checks below fail and show the
                // reason.
                numbers[t * kEach + i] = a.chReturnValue == '0' ? AccountNo(a) : Response(a);
            }
        });
    // The numbers may be read only after the joins, when no thread writes to them any more.
    for (std::thread& t : threads) t.join();
    std::set<std::string> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), numbers.size());
    // Forty creates after three samples take exactly 00004 to 00043. Comparing them as strings
    // gives numeric order because they are padded to the same width.
    EXPECT_EQ(*distinct.begin(), "00004");
    EXPECT_EQ(*distinct.rbegin(), "00043");
}

TEST_P(ProgramsTest, RecordSurvivesReopening) {
    std::string acct = AccountNo(Create("PARKER"));
    // Closed before Open, so that the record has to come from the database and not from anything
    // the first store still holds.
    store.reset();
    Open();
    _COMMAREA r = Run('2', {.surname = "PARKER"});
    EXPECT_EQ(r.chReturnValue, '0');
    EXPECT_EQ(AccountNo(r), acct);
}

// The child ends with _exit: nothing is closed or flushed, as when a
// process is killed.
using testenv::InChild;

// A store of its own on the database and its answer to one request: 0
// done, 1 refused, 2 when the store does not open.
int ServeWithOwnStore(const std::string& path, char code, const Fields& f) {
    std::string error;
    auto own = stores::OpenSqliteStore(path, 2000, error);
    if (!own) return 2;
    _COMMAREA a = Request(code, f);
    programs::Serve(*own, kSmithStore, a, kTester);
    return a.chReturnValue == '0' ? 0 : 1;
}

// The store is opened inside the child, and each call is a process of its own, so two calls in a
// row share nothing but the database file.
int ServeInChild(const std::string& path, char code, const Fields& f) {
    return InChild([&] { return ServeWithOwnStore(path, code, f); });
}

TEST_F(SqliteProgramsTest, RecordSurvivesTheEndOfTheProcessThatMadeIt) {
    // The fixture's store is closed before the forks, so no open connection is inherited and the
    // children alone keep the file in use.
    store.reset();
    EXPECT_EQ(ServeInChild(path, '1', {.surname = "KILLED", .firstName = "Kim"}), 0);
    EXPECT_EQ(ServeInChild(path, '2', {.surname = "KILLED"}), 0) << "a new process reads it";
    EXPECT_EQ(ServeInChild(path, '4', {.surname = "KILLED", .accountNo = "00004"}), 0);
    EXPECT_EQ(ServeInChild(path, '2', {.surname = "KILLED"}), 1) << "and its deletion lasts too";
}

TEST_F(SqliteProgramsTest, SecondProcessSeesCommittedRecordsBothWays) {
    Create("PARENT");
    int status = InChild([&] {
        std::string error;
        auto other = stores::OpenSqliteStore(path, 2000, error);
        if (!other) return 2;
        _COMMAREA r = Request('2', {.surname = "PARENT"});
        programs::Serve(*other, kSmithStore, r, kTester);
        if (r.chReturnValue != '0') return 3;
        _COMMAREA c = Request('1', {.surname = "CHILD"});
        programs::Serve(*other, kSmithStore, c, kTester);
        return c.chReturnValue == '0' ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Run('2', {.surname = "CHILD"}).chReturnValue, '0');
}

TEST_F(SqliteProgramsTest, ProcessesStartingTogetherOnANewDatabaseAllServeFromOneSetOfSamples) {
    store.reset();
    std::string fresh = path.substr(0, path.rfind('/')) + "/new/records.db";
    constexpr int kProcesses = 4;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(ServeWithOwnStore(fresh, '2', {.surname = "BROWN"}));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process could not read";
    }
    std::string error;
    store = stores::OpenSqliteStore(fresh, 2000, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(AccountNo(Create("AFTER")), "00004") << "the samples went in once";
}

TEST_F(SqliteProgramsTest, LockedDatabaseGivesARefusalNotAHang) {
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    _COMMAREA c = Create("LOCKED");
    EXPECT_EQ(c.chReturnValue, '1');
    EXPECT_EQ(Response(c), "The record database is busy; try again later");
    EXPECT_EQ(Run('2', {.surname = "SMITH"}).chReturnValue, '0') << "readers are not blocked";
    std::string error;
    auto other = stores::OpenSqliteStore(path, 200, error);
    ASSERT_TRUE(other) << "opening an existing database waits for no writer: " << error;
    _COMMAREA r = Request('2', {.surname = "JONES"});
    programs::Serve(*other, kSmithStore, r, kTester);
    EXPECT_EQ(r.chReturnValue, '0') << Response(r);
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_EQ(Create("LOCKED").chReturnValue, '0') << "the refusal lost nothing";
}

TEST_F(SqliteProgramsTest, AfterTheLastNumberFreeOnesAreUsed) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Writes the record and the counter together, as if 99999 had just been handed out. The INSERT
    // names no columns, so its eight values depend on the number and order of the table's columns.
    ASSERT_EQ(
        sqlite3_exec(db,
                     "INSERT INTO customer VALUES ('ZURURAVI', '99999', 'LAST', '', '', '', '', 0);"
                     "UPDATE account_counter SET last = 99999 WHERE store = 'ZURURAVI'",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    // One more than 99999 does not fit in five digits. The number expected is the highest free
    // one, 99998, although 00004 is free too.
    EXPECT_EQ(AccountNo(Create("NEXT")), "99998");
}

/* Once every number has been handed out, creates take the highest free
 * ones, each found from the store's list of them: numbers no record held
 * when the list was made, and numbers deleted since; a number a record was
 * given by other means than the store is passed over. */
TEST_F(SqliteProgramsTest, AfterTheLastNumberTheHighestFreeOnesComeFromTheList) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE seq(n) AS (SELECT 4 UNION ALL SELECT n + 1 FROM seq"
                           " WHERE n < 99999)"
                           " INSERT INTO customer SELECT 'ZURURAVI', printf('%05d', n),"
                           " 'FILL' || n, '', '', '', '', 0 FROM seq"
                           " WHERE n NOT IN (500, 70000, 99000);"
                           "UPDATE account_counter SET last = 99999 WHERE store = 'ZURURAVI'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(AccountNo(Create("FIRST")), "99000");
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO customer VALUES ('ZURURAVI', '70000', 'STRAY', '', '', '',"
                           " '', 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(AccountNo(Create("SECOND")), "00500") << "a number taken meanwhile is passed over";
    ASSERT_EQ(Run('4', {.surname = "FILL88888", .accountNo = "88888"}).chReturnValue, '0');
    ASSERT_EQ(Run('4', {.surname = "FILL1234", .accountNo = "01234"}).chReturnValue, '0');
    EXPECT_EQ(AccountNo(Create("THIRD")), "88888") << "a deleted number is listed";
    EXPECT_EQ(AccountNo(Create("FOURTH")), "01234");
    _COMMAREA full = Create("NOROOM");
    EXPECT_EQ(full.chReturnValue, '1');
    EXPECT_EQ(Response(full), "No free account number left in this database");
    ASSERT_EQ(Run('4', {.surname = "SMITH", .accountNo = "00001"}).chReturnValue, '0');
    EXPECT_EQ(AccountNo(Create("NOROOM")), "00001");
    sqlite3_close(db);
}

// Reads the schema version through a connection of its own. The result stays -1 if the file cannot
// be opened or the query gives no row; a database whose version was never set gives 0.
int UserVersion(const std::string& path) {
    sqlite3* db = nullptr;
    int version = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK)
        sqlite3_exec(
            db, "PRAGMA user_version",
            [](void* p, int, char** v, char**) {
                *static_cast<int*>(p) = std::atoi(v[0]);
                // Any other value would make sqlite3_exec stop and report an abort.
                return 0;
            },
            &version, nullptr);
    sqlite3_close(db);
    return version;
}

/* The kept file of each older version (tests/programs/data/README says what
 * they hold: the same records in each). Opening a version-1 file, made
 * before the counter row was authoritative, sets each store's counter to
 * the highest number it holds or has handed out, in one go; a version-2
 * file keeps its counters. Either way no record is touched, the numbers go
 * on from the last one handed out, and a second opening changes nothing. */
TEST_F(SqliteProgramsTest, EachOlderFileCountsOnFromTheLastNumberHandedOut) {
    struct Case {
        int program;
        const char* surname;
        const char* accountNo;
    };
    // clang-format off
    const Case cases[] = {
        {0, "NEWONE", "00007"},  // ZURURAVI: counter 6 above its highest record, 5
        {1, "NEWONE", "00004"},  // VELMAIX: its samples only (version 1: no counter row)
        {2, "NEWONE", "00005"},  // VELM400: counter 4, sample 00001 deleted
        {11, "NEWONE", "00004"}, // VELMNDB: its samples only
        {0, "NEWTWO", "00008"},
    };
    // clang-format on
    for (const olderfiles::OlderFile& file : olderfiles::kOlderFiles) {
        SCOPED_TRACE("version " + std::to_string(file.version));
        store.reset();
        ASSERT_TRUE(olderfiles::Copy(file, path)) << file.path;
        ASSERT_EQ(UserVersion(path), file.version);
        Open();
        EXPECT_EQ(UserVersion(path), olderfiles::kCurrentVersion);
        for (const Case& c : cases) {
            _COMMAREA a = Create(c.surname, c.program);
            EXPECT_EQ(a.chReturnValue, '0') << c.program << ": " << Response(a);
            EXPECT_EQ(AccountNo(a), c.accountNo) << programs::ProgramName(c.program);
        }
        EXPECT_EQ(AccountNo(Run('2', {.surname = "ALPHA"})), "00004");
        EXPECT_EQ(AccountNo(Run('2', {.surname = "DELTA"}, 2)), "00004");
        EXPECT_EQ(Run('2', {.surname = "SMITH"}, 2).chReturnValue, '1')
            << "a deleted record stays deleted";
        store.reset();
        Open();
        EXPECT_EQ(AccountNo(Create("NEWTHREE", 1)), "00005") << "opened again, the counters go on";
    }
}

/* A request id the store of an older version remembered (records-v5.db:
 * BETA's update under sixteen bytes 0x42) is still answered with its reply
 * after the upgrade, and changes nothing. */
TEST_F(SqliteProgramsTest, ARequestIdRememberedBeforeAnUpgradeIsAnsweredWithItsReply) {
    store.reset();
    ASSERT_TRUE(olderfiles::Copy(olderfiles::kOlderFiles[4], path));
    ASSERT_EQ(UserVersion(path), 5);
    Open();
    EXPECT_EQ(UserVersion(path), olderfiles::kCurrentVersion);
    _COMMAREA a = Request('3', {.surname = "BETA",
                                .accountNo = "00005",
                                .firstName = "Other",
                                .address = {"9 Other Rd", "", ""},
                                .balance = 99});
    programs::Sending sending{std::string(16, '\x42')};
    programs::Serve(*store, kSmithStore, a, kTester, {}, &sending);
    EXPECT_EQ(Response(a), "Customer record updated");
    EXPECT_EQ(CommQueryBalance(&a), 55) << "the reply remembered";
    EXPECT_EQ(Text(a.szFirstName, sizeof a.szFirstName), "Bea");
    _COMMAREA r = Run('2', {.surname = "BETA"});
    EXPECT_EQ(CommQueryBalance(&r), 55) << "nothing changed";
    sending.requestId = std::string(16, '\x43');
    a = Request('3', {.surname = "BETA", .accountNo = "00005", .firstName = "New", .balance = 77});
    programs::Serve(*store, kSmithStore, a, kTester, {}, &sending);
    EXPECT_EQ(CommQueryBalance(&static_cast<const _COMMAREA&>(Run('2', {.surname = "BETA"}))), 77)
        << "another id is another request";
}

/* A server that requires the schema refuses a file without one, and
 * upgrades an older one as every opening does. */
TEST_F(SqliteProgramsTest, ARequiredSchemaIsUpgradedFromEachOlderVersion) {
    for (const olderfiles::OlderFile& file : olderfiles::kOlderFiles) {
        SCOPED_TRACE("version " + std::to_string(file.version));
        store.reset();
        ASSERT_TRUE(olderfiles::Copy(file, path)) << file.path;
        std::string error;
        auto required = stores::OpenSqliteStore(path, 200, error, stores::SchemaSetup::Require);
        ASSERT_TRUE(required) << error;
        EXPECT_EQ(UserVersion(path), olderfiles::kCurrentVersion);
        _COMMAREA a =
            Request('1', {.surname = "NEWONE", .firstName = "Ann", .address = {"1 Rd", "", ""}});
        programs::Serve(*required, 1, a, kTester);
        EXPECT_EQ(AccountNo(a), "00004") << Response(a);
    }
}

TEST(ProgramNames, TheTwelveNamesAndNothingElse) {
    // The order counts as well as the spelling, because programs are addressed by their index in
    // this list.
    const char* names[] = {"ZURURAVI", "VELMAIX", "VELM400", "VELMESA", "VELMHPU", "VELMNT",
                           "VUDODER",  "VELM6DB", "VELM4DB", "VELMEDB", "VELMHDB", "VELMNDB"};
    for (int i = 0; i < 12; ++i) {
        // FindProgram is given an 8-byte field filled with zeros. ZURURAVI takes up all 8 bytes
        // and so has no terminator, which is why the name is copied by its length.
        char ach[8] = {};
        std::memcpy(ach, names[i], std::strlen(names[i]));
        EXPECT_EQ(programs::FindProgram(ach), i) << names[i];
        EXPECT_STREQ(programs::ProgramName(i), names[i]);
    }
    struct Case {
        // Bytes not listed in an initializer are zero, which gives the filling a short name has.
        // The near misses are an empty name, a bare prefix, lower case, one letter too many, and a
        // full-length name with a wrong last letter.
        const char bytes[8];
    };
    for (const Case& c :
         {Case{{}}, Case{{'V', 'E', 'L', 'M'}}, Case{{'v', 'e', 'l', 'm', 'n', 't'}},
          Case{{'V', 'E', 'L', 'M', 'N', 'T', 'X'}},
          Case{{'Z', 'U', 'R', 'U', 'R', 'A', 'V', 'X'}}})
        EXPECT_EQ(programs::FindProgram(c.bytes), -1) << std::string(c.bytes, 8);
    EXPECT_EQ(programs::ProgramName(-1), nullptr);
    EXPECT_EQ(programs::ProgramName(12), nullptr);
}

// A change that its bounds stop at the commit is rolled back and says so;
// a read changes nothing and is not stopped.
TEST_P(ProgramsTest, ChangeStoppedAtItsCommitLeavesTheDatabaseAsItWas) {
    programs::Bounds late;
    int asked = 0;
    // The comma expression counts the question and then answers no, so the change is done up to
    // its commit and stopped there.
    late.mayCommit = [&] { return ++asked, false; };
    struct Case {
        const char* what;
        char code;
        Fields f;
    };
    // clang-format off
    const Case cases[] = {
        {"create", '1', {.surname = "LATE", .firstName = "Lee", .address = {"1 Late Rd", "", ""}}},
        {"update", '3', {.surname = "SMITH", .accountNo = "00001", .firstName = "John",
                         .address = {"1 High St", "", ""}, .balance = 777}},
        {"delete", '4', {.surname = "JONES", .accountNo = "00002"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        _COMMAREA a = Request(c.code, c.f);
        asked = 0;
        programs::Serve(*store, kSmithStore, a, kTester, late);
        // Exactly once: zero would mean the change was refused before its commit, and the response
        // below would not be about the bounds.
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_EQ(a.chReturnValue, '1') << c.what;
        EXPECT_EQ(Response(a), "The request ran out of time; nothing was changed") << c.what;
    }
    EXPECT_EQ(Run('2', {.surname = "LATE"}).chReturnValue, '1') << "not created";
    // The cast binds the returned temporary to a const reference so that its address can be taken;
    // it lives until the end of the full expression, long enough for the query. 100 is the
    // sample's balance, against the 777 of the stopped update.
    EXPECT_EQ(CommQueryBalance(&static_cast<const _COMMAREA&>(Run('2', {.surname = "SMITH"}))), 100)
        << "not updated";
    EXPECT_EQ(Run('2', {.surname = "JONES"}).chReturnValue, '0') << "not deleted";

    _COMMAREA r = Request('2', {.surname = "BROWN"});
    // Uses the same refusing bounds as the changes, so a read that asked for leave to commit would
    // fail here.
    programs::Serve(*store, kSmithStore, r, kTester, late);
    EXPECT_EQ(r.chReturnValue, '0') << Response(r);
}

// A user ID is looked up by its exact bytes on every store: one with a zero
// byte inside (which the record server refuses before any lookup) is no
// user, never the user its first bytes name, and a Latin-1 one is found.
TEST_P(ProgramsTest, AUserIdIsLookedUpByItsExactBytes) {
    std::string error;
    auto users = backend->Users(error);
    ASSERT_TRUE(users) << error;
    ASSERT_EQ(users->Add("OPER2", "oper2-hash"), programs::UserResult::Ok);
    ASSERT_EQ(users->Add("J\xD6RG", "jorg-hash"), programs::UserResult::Ok);
    struct Case {
        std::string userid;
        const char* hash;  // null: no such user
    };
    const Case cases[] = {
        {"OPER2", "oper2-hash"},
        {"J\xD6RG", "jorg-hash"},
        {std::string("OPER2\0AA", 8), nullptr},
        {std::string("OPER2\0", 6), nullptr},
        {"OPER", nullptr},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (char ch : c.userid) shown += ch ? std::string(1, ch) : "\\0";
        std::string hash;
        programs::UserResult found = users->Hash(c.userid, hash);
        EXPECT_EQ(found, c.hash ? programs::UserResult::Ok : programs::UserResult::NotFound)
            << shown;
        if (c.hash) {
            EXPECT_EQ(hash, c.hash) << shown;
        }
        // The lookup inside a request's own transaction, for a read and a change.
        for (char code : {'2', '3'}) {
            std::string seen = "(not asked)";
            programs::Admission look{c.userid, [&](const std::string* stored) {
                                         seen = stored ? *stored : "(none)";
                                         return false;
                                     }};
            programs::Bounds bounds;
            bounds.admission = &look;
            _COMMAREA a = Request(code, {.surname = "SMITH", .accountNo = "00001"});
            programs::Serve(*store, kSmithStore, a, kTester, bounds);
            EXPECT_EQ(seen, c.hash ? c.hash : "(none)") << shown << " request " << code;
        }
    }
}

/* Changes of one process take turns before they ask SQLite for its lock: a
 * change behind another waits only until its bounds say, is answered busy
 * and changes nothing, while readers pass; the change ahead commits. */
TEST_F(SqliteProgramsTest, AChangeWaitingForAnotherOfItsProcessWaitsOnlyUntilItsBounds) {
    std::string error;
    store = stores::OpenSqliteStore(path, 60000, error);
    ASSERT_TRUE(store) << error;
    std::promise<void> atCommit, release;
    programs::Bounds holding;
    holding.mayCommit = [&] {
        atCommit.set_value();
        release.get_future().wait();
        return true;
    };
    _COMMAREA first =
        Request('1', {.surname = "FIRST", .firstName = "Fay", .address = {"1 Rd", "", ""}});
    std::thread ahead([&] { programs::Serve(*store, kSmithStore, first, kTester, holding); });
    atCommit.get_future().wait();

    programs::Bounds soon;
    soon.lockUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    _COMMAREA behind = Request('3', {.surname = "SMITH",
                                     .accountNo = "00001",
                                     .firstName = "John",
                                     .address = {"1 High St", "", ""},
                                     .balance = 555});
    testing::internal::CaptureStderr();
    programs::Serve(*store, kSmithStore, behind, kTester, soon);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Response(behind), "The record database is busy; try again later");
    EXPECT_NE(err.find("record database failure: database is locked"), std::string::npos) << err;
    EXPECT_EQ(Run('2', {.surname = "JONES"}).chReturnValue, '0') << "readers are not held up";

    release.set_value();
    ahead.join();
    EXPECT_EQ(first.chReturnValue, '0') << Response(first);
    EXPECT_EQ(CommQueryBalance(&static_cast<const _COMMAREA&>(Run('2', {.surname = "SMITH"}))), 100)
        << "the change answered busy changed nothing";
}

TEST_F(SqliteProgramsTest, LockIsWaitedForOnlyUntilTheMomentItsBoundsSet) {
    std::string error;
    store = stores::OpenSqliteStore(path, 60000, error);
    ASSERT_TRUE(store) << error;
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    programs::Bounds soon;
    soon.lockUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    auto start = std::chrono::steady_clock::now();
    _COMMAREA a =
        Request('1', {.surname = "SOON", .firstName = "Sue", .address = {"2 Rd", "", ""}});
    testing::internal::CaptureStderr();
    programs::Serve(*store, kSmithStore, a, kTester, soon);
    std::string err = testing::internal::GetCapturedStderr();
    auto waited = std::chrono::steady_clock::now() - start;
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_EQ(Response(a), "The record database is busy; try again later");
    EXPECT_LT(waited, std::chrono::seconds(30)) << "not the store's own minute";
    EXPECT_NE(err.find("record database failure: database is locked"), std::string::npos) << err;
}

// Store failures: the operator's text in the reply, SQLite's (and the
// system's) reason on standard error, no record content in either.
TEST_F(SqliteProgramsTest, FullDiskIsSaidAndItsReasonLogged) {
    store.reset();  // the last connection closes: the journal is written back and removed
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // a pipe, which no file size limit applies to
    int status = InChild([&] {
        dup2(fds[1], 2);
        std::string error;
        auto own = stores::OpenSqliteStore(path, 2000, error);
        if (!own) return 2;
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1, 1};  // no file of this process may grow past its first byte
        setrlimit(RLIMIT_FSIZE, &limit);
        _COMMAREA a = Request(
            '1',
            {.surname = "ROOMLESS", .firstName = "Secretive", .address = {"9 Hidden Way", "", ""}});
        programs::Serve(*own, kSmithStore, a, kTester);
        return Response(a) == "The record database is full" ? 0 : 1;
    });
    close(fds[1]);
    std::string err(65536, '\0');
    ssize_t n = read(fds[0], err.data(), err.size());
    err.resize(n > 0 ? static_cast<size_t>(n) : 0);
    close(fds[0]);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("pelmic: record database failure: disk I/O error"), std::string::npos)
        << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(err.find("ROOMLESS"), std::string::npos) << "no record content: " << err;
    EXPECT_EQ(err.find("Hidden"), std::string::npos) << err;
    Open();
    EXPECT_EQ(Run('2', {.surname = "ROOMLESS"}).chReturnValue, '1') << "nothing half-written";
}

// With every descriptor of the process taken but one, a new connection
// opens the file and then cannot open its journal: its first statement is
// never prepared. The check says so, and says Ok again once there is room.
TEST_F(SqliteProgramsTest, AStatementThatCannotBePreparedIsAFailureNotACrash) {
    store.reset();
    int status = InChild([&] {
        std::string error;
        auto own = stores::OpenSqliteStore(path, 2000, error);
        if (!own) return 2;
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 256;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
        std::vector<int> taken;
        for (int fd; (fd = dup(quiet)) >= 0;) taken.push_back(fd);
        close(taken.back());
        taken.pop_back();
        if (own->Check() != programs::StoreResult::Failed) return 1;
        for (int fd : taken) close(fd);
        return own->Check() == programs::StoreResult::Ok ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "100: the child died";
}

TEST_F(SqliteProgramsTest, CorruptedPageIsRefusedAndItsReasonLogged) {
    // Closed first, so that no connection holds good copies of the pages in memory or writes them
    // back over the damage.
    store.reset();
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::string garbage(1 << 16, '\xA5');
    // The 65536 bytes of garbage cover 16 pages of 4096 bytes. The first page stays whole so that
    // the store still opens and the damage is met by the requests themselves.
    std::fseek(f, 4096, SEEK_SET);  // every page after the first, which holds the schema
    std::fwrite(garbage.data(), 1, garbage.size(), f);
    std::fclose(f);
    Open();
    testing::internal::CaptureStderr();
    // A read and a change are both tried, since both must report the damage and not answer as if
    // the record were merely absent.
    _COMMAREA r = Run('2', {.surname = "SMITH"});
    _COMMAREA c = Create("AFTERCORRUPT");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Response(r), "The record database could not be used");
    EXPECT_EQ(Response(c), "The record database could not be used");
    EXPECT_NE(err.find("pelmic: record database failure: database disk image is malformed"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("SMITH"), std::string::npos) << err;
}

}  // namespace
