// velmsrv user add|remove|passwd|list and velmsrv store init.
#include "server/commands.h"
#include "server/decode.h"
#include "server/log.h"
#include "server/password.h"
#include "server/storeopen.h"

#include "programs/storeurl.h"

#include <cstdio>

namespace velmsrv {
namespace {

// User IDs go blank-filled into an 8-byte field and are compared without
// trailing blanks: printable characters without blanks, 1 to 8 of them.
bool ValidName(const std::string& name, std::string& error) {
    // The name ends up in log lines and in a blank-filled field, so a single byte outside 0x21 to
    // 0x7E rejects it. Bytes from 0x80 up fail whether char is signed or not. An empty name passes
    // the loop and is caught by the length test.
    bool printable = true;
    for (char ch : name) printable = printable && ch > 0x20 && ch < 0x7F;
    if (!name.empty() && name.size() <= kCredentialWidth && printable) return true;
    error =
        "user name '" + Printable(name) + "' must be 1 to 8 printable characters without blanks";
    return false;
}

// Fills hash only when it returns true; otherwise error says why. The clear password does not
// leave this function.
bool NewPassword(const std::string& name, std::string& hash, std::string& error) {
    std::string password;
    if (!ReadPassword("Password for " + name + ": ", password)) {
        error = "no password on standard input";
        return false;
    }
    bool ok = false;
    // Trailing blanks are stripped from the password of a call before it is checked, so a stored
    // password ending in one could not be matched. HashPassword runs only when both tests before
    // it have passed, and ok stays false on the other paths.
    if (password.empty() || password.size() > kCredentialWidth || password.back() == ' ')
        error = "the password must be 1 to 8 characters, without trailing blanks";
    else if (!(ok = HashPassword(password, hash)))
        error = "the password could not be hashed";
    // Reached by accepted and rejected passwords alike, and only after hashing, which still needs
    // the text.
    Wipe(password);
    return ok;
}

int Fail(const std::string& error) {
    Log(error);
    return 1;
}

// Carries out add, remove and passwd on an open user table and returns the exit code. The caller
// has already checked the name.
int Change(programs::Users& users, const Options& o) {
    std::string hash, error;
    programs::UserResult r = programs::UserResult::Failed;
    if (o.command == "user remove") {
        r = users.Remove(o.name);
    } else {
        // Asked before the prompt, so that nobody types a password for a name that is taken.
        // Another process may still add the same name in the meantime, which is why the Exists
        // result of Add is handled below as well.
        if (o.command == "user add" && users.Hash(o.name, hash) == programs::UserResult::Ok)
            return Fail("user " + o.name +
                        " exists already; change its password with 'velmsrv user passwd'");
        if (!NewPassword(o.name, hash, error)) return Fail(error);
        r = o.command == "user add" ? users.Add(o.name, hash) : users.SetHash(o.name, hash);
    }
    switch (r) {
    case programs::UserResult::Ok: break;
    case programs::UserResult::NotFound: return Fail("no user " + o.name);
    case programs::UserResult::Exists: return Fail("user " + o.name + " exists already");
    case programs::UserResult::Failed:
        return Fail("the user table could not be changed: " + users.Error());
    }
    // Only a successful change gets here. Any command other than add and remove counts as a
    // password change, as in the choice between Add and SetHash above.
    const char* done = o.command == "user add"      ? "added"
                       : o.command == "user remove" ? "removed"
                                                    : "given a new password";
    Log("user " + o.name + " " + done);
    return 0;
}

}  // namespace

// Starts the crypto library before any password is hashed, and checks the name before the store is
// opened, so a bad name does not touch the store. Listing takes no name and skips that check.
int RunUser(const Options& o) {
    if (!StartCrypto()) return Fail("libsodium could not be started");
    std::string error;
    if (o.command != "user list" && !ValidName(o.name, error)) return Fail(error);
    OpenedStore store;
    if (!OpenStore(o.store, store, error)) return Fail(error);
    if (o.command != "user list") return Change(*store.users, o);
    std::vector<std::string> names;
    if (store.users->List(names) != programs::UserResult::Ok)
        return Fail("the user table could not be read: " + store.users->Error());
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return 0;
}

int RunStoreInit(const Options& o) {
    std::string error;
    if (!InitStore(o.store, o.grant, error)) return Fail(error);
    Log("store " + programs::StoreName(o.store) + " is ready");
    return 0;
}

}  // namespace velmsrv
