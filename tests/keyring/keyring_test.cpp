// The desktop keyring lookup against a real Secret Service (gnome-keyring in
// a private session bus), a bus without one, and no bus at all. session.sh
// makes the session; each executable holds the cases of one kind of session.
#include "conf/credentials.h"
#include "conf/keyring.h"
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <string>

namespace {

using conf::KeyringLookup;
using conf::KeyringProblem;
using conf::KeyringResult;

// The three things KeyringLookup hands back, kept together so a test can check the result, the
// password and the reason after a single call.
struct Lookup {
    KeyringResult result;
    std::string password;
    std::string why;
};

Lookup LookUp(const std::string& userid) {
    // NoEntry only fills the slot until KeyringLookup's own result replaces it on the next lines.
    Lookup l{KeyringResult::NoEntry, "", ""};
    conf::Secret password;
    l.result = KeyringLookup(userid, password, l.why);
    // Copied out of the Secret, which ends with this function, so that the tests can compare it as
    // a plain string.
    l.password = std::string(password.view());
    return l;
}

// The credentials a request block gets with password_from = keyring, and
// what went to standard error meanwhile.
struct Block {
    // Both are the full eight characters of the block, trailing blanks included, so OPER1 is
    // expected as the name and three blanks. They are empty only when the settings file could not
    // be written, and stderrText then says so.
    std::string userid, password, stderrText;
    bool ok;
};

// Writes a settings file for this user ID and reads the credentials back through it.
// XDG_CONFIG_HOME must be set, as a null pointer cannot become a std::string. The build without a
// bus does not call this, hence maybe_unused.
[[maybe_unused]] Block QueryWithKeyring(const std::string& userid) {
    std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelmic";
    // The result is not looked at: after the first call the folder is already there, and a folder
    // that could not be made shows up as a failed fopen.
    mkdir(dir.c_str(), 0700);
    FILE* f = std::fopen((dir + "/pelmic.conf").c_str(), "w");
    if (!f) return {"", "", "cannot write " + dir + "/pelmic.conf", false};
    std::fprintf(f, "userid = %s\npassword_from = keyring\ntimeout = 10\n", userid.c_str());
    std::fclose(f);
    // These arrays have no terminating zero, so the strings below are built with an explicit
    // length of 8.
    char achUserid[8], achPassword[8];
    testing::internal::CaptureStderr();
    bool ok = ConfQueryCredentials(achUserid, achPassword);
    std::string err = testing::internal::GetCapturedStderr();
    return {std::string(achUserid, 8), std::string(achPassword, 8), err, ok};
}

#if defined(KEYRING_SESSION_KEYRING)

// Stores a password the way the README tells operators to.
void Store(const std::string& userid, const std::string& password) {
    // Both values go through the shell: the password stands in single quotes and so must hold
    // none, and the user ID must be one plain word. printf '%s' adds no newline, which would
    // otherwise reach secret-tool as part of the password.
    std::string command = "printf '%s' '" + password +
                          "' | secret-tool store --label=pelmic service pelmic userid " + userid;
    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Locks the login collection through the Secret Service's own Lock method.
void LockLoginCollection() {
    const char* command = "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                          "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null";
    ASSERT_EQ(std::system(command), 0);
}

// A popen or dbus-send that fails yields false, so the checks that expect a locked collection fail
// instead of passing by accident.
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

TEST(KeyringWithSecretService, ARequestBlockGetsTheKeyringPasswordOfItsUserId) {
    Store("OPER1", "SECRET1");
    Block b = QueryWithKeyring("OPER1");
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.userid, "OPER1   ");
    EXPECT_EQ(b.password, "SECRET1 ");
    EXPECT_EQ(b.stderrText, "");
}

// OPER7 must stay out of the other tests: a stored entry would make the first query succeed, and
// an earlier query would already have used up the one showing of the reason.
TEST(KeyringWithSecretService, WithoutAnEntryTheBlockHasNoPasswordAndTheReasonIsShownOnce) {
    Block first = QueryWithKeyring("OPER7");
    Block second = QueryWithKeyring("OPER7");
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.password, "        ");
    EXPECT_NE(first.stderrText.find("holds no password for user ID OPER7"), std::string::npos)
        << first.stderrText;
    EXPECT_EQ(second.stderrText, "");
}

