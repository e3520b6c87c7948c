// libFuzzer target: requests decoded as velmsrv decodes them, run by the
// record programs on a real SQLite store (a file in a folder of its own,
// made at the first input and kept for the whole run), and what the store
// holds afterwards checked against the reply:
// - every request gets a verdict, and the store never fails;
// - a refusal or a read changes neither the record of the request's
//   surname nor the audit trail;
// - a create done stores the record as sent under the account number it
//   answered, an update done stores the fields as sent, a delete done
//   removes the record, each with exactly one audit row.
// The store keeps what earlier inputs made, so a finding is replayed on the
// store as the run left it; each check compares only the moments just
// before and after one input. An empty corpus folder is given seeds first:
// a request of each kind on the sample records; and most mutations keep an
// input a request message (its communication area mutated in place, its
// program name, request code, surname, account number or surname length
// changed), so that most inputs reach the store.
#include "programs/names.h"
#include "programs/serve.h"
#include "programs/store.h"
#include "stores/sqlite/sqlite.h"
#include "commarea/commfield.h"
#include "server/decode.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// The store's folder: in memory where there is a tmpfs, so that each
// commit's flush costs nothing.
std::string MakeFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    for (const char* base : {"/dev/shm", tmpdir, "/tmp"}) {
        if (!base) continue;
        std::string pattern = std::string(base) + "/pelmic-storefuzz.XXXXXX";
        if (mkdtemp(pattern.data())) return pattern;
    }
    std::fprintf(stderr, "velmsrv_store_fuzz: no folder for the store\n");
    abort();
}

std::string& Folder() {
    static std::string folder = MakeFolder();
    return folder;
}

// How many inputs reached the store, and how many of those changed it.
int64_t served = 0, changes = 0;

void RemoveFolder() {
    std::fprintf(stderr, "velmsrv_store_fuzz: %lld requests reached the store, %lld changed it\n",
                 static_cast<long long>(served), static_cast<long long>(changes));
    nftw(
        Folder().c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
}

struct Fixture {
    std::unique_ptr<programs::Store> store;
    sqlite3* trail = nullptr;  // a connection of its own, to count the audit rows

    Fixture() {
        std::string path = Folder() + "/records.db", error;
        store = stores::OpenSqliteStore(path, 1000, error);
        if (!store || sqlite3_open_v2(path.c_str(), &trail, SQLITE_OPEN_READONLY, nullptr)) {
            std::fprintf(stderr, "velmsrv_store_fuzz: %s\n", error.c_str());
            abort();
        }
        atexit(RemoveFolder);
    }
};

Fixture& The() {
    static Fixture fixture;
    return fixture;
}

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "velmsrv_store_fuzz: %s\n", what);
    abort();
}

// The last audit row's id (the ids only grow).
int64_t LastAuditRow() {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(The().trail, "SELECT coalesce(max(id), 0) FROM audit", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) != SQLITE_ROW) Finding("the audit trail cannot be read");
    int64_t id = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return id;
}

std::string StripTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A field's text up to its first zero byte, without trailing blanks.
std::string Text(const char* pch, size_t cb) {
    size_t n = 0;
    while (n < cb && pch[n]) ++n;
    return StripTrailingBlanks(std::string(pch, n));
}

// The record fields as a request carries them.
programs::Customer Sent(const _COMMAREA& area) {
    programs::Customer c;
    c.firstName = Text(area.szFirstName, sizeof area.szFirstName);
    for (int i = 0; i < ADDRESS_LINES; ++i)
        c.address[i] = StripTrailingBlanks(
            std::string(area.szAddress + i * ADDRESS_LINE_WIDTH, ADDRESS_LINE_WIDTH));
    c.balance = CommQueryBalance(&area);
    return c;
}

bool SameFields(const programs::Customer& a, const programs::Customer& b) {
    return a.firstName == b.firstName && a.address[0] == b.address[0] &&
           a.address[1] == b.address[1] && a.address[2] == b.address[2] && a.balance == b.balance;
}

bool Same(const programs::Customer& a, const programs::Customer& b) {
    return a.accountNo == b.accountNo && a.surname == b.surname && SameFields(a, b);
}

