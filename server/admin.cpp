// velmsrv user add|remove|passwd|list and velmsrv store init.
#include "server/cells.h"
#include "server/commands.h"
#include "server/decode.h"
#include "server/log.h"
#include "server/password.h"
#include "server/storeopen.h"

#include "stores/backends.h"

#include <cstdio>

namespace velmsrv {
namespace {

// User IDs go blank-filled into an 8-byte field and are compared without
// trailing blanks: printable characters without blanks, 1 to 8 of them.
bool ValidName(const std::string& name, std::string& error) {
    bool printable = true;
    // A byte above 0x7F fails whether char is signed or not: as a negative value it misses the
    // lower bound, as a positive one the upper. An empty name leaves the flag true, which is why
    // the next test asks for emptiness separately.
    for (char ch : name) printable = printable && ch > 0x20 && ch < 0x7F;
    if (!name.empty() && name.size() <= kCredentialWidth && printable) return true;
    error =
        "user name '" + Printable(name) + "' must be 1 to 8 printable characters without blanks";
    return false;
}

// Asks for a password and turns it into a hash. On false, error holds the reason and the caller
// must not store the hash.
bool NewPassword(const std::string& name, std::string& hash, std::string& error) {
    std::string password;
    if (!ReadNewPassword("Password for " + name + ": ", password, error)) return false;
    bool ok = false;
    // The empty test has to come first, because back() on an empty string is undefined. Both this
    // branch and a failed hash leave ok false.
    if (password.empty() || password.size() > kCredentialWidth || password.back() == ' ' ||
        HoldsControl(password))
        error = "the password must be 1 to 8 characters, without trailing blanks or control "
                "characters";
    else if (!(ok = HashPassword(password, hash)))
        error = "the password could not be hashed";
    // Reached by rejected passwords as well as hashed ones; an early return from the checks above
    // would leave the clear text in memory.
    Wipe(password);
    return ok;
}

int Fail(const std::string& error) {
    Log(error);
    return 1;
}

enum class Change { Add, Remove, Passwd };

// Carries out one change on the user table and returns 0, or 1 after logging why not. A removal
// needs no password, so it skips the prompt.
int ChangeUser(programs::Users& users, const std::string& name, Change change) {
    std::string hash, error;
    programs::UserResult r = programs::UserResult::Failed;
    if (change == Change::Remove) {
        r = users.Remove(name);
    } else {
        // Looked up first so that nobody types a password for a name already taken. Other results
        // go on to Add, which can still answer Exists, for instance if the user was created during
        // the prompt.
        if (change == Change::Add && users.Hash(name, hash) == programs::UserResult::Ok)
            return Fail("user " + name +
                        " exists already; change its password with 'velmsrv user passwd'");
        if (!NewPassword(name, hash, error)) return Fail(error);
        r = change == Change::Add ? users.Add(name, hash) : users.SetHash(name, hash);
    }
    switch (r) {
    case programs::UserResult::Ok: break;
    case programs::UserResult::NotFound: return Fail("no user " + name);
    case programs::UserResult::Exists: return Fail("user " + name + " exists already");
    case programs::UserResult::Failed:
        return Fail("the user table could not be changed: " + users.Error());
    // Neither success nor failure can be claimed here, so the command returns 1 and tells the
    // operator how to find out.
    case programs::UserResult::Unknown:
        return Fail("the change to user " + name +
                    " may have been made: the database did not answer its commit; "
                    "'velmsrv user list' shows whether it was");
    }
    const char* done = change == Change::Add      ? "added"
                       : change == Change::Remove ? "removed"
                                                  : "given a new password";
    Log("user " + name + " " + done);
    return 0;
}

// The name is checked before the store is opened, so a bad one costs no connection and no password
// prompt.
int RunChange(const Options& o, Change change) {
    if (!StartCrypto()) return Fail("libsodium could not be started");
    std::string error;
    if (!ValidName(o.name, error)) return Fail(error);
    OpenedStore store;
    if (!OpenStore(o.store, store, error)) return Fail(error);
    return ChangeUser(*store.users, o.name, change);
}

}  // namespace

int RunUserAdd(const Options& o) { return RunChange(o, Change::Add); }
int RunUserRemove(const Options& o) { return RunChange(o, Change::Remove); }
int RunUserPasswd(const Options& o) { return RunChange(o, Change::Passwd); }

int RunUserList(const Options& o) {
    std::string error;
    OpenedStore store;
    if (!OpenStore(o.store, store, error)) return Fail(error);
    std::vector<std::string> names;
    if (store.users->List(names) != programs::UserResult::Ok)
        return Fail("the user table could not be read: " + store.users->Error());
    // The CSV heading is written even when there are no users; text and JSON then give no output.
    std::string out = o.format == "csv" ? "user\r\n" : "";
    for (const std::string& name : names)
        out += o.format == "csv"    ? CsvCell(name) + "\r\n"
               : o.format == "json" ? "{\"user\":" + JsonString(name) + "}\n"
                                    : name + "\n";
    std::fputs(out.c_str(), stdout);
    // Output is buffered, so a full disk or closed pipe may only show up at the flush.
    if (std::fflush(stdout) != 0) return Fail("the user list could not be written out");
    return 0;
}

int RunStoreInit(const Options& o) {
    std::string error;
    if (!InitStore(o.store, o.grant, error)) return Fail(error);
    Log("store " + stores::StoreName(o.store) + " is ready");
    return 0;
}

}  // namespace velmsrv