// A password a request block cannot hold, or one the record server refuses
// (a zero byte or a control character), is not sent: the operator learns
// why here rather than from a refused login, and the password is not shown.
TEST(KeyringWithSecretService, APasswordTooLongOrHoldingAControlCharacterIsNotSent) {
    struct Case {
        const char* userid;
        const char* password;
        KeyringResult result;
        const char* says;
    };
    // MUCHTOOLONG has 11 characters against the block's 8. The tab in the second password passes
    // through the quoted shell command unchanged.
    const Case cases[] = {
        {"OPER3", "MUCHTOOLONG", KeyringResult::TooLong, "is longer than 8 characters"},
        {"OPER4", "PA\tSS", KeyringResult::Control, "holds a zero byte or a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userid);
        Store(c.userid, c.password);
        Lookup l = LookUp(c.userid);
        EXPECT_EQ(l.result, c.result);
        EXPECT_TRUE(l.password.empty());
        Block b = QueryWithKeyring(c.userid);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.password, "        ");
        EXPECT_NE(b.stderrText.find(std::string("password for user ID ") + c.userid + " " + c.says),
                  std::string::npos)
            << b.stderrText;
        // The message may name the user ID but must not repeat the password that was rejected.
        EXPECT_EQ(b.stderrText.find(c.password), std::string::npos);
    }
}

// A read of SMITH from a record server with the credentials of the block.
uint16_t ReadThrough(const testsrv::Server& server, const Block& b, _COMMAREA& reply) {
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    // The block's blank padding is cut at the first blank: "SECRET1 " becomes SECRET1, eight
    // blanks become an empty string, and a value filling all eight places has no blank and is
    // taken whole.
    std::string userid = b.userid.substr(0, b.userid.find(' '));
    std::string password = b.password.substr(0, b.password.find(' '));
    return testlib::Call("ZURURAVI", testarea::Request(COMM_REQ_READ, {.surname = "SMITH"}), reply,
                         30000, userid.c_str(), password.c_str());
}

TEST(KeyringWithSecretService, ARecordServerAcceptsThePasswordFromTheKeyring) {
    testsrv::Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Store(testsrv::kUserid, testsrv::kPassword);
    Block b = QueryWithKeyring(testsrv::kUserid);
    ASSERT_TRUE(b.ok) << b.stderrText;
    _COMMAREA reply;
    ASSERT_EQ(ReadThrough(server, b, reply), QOR_OK);
    EXPECT_TRUE(CommReplyDone(&reply));
    testlib::DestroyWindows();
}

// Needs a keyring without an entry for testsrv::kUserid. In one where the test above has stored
// the password, the block would be complete and the first assertion would fail.
TEST(KeyringWithSecretService, WithoutAnEntryARecordServerRefusesTheCredentials) {
    testsrv::Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Block b = QueryWithKeyring(testsrv::kUserid);
    ASSERT_FALSE(b.ok);
    _COMMAREA reply;
    EXPECT_EQ(ReadThrough(server, b, reply), QOR_ERR_CREDENTIALS);
    EXPECT_EQ(server.Log().find(testsrv::kPassword), std::string::npos);
    testlib::DestroyWindows();
}

// With two entries present, a lookup that ignored the user ID could return OTHER2.
TEST(KeyringWithSecretService, TheStoredPasswordOfTheUserIdIsFound) {
    Store("OPER1", "SECRET1");
    Store("OPER2", "OTHER2");
    Lookup l = LookUp("OPER1");
    EXPECT_EQ(l.result, KeyringResult::Found) << l.why;
    EXPECT_EQ(l.password, "SECRET1");
}

TEST(KeyringWithSecretService, AUserIdWithoutAnEntryIsMissingAndTheProblemSaysHowToStoreIt) {
    // An entry for another user keeps the keyring from being empty, so NoEntry here comes from the
    // user ID not matching.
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
    // Stored before locking, so that the entry exists and Locked cannot be mistaken for a missing
    // password.
    Store("OPER1", "SECRET1");
    LockLoginCollection();
    // Confirms that the lock took hold; otherwise the same check after the lookup would prove
    // nothing.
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

// The block is still filled, with eight blanks for the password, when there is no service to ask.
TEST(KeyringWithoutSecretService, TheBlockHasNoPasswordAndTheReasonSaysThereIsNoKeyring) {
    Block b = QueryWithKeyring("OPER1");
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.password, "        ");
    EXPECT_NE(b.stderrText.find("no desktop keyring"), std::string::npos) << b.stderrText;
}

TEST(KeyringWithoutSecretService, ABusWithoutASecretServiceIsNoService) {
    Lookup l = LookUp("OPER1");
    EXPECT_EQ(l.result, KeyringResult::NoService);
    EXPECT_FALSE(l.why.empty());
    EXPECT_NE(KeyringProblem(l.result, "OPER1", l.why).find("no desktop keyring"),
              std::string::npos);
}

#elif defined(KEYRING_SESSION_NOBUS)

// The same result as for a bus without a Secret Service, so callers handle both as one case.
TEST(KeyringWithoutSessionBus, NoSessionBusIsNoService) {
    Lookup l = LookUp("OPER1");
    EXPECT_EQ(l.result, KeyringResult::NoService);
    EXPECT_FALSE(l.why.empty());
}

// Each problem text is distinct, so the operator can tell the cases apart.
TEST(KeyringProblems, EachResultHasItsOwnText) {
    // KeyringProblem only builds text from its arguments here, so no keyring is needed. Found is
    // no problem and gives an empty text.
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
