// The desktop keyring lookup against a real Secret Service (gnome-keyring in
// a private session bus), a bus without one, and no bus at all. session.sh
// makes the session; each executable holds the cases of one kind of session.
#include "conf/keyring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using conf::KeyringLookup;
using conf::KeyringProblem;
using conf::KeyringResult;

struct Lookup {
    KeyringResult result;
    std::string password;
    std::string why;
};

Lookup LookUp(const std::string& userid) {
    Lookup l{KeyringResult::NoEntry, "", ""};
    l.result = KeyringLookup(userid, l.password, l.why);
    return l;
}

#if defined(KEYRING_SESSION_KEYRING)

// Stores a password the way the README tells operators to.
void Store(const std::string& userid, const std::string& password) {
    std::string command = "printf '%s' '" + password +
                          "' | secret-tool store --label=pelmic service pelmic userid " + userid;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Locks the login collection through the Secret Service's own Lock method.
void LockLoginCollection() {
    const char* command =
        "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
        "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null";
    ASSERT_EQ(std::system(command), 0);
}

bool LoginCollectionLocked() {
    FILE* p = popen("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                    "/org/freedesktop/secrets/collection/login "
                    "org.freedesktop.DBus.Properties.Get "
                    "string:org.freedesktop.Secret.Collection string:Locked",
                    "r");
    if (!p) return false;
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out.find("boolean true") != std::string::npos;
}

TEST(KeyringWithSecretService, TheStoredPasswordOfTheUserIdIsFound) {
    Store("OPER1", "SECRET1");
    Store("OPER2", "OTHER2");
    Lookup l = LookUp("OPER1");
    EXPECT_EQ(l.result, KeyringResult::Found) << l.why;
    EXPECT_EQ(l.password, "SECRET1");
}

TEST(KeyringWithSecretService, AUserIdWithoutAnEntryIsMissingAndTheProblemSaysHowToStoreIt) {
    Store("OPER1", "SECRET1");
    Lookup l = LookUp("OPER9");
    EXPECT_EQ(l.result, KeyringResult::NoEntry);
    EXPECT_TRUE(l.password.empty());
    std::string problem = KeyringProblem(l.result, "OPER9", l.why);
    EXPECT_NE(problem.find("secret-tool store --label=pelmic service pelmic userid OPER9"),
              std::string::npos)
        << problem;
}

TEST(KeyringWithSecretService, ALockedCollectionIsReportedLockedAndIsNotUnlocked) {
    Store("OPER1", "SECRET1");
    LockLoginCollection();
    ASSERT_TRUE(LoginCollectionLocked());
    Lookup l = LookUp("OPER1");
    EXPECT_EQ(l.result, KeyringResult::Locked) << l.why;
    EXPECT_TRUE(l.password.empty());
    EXPECT_TRUE(LoginCollectionLocked()) << "the lookup unlocked the collection";
    std::string problem = KeyringProblem(l.result, "OPER1", l.why);
    EXPECT_NE(problem.find("is locked"), std::string::npos) << problem;
    EXPECT_EQ(problem.find("SECRET1"), std::string::npos);
}

#elif defined(KEYRING_SESSION_BUS)

TEST(KeyringWithoutSecretService, ABusWithoutASecretServiceIsNoService) {
    Lookup l = LookUp("OPER1");
    EXPECT_EQ(l.result, KeyringResult::NoService);
    EXPECT_FALSE(l.why.empty());
    EXPECT_NE(KeyringProblem(l.result, "OPER1", l.why).find("no desktop keyring"),
              std::string::npos);
}

#elif defined(KEYRING_SESSION_NOBUS)

TEST(KeyringWithoutSessionBus, NoSessionBusIsNoService) {
    Lookup l = LookUp("OPER1");
    EXPECT_EQ(l.result, KeyringResult::NoService);
    EXPECT_FALSE(l.why.empty());
}

// Each problem text is distinct, so the operator can tell the cases apart.
TEST(KeyringProblems, EachResultHasItsOwnText) {
    std::string noService = KeyringProblem(KeyringResult::NoService, "OPER1", "no bus");
    std::string locked = KeyringProblem(KeyringResult::Locked, "OPER1", "");
    std::string noEntry = KeyringProblem(KeyringResult::NoEntry, "OPER1", "");
    EXPECT_NE(noService, locked);
    EXPECT_NE(locked, noEntry);
    EXPECT_NE(noService, noEntry);
    EXPECT_EQ(KeyringProblem(KeyringResult::Found, "OPER1", ""), "");
}

#endif

}  // namespace