// The record of surname in the program's store, as it is now.
struct Snapshot {
    bool found = false;
    programs::Customer record;
};

Snapshot Look(const std::string& store, const std::string& surname) {
    Snapshot s;
    if (surname.empty()) return s;
    programs::StoreResult r = The().store->Read(store, surname, s.record, {});
    if (r != programs::StoreResult::Ok && r != programs::StoreResult::NotFound)
        Finding("a read failed");
    s.found = r == programs::StoreResult::Ok;
    return s;
}

bool Unchanged(const Snapshot& before, const Snapshot& after) {
    return before.found == after.found && (!before.found || Same(before.record, after.record));
}

void CheckDone(char code, const _COMMAREA& sent, const _COMMAREA& reply, const Snapshot& before,
               const Snapshot& after) {
    switch (code) {
    case COMM_REQ_CREATE:
        if (before.found) Finding("a create was done for a surname already there");
        if (!after.found || !SameFields(after.record, Sent(sent)))
            Finding("a create done did not store what was sent");
        if (after.record.accountNo != Text(reply.szAccountNo, sizeof reply.szAccountNo))
            Finding("a create answered another account number than it stored");
        break;
    case COMM_REQ_UPDATE:
        if (!before.found || !after.found || after.record.accountNo != before.record.accountNo ||
            after.record.accountNo != Text(sent.szAccountNo, sizeof sent.szAccountNo))
            Finding("an update done changed another record");
        if (!SameFields(after.record, Sent(sent)))
            Finding("an update done did not store what was sent");
        break;
    case COMM_REQ_DELETE:
        if (!before.found || after.found) Finding("a delete done left the record");
        if (before.record.accountNo != Text(sent.szAccountNo, sizeof sent.szAccountNo))
            Finding("a delete done for another account number");
        break;
    default: Finding("a request of no known code was done");
    }
}

struct Seed {
    const char* program;
    char code;
    const char* surname;
    const char* accountNo;
    const char* firstName;
    int16_t balance;
};

std::string SeedBytes(const Seed& seed) {
    _COMMAREA a;
    std::memset(&a, 0, sizeof a);
    a.chServerState = seed.code;
    a.chReturnValue = COMM_VERDICT_REFUSED;
    CommSetKeySize(&a, static_cast<int16_t>(std::strlen(seed.surname)),
                   CommKeySizeOrder(seed.code));
    CommCopyZeroFilled(a.szSurname, seed.surname);
    CommCopyZeroFilled(a.szAccountNo, seed.accountNo);
    CommCopyZeroFilled(a.szFirstName, seed.firstName);
    CommPlaceAddress(&a, "1 High St", "Winchester", "");
    CommSetBalance(&a, seed.balance);
    velm::v1::CallRequest request;
    request.set_program(seed.program);
    request.set_userid("OPER1   ");
    request.set_password("SECRETPW");
    request.set_commarea(std::string(reinterpret_cast<const char*>(&a), COMMAREA_LENGTH));
    return request.SerializeAsString();
}

bool EmptyFolder(const char* path) {
    DIR* dir = opendir(path);
    if (!dir) return false;
    bool empty = true;
    while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    closedir(dir);
    return empty;
}

void WriteSeeds(const char* folder) {
    const Seed seeds[] = {
        {"ZURURAVI", '1', "TAYLOR", "", "Ann", 42},
        {"ZURURAVI", '2', "SMITH", "", "", 0},
        {"ZURURAVI", '3', "JONES", "00002", "Mary", -7},
        {"ZURURAVI", '4', "BROWN", "00003", "", 0},
        {"VELMAIX", '1', "O'NEIL", "", "Sean", 5},
        {"VELMAIX", '3', "SMITH", "00001", "John", 150},
    };
    int n = 0;
    for (const Seed& seed : seeds)
        std::ofstream(std::string(folder) + "/seed" + std::to_string(++n), std::ios::binary)
            << SeedBytes(seed);
}

