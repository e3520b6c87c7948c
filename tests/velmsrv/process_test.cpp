// What a real velmsrv process does under the limits and signals an operator
// or an attacker can put it under: a crash leaves no core, a file-size
// limit is a full database rather than the end of the server.
#include "tests/support/rawcall.h"
#include "tests/support/sqlitequery.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using testarea::Response;
using testsrv::Call;
using testsrv::Server;

bool FolderHoldsACore(const std::string& dir) {
    DIR* folder = opendir(dir.c_str());
    bool found = false;
    while (dirent* entry = folder ? readdir(folder) : nullptr)
        if (std::string(entry->d_name).starts_with("core")) found = true;
    if (folder) closedir(folder);
    return found;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string answer = testsql::QueryText(db, "PRAGMA integrity_check");
    sqlite3_close(db);
    return answer;
}

// The calls' passwords are in the server's memory: a crash, even one the
// operator allowed cores for, writes none of it.
TEST(VelmsrvProcess, ACrashWritesNoCoreEvenWhereCoresAreAllowed) {
    Server server;
    server.limits = {{RLIMIT_CORE, RLIM_INFINITY, RLIM_INFINITY}};
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_EQ(Call(server, '2', {.surname = "SMITH"}).chReturnValue, '0') << server.Log();
    server.Signal(SIGSEGV);
    EXPECT_EQ(server.Wait(), 128 + SIGSEGV);
    EXPECT_FALSE(server.dumpedCore);
    EXPECT_FALSE(FolderHoldsACore(server.dir));
}

// Under a file-size limit the server keeps running and each change that
// would grow the files past it is refused as a full database; what was
// committed stays sound.
TEST(VelmsrvProcess, AFileSizeLimitIsAFullDatabaseAndTheServerKeepsServing) {
    Server server;
    constexpr unsigned long kLimit = 2 << 20;  // room for the samples Start adds, and some more
    server.limits = {{RLIMIT_FSIZE, kLimit, kLimit}};
    ASSERT_TRUE(server.Start()) << server.Log();
    std::string full;
    int created = 0;
    for (int i = 0; i < 200 && full.empty(); ++i) {
        std::string surname = "FILL" + std::to_string(i);
        _COMMAREA c = Call(server, '1', {.surname = surname.c_str(), .firstName = "Fay"});
        if (c.chReturnValue == '0')
            ++created;
        else
            full = Response(c);
    }
    EXPECT_EQ(full, "The record database is full") << server.Log();
    EXPECT_GT(created, 0) << "the files had room for some changes";
    int status = 0;
    ASSERT_EQ(waitpid(server.pid(), &status, WNOHANG), 0) << "the server ended: " << status;
    EXPECT_EQ(Call(server, '2', {.surname = "SMITH"}).chReturnValue, '0') << server.Log();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    EXPECT_EQ(IntegrityCheck(server.storePath), "ok");
}

}  // namespace