// The surname's key size set to the length of its text, as a client sets
// it.
void MatchKeySize(_COMMAREA& a) {
    size_t n = 0;
    while (n < sizeof a.szSurname && a.szSurname[n]) ++n;
    CommSetKeySize(&a, static_cast<int16_t>(n), CommKeySizeOrder(a.chServerState));
}

// One mutation of a request's own fields; false when data is no request.
bool MutateRequest(std::string& bytes, std::minstd_rand& rng) {
    velm::v1::CallRequest request;
    if (!request.ParseFromString(bytes) || request.commarea().size() != COMMAREA_LENGTH)
        return false;
    _COMMAREA a;
    std::memcpy(&a, request.commarea().data(), COMMAREA_LENGTH);
    switch (rng() % 7) {
    case 0: {
        const char* name = programs::ProgramName(static_cast<int>(rng() % 13));
        request.set_program(name ? name : "NOSUCH");
        break;
    }
    case 1: a.chServerState = static_cast<char>('1' + rng() % 5); break;
    case 2: {  // a record that is likely there: a sample's or a seed's
        static const char* const surnames[] = {"SMITH", "JONES", "BROWN", "TAYLOR", "O'NEIL"};
        std::memset(a.szSurname, 0, sizeof a.szSurname);
        CommCopyZeroFilled(a.szSurname, surnames[rng() % 5]);
        std::string accountNo = "0000" + std::to_string(1 + rng() % 6);
        CommCopyZeroFilled(a.szAccountNo, accountNo.c_str());
        break;
    }
    default: {
        auto* p = reinterpret_cast<uint8_t*>(&a);
        size_t n = LLVMFuzzerMutate(p, COMMAREA_LENGTH, COMMAREA_LENGTH);
        std::memset(p + n, 0, COMMAREA_LENGTH - n);
    }
    }
    if (rng() % 2) MatchKeySize(a);
    request.set_commarea(std::string(reinterpret_cast<const char*>(&a), COMMAREA_LENGTH));
    bytes = request.SerializeAsString();
    return true;
}

}  // namespace

// Nine in ten mutations keep a request a request; the rest are libFuzzer's
// own, on the message's bytes.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand rng(seed);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (rng() % 10 == 0 || !MutateRequest(bytes, rng) || bytes.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}

// The first folder named on the command line is the corpus.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-') continue;
        if (EmptyFolder(arg)) WriteSeeds(arg);
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmsrv::DecodedCall call;
    std::string reason;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (velmsrv::DecodeBytes(bytes, call, reason) != velmsrv::DecodeResult::Ok) return 0;
    const char* store = programs::ProgramName(call.programIndex);
    std::string surname = Text(call.area.szSurname, sizeof call.area.szSurname);
    Snapshot before = store ? Look(store, surname) : Snapshot{};
    int64_t rows = LastAuditRow();
    const _COMMAREA sent = call.area;
    if (!programs::Serve(*The().store, call.programIndex, call.area, {call.userid, "fuzz"}))
        Finding("the SQLite store did not know a change's outcome");
    if (store) ++served;
    const _COMMAREA& reply = call.area;
    if (reply.chReturnValue != COMM_VERDICT_DONE && reply.chReturnValue != COMM_VERDICT_REFUSED)
        Finding("a reply without a verdict");
    Snapshot after = store ? Look(store, surname) : Snapshot{};
    int64_t added = LastAuditRow() - rows;
    char code = sent.chServerState;
    bool changed = reply.chReturnValue == COMM_VERDICT_DONE && code != COMM_REQ_READ;
    if (code == COMM_REQ_READ && reply.chReturnValue == COMM_VERDICT_DONE &&
        (!before.found ||
         before.record.accountNo != Text(reply.szAccountNo, sizeof reply.szAccountNo)))
        Finding("a read answered a record the store does not hold");
    if (!changed) {
        if (!Unchanged(before, after)) Finding("a refusal or a read changed the record");
        if (added != 0) Finding("a refusal or a read wrote an audit row");
        return 0;
    }
    if (!store) Finding("a request for no program was done");
    ++changes;
    CheckDone(code, sent, reply, before, after);
    if (added != 1) Finding("a change done did not write exactly one audit row");
    return 0;
}
