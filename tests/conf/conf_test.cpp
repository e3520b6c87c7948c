// Settings: environment over pelmic.conf, refusals that never show the
// secret, and the owner-only rule for a file that holds a password.
#include "conf/conf.h"
#include "conf/credentials.h"
#include "conf/secret.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pins down how conf::Load turns the PELMIC_ variables and pelmic.conf into one Settings value,
// and how refused input is reported without leaking credentials. A typical test writes a file
// through WriteConf or sets variables, loads, then checks both the resulting values and the text
// in problems. Environment and home folder belong to the whole process, so SetUp resets them
// before each test, and several table-driven tests call it again for each row. Other tests change
// the file, its folder or the environment between loads to show that reused settings do not go
// stale. The last test leaves the fixture aside and searches the raw bytes of a Secret.
class ConfTest : public ::testing::Test {
protected:
    // Has to stand being run more than once in a test: loops call it by hand to start a row with
    // an empty home and without the variables of the row before.
    void SetUp() override {
        home = testenv::UseFreshHome();
        // A variable left over from the developer's shell or an earlier row would win over the
        // file and hide what the test wrote there.
        for (const char* v : {"PELMIC_SERVER", "PELMIC_TIMEOUT", "PELMIC_USERID", "PELMIC_PASSWORD",
                              "PELMIC_PASSWORD_FROM", "PELMIC_TLS_CA", "PELMIC_ALLOW_PLAINTEXT"})
            unsetenv(v);
    }
    // A failed ASSERT in here leaves only this helper, not the test that called it, so a test can
    // go on without its file; the failure is still recorded.
    void WriteConf(const std::string& text, mode_t mode = 0600) {
        std::string dir = home + "/config/pelmic";
        // The result is not checked because a second WriteConf in the same home finds the folder
        // already there, which is fine.
        mkdir(dir.c_str(), 0700);
        std::string path = dir + "/pelmic.conf";
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        // Written by length, so text with zero bytes in it reaches the file whole; several tests
        // depend on that.
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        // fopen creates a file with a mode cut down by the umask and leaves the mode of an
        // existing file alone, so the wanted bits are set explicitly after writing.
        chmod(path.c_str(), mode);
    }
    std::string home;
};

// A missing file is no problem, and an unset credential counts as acceptable: both Ok flags are
// true while the user ID is empty.
TEST_F(ConfTest, MissingFileGivesTheDefaults) {
    conf::Settings s = conf::Load();
    EXPECT_EQ(s.server, "embedded");
    EXPECT_EQ(s.timeoutSeconds, 30);
    EXPECT_TRUE(s.program.empty());
    EXPECT_EQ(s.userid.view(), "");
    EXPECT_TRUE(s.useridOk);
    EXPECT_TRUE(s.passwordOk);
    EXPECT_EQ(s.problems, "");
}

TEST_F(ConfTest, FileIsReadWithCommentsBlanksAndProgramEndpoints) {
    // The lines vary the layout on purpose: blanks at either end, no blanks around the equals
    // sign, an indented comment, an empty line.
    WriteConf("# pelmic settings\n"
              "\n"
              "  server = grpc://records.example:7070  \n"
              "program.velmaix=grpcs://southampton:7443\n"
              "timeout = 12\n"
              "   # indented comment\n"
              "userid = OPER1\n"
              "password = s3cret\n");
    conf::Settings s = conf::Load();
    EXPECT_EQ(s.server, "grpc://records.example:7070");
    // The file says program.velmaix, but the map is keyed in upper case; at() throws if the entry
    // is missing, which fails the test.
    EXPECT_EQ(s.program.at("VELMAIX"), "grpcs://southampton:7443");
    EXPECT_EQ(s.timeoutSeconds, 12);
    EXPECT_EQ(s.userid.view(), "OPER1");
    EXPECT_EQ(s.password.view(), "s3cret");
    EXPECT_EQ(s.problems, "");
}

TEST_F(ConfTest, NetworkSettingsComeFromTheFileOrTheEnvironment) {
    WriteConf("tls_ca = /etc/pelmic/ca.pem\nallow_plaintext = yes\n");
    conf::Settings s = conf::Load();
    EXPECT_EQ(s.tlsCa, "/etc/pelmic/ca.pem");
    EXPECT_TRUE(s.allowPlaintext);
    EXPECT_EQ(s.problems, "");
    // The file still says yes and ca.pem here, so both results below can come only from the
    // environment; a plain no there overrides yes in the file.
    setenv("PELMIC_TLS_CA", "/tmp/other.pem", 1);
    setenv("PELMIC_ALLOW_PLAINTEXT", "no", 1);
    s = conf::Load();
    EXPECT_EQ(s.tlsCa, "/tmp/other.pem");
    EXPECT_FALSE(s.allowPlaintext);
    // Both variables must go before the next step, or the no from the environment would hide the
    // invalid word in the file.
    unsetenv("PELMIC_TLS_CA");
    unsetenv("PELMIC_ALLOW_PLAINTEXT");
    WriteConf("allow_plaintext = sure\n");
    s = conf::Load();
    EXPECT_FALSE(s.allowPlaintext) << "only yes allows it";
    EXPECT_NE(s.problems.find("allow_plaintext setting ignored"), std::string::npos) << s.problems;
}

TEST_F(ConfTest, EnvironmentWinsOverTheFile) {
    // Each of the four settings has a value in both places, and the two differ, so a value taken
    // from the wrong source shows up at once.
    WriteConf("server = grpc://a:1\ntimeout = 12\nuserid = FILEUSER\npassword = filepw\n");
    setenv("PELMIC_SERVER", "embedded", 1);
    setenv("PELMIC_TIMEOUT", "5", 1);
    setenv("PELMIC_USERID", "ENVUSER", 1);
    setenv("PELMIC_PASSWORD", "envpw", 1);
    conf::Settings s = conf::Load();
    EXPECT_EQ(s.server, "embedded");
    EXPECT_EQ(s.timeoutSeconds, 5);
    EXPECT_EQ(s.userid.view(), "ENVUSER");
    EXPECT_EQ(s.password.view(), "envpw");
}

TEST_F(ConfTest, PasswordFromKeyringIsItsOwnSettingAndAPasswordKeyringStaysAPassword) {
    struct Case {
        const char* file;
        const char* env;
        // The last two rows belong together: wallet in the file is reported when it is the value
        // in force, but draws no complaint once the environment supplies keyring in its place.
        bool fromKeyring;
        const char* password;
        bool problem;
    };
    // clang-format off
    const Case cases[] = {
        {"password_from = keyring\n", nullptr, true, "", false},
        {"", "keyring", true, "", false},
        {"password = keyring\n", nullptr, false, "keyring", false},
        {"password_from = wallet\n", nullptr, false, "", true},
        {"password_from = wallet\n", "keyring", true, "", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // No new home is needed per row: the file is overwritten, with nothing at all in the
        // second row, and the one variable in play is set or unset each time.
        WriteConf(c.file);
        if (c.env)
            setenv("PELMIC_PASSWORD_FROM", c.env, 1);
        else
            unsetenv("PELMIC_PASSWORD_FROM");
        conf::Settings s = conf::Load();
        EXPECT_EQ(s.passwordFromKeyring, c.fromKeyring) << c.file;
        EXPECT_EQ(s.password.view(), c.password) << c.file;
        EXPECT_EQ(s.problems.find("password_from") != std::string::npos, c.problem)
            << c.file << s.problems;
    }
}

TEST_F(ConfTest, CredentialsLongerThanEightAreRefusedWithoutShowingThem) {
    struct Case {
        const char* env;
        bool fromFile;
    };
    for (Case c : {Case{"PELMIC_USERID", false}, Case{"PELMIC_PASSWORD", false},
                   Case{"PELMIC_USERID", true}, Case{"PELMIC_PASSWORD", true}}) {
        // Without a fresh start the first row's PELMIC_USERID would still be set in the third row
        // and win over the file that row means to test.
        SetUp();
        bool isUser = std::string(c.env) == "PELMIC_USERID";
        // Nine characters, one past the limit, so a limit that is off by one is caught.
        const char* secret = "NINECHARS";
        if (c.fromFile)
            WriteConf(std::string(isUser ? "userid" : "password") + " = " + secret + "\n");
        else
            setenv(c.env, secret, 1);
        conf::Settings s = conf::Load();
        // The two credentials are judged apart: a refused user ID leaves passwordOk true, and the
        // other way round.
        EXPECT_EQ(s.useridOk, !isUser) << c.env;
        EXPECT_EQ(s.passwordOk, isUser) << c.env;
        EXPECT_EQ((isUser ? s.userid : s.password).view(), "") << "a refused value is not kept";
        // The expected origin is the bare variable name, or for the file the key and path, such as
        // "userid in" followed by the path. This message carries no line number, unlike the one
        // for control characters.
        std::string source = c.fromFile ? std::string(isUser ? "userid" : "password") + " in " +
                                              conf::ConfigFilePath()
                                        : std::string(c.env);
        EXPECT_NE(s.problems.find(source + " is longer than 8 characters"), std::string::npos)
            << "the refusal names where the value came from: " << s.problems;
        EXPECT_EQ(s.problems.find(secret), std::string::npos) << s.problems;
    }
}

// velmsrv refuses a user ID or password that holds a zero byte or a
// control character; the settings refuse it where it was written, so that
// the operator learns the line to mend instead of a login refused.
TEST_F(ConfTest, CredentialsHoldingAControlCharacterAreRefusedNamingWhereTheyAre) {
    struct Case {
        const char* what;
        const char* env;  // the variable that holds value, or null: the file's line 3
        // A std::string, because one value has a zero byte inside: its explicit length of 5 covers
        // O, P, the zero byte, R and 1, where a plain literal would end after OP. The rows for
        // variables hold no zero byte, since an environment string ends at the first one.
        std::string value;
        bool isUser;
    };
    // clang-format off
    const Case cases[] = {
        {"a zero byte in the file's user ID", nullptr, std::string("OP\0R1", 5), true},
        {"a control byte in the file's password", nullptr, "pa\x01swd", false},
        {"a tab inside the file's password", nullptr, "pa\tswd", false},
        {"DEL in the file's user ID", nullptr, "OPER\x7f", true},
        {"an escape in PELMIC_USERID", "PELMIC_USERID", "OP\x1bR1", true},
        {"a tab inside PELMIC_PASSWORD", "PELMIC_PASSWORD", "pa\tswd", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string key = c.isUser ? "userid" : "password";
        const std::string other = c.isUser ? "password = fine\n" : "userid = OPER1\n";
        if (c.env) {
            WriteConf("# settings\n" + other);
            setenv(c.env, c.value.c_str(), 1);
        } else {
            WriteConf("# settings\n" + other + key + " = " + c.value + "\n");
        }
        conf::Settings s = conf::Load();
        EXPECT_EQ(s.useridOk, !c.isUser) << s.problems;
        EXPECT_EQ(s.passwordOk, c.isUser) << s.problems;
        EXPECT_EQ((c.isUser ? s.userid : s.password).view(), "") << "a refused value is not kept";
        std::string where =
            c.env ? std::string(c.env) : key + " in " + conf::ConfigFilePath() + " line 3";
        EXPECT_NE(s.problems.find(where + " holds a zero byte or a control character"),
                  std::string::npos)
            << s.problems;
        EXPECT_EQ(s.problems.find(c.value), std::string::npos) << "the value is not shown";
        // Exactly eight bytes each with no terminator, which is why the loop below builds its
        // string from a pointer and a length.
        char achUserid[8], achPassword[8];
        // One refused credential is enough to make the query return false, even though the other
        // one is usable.
        EXPECT_FALSE(ConfQueryCredentials(achUserid, achPassword));
        for (char ch : std::string(c.isUser ? achUserid : achPassword, 8))
            EXPECT_EQ(ch, ' ') << "nothing of the refused value goes into a request";
    }
}

TEST_F(ConfTest, EightCharactersAreAccepted) {
    // The longest values allowed, the counterpart of the nine-character refusals above.
    setenv("PELMIC_USERID", "ABCDEFGH", 1);
    setenv("PELMIC_PASSWORD", "12345678", 1);
    conf::Settings s = conf::Load();
    EXPECT_TRUE(s.useridOk && s.passwordOk);
    EXPECT_EQ(s.userid.view(), "ABCDEFGH");
    EXPECT_EQ(s.password.view(), "12345678");
}

TEST_F(ConfTest, PasswordInAFileOthersCanReadIsRefused) {
    // Group and others each count alone: 0640 opens the file to the group only, 0604 to others
    // only, and 0644 to both.
    for (mode_t mode : {0644, 0640, 0604}) {
        SetUp();
        WriteConf("userid = OPER1\npassword = hunter2\n", mode);
        conf::Settings s = conf::Load();
        EXPECT_FALSE(s.passwordOk) << std::oct << mode;
        EXPECT_EQ(s.password.view(), "");
        // Refusing the password does not discard the rest of the file; the user ID from the same
        // file is still used.
        EXPECT_TRUE(s.useridOk) << "the user ID is not a secret";
        EXPECT_EQ(s.userid.view(), "OPER1");
        EXPECT_NE(s.problems.find("can be read by other users"), std::string::npos);
        EXPECT_EQ(s.problems.find("hunter2"), std::string::npos);
    }
}

/* The file is read again whenever it changed since the last load: new text
 * of the same size, a new mode, a new file moved into its place; also once
 * the values of a file that has settled are kept. */
TEST_F(ConfTest, EveryChangeOfTheFileIsSeenByTheNextLoad) {
    WriteConf("timeout = 7\npassword = abc\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the times' coarseness
    // Two loads in a row after the pause: the first can keep what it read from the settled file,
    // so the second also covers the reuse of kept values.
    EXPECT_EQ(conf::Load().timeoutSeconds, 7);
    EXPECT_EQ(conf::Load().password.view(), "abc");
    // Only one digit differs, so the file's size gives no hint of the change, and no pause follows
    // to help the next load notice it.
    WriteConf("timeout = 8\npassword = abc\n");
    EXPECT_EQ(conf::Load().timeoutSeconds, 8) << "same size, new text";
    // Touches the mode and not a byte of the text, yet the password accepted a moment ago must now
    // be refused.
    chmod((home + "/config/pelmic/pelmic.conf").c_str(), 0644);
    conf::Settings readable = conf::Load();
    EXPECT_FALSE(readable.passwordOk) << "a new mode";
    EXPECT_NE(readable.problems.find("can be read by other users"), std::string::npos);
    std::string moved = home + "/config/pelmic/new.conf";
    FILE* f = std::fopen(moved.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("timeout = 9\n", f);
    std::fclose(f);
    // rename puts a different file under the old name in one step, with no write to the file that
    // was loaded before.
    ASSERT_EQ(rename(moved.c_str(), (home + "/config/pelmic/pelmic.conf").c_str()), 0);
    conf::Settings renamed = conf::Load();
    EXPECT_EQ(renamed.timeoutSeconds, 9) << "a new file in its place";
    // The new file holds no password, so the refusal and its message from the previous load must
    // both be gone, not carried over.
    EXPECT_TRUE(renamed.passwordOk);
    EXPECT_EQ(renamed.problems, "");
    unlink((home + "/config/pelmic/pelmic.conf").c_str());
    EXPECT_EQ(conf::Load().timeoutSeconds, 30) << "gone again";
}

// Settled files are reused without a stat while nothing in their folder
// changes; what happens beyond the folder is still seen: the target of a
// link elsewhere, and a folder removed and made again.
TEST_F(ConfTest, ChangesBeyondTheFileItselfAreSeenByTheNextLoad) {
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    // An ASSERT inside a lambda needs it to return void, and a failure leaves the lambda only, not
    // the test.
    auto write = [](const std::string& path, const char* text) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(text, f);
        std::fclose(f);
    };
    // The local string named conf does not get in the way of conf::Load: a name looked up before
    // :: considers only namespaces, types and templates.
    std::string dir = home + "/config/pelmic", conf = dir + "/pelmic.conf";
    std::string elsewhere = home + "/site.conf";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write(elsewhere, "timeout = 11\n");
    // From here on pelmic.conf is a link to a file outside its folder, so writing that file
    // changes nothing in the folder itself.
    ASSERT_EQ(symlink(elsewhere.c_str(), conf.c_str()), 0);
    settle();
    EXPECT_EQ(conf::Load().timeoutSeconds, 11);
    // Repeated so that the settings are already being reused when the link's target is rewritten
    // below.
    EXPECT_EQ(conf::Load().timeoutSeconds, 11);
    write(elsewhere, "timeout = 12\n");
    EXPECT_EQ(conf::Load().timeoutSeconds, 12) << "the link's target changed";

    // unlink removes the link and not its target. Writing without this step would follow the link
    // and change site.conf again instead of making a plain file.
    ASSERT_EQ(unlink(conf.c_str()), 0);
    write(conf, "timeout = 13\n");
    settle();
    EXPECT_EQ(conf::Load().timeoutSeconds, 13);
    EXPECT_EQ(conf::Load().timeoutSeconds, 13);
    // rmdir takes only an empty folder, so the file has to go first.
    ASSERT_EQ(unlink(conf.c_str()), 0);
    ASSERT_EQ(rmdir(dir.c_str()), 0);
    EXPECT_EQ(conf::Load().timeoutSeconds, 30) << "the folder is gone";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write(conf, "timeout = 14\n");
    settle();
    EXPECT_EQ(conf::Load().timeoutSeconds, 14) << "a new folder in its place";
    EXPECT_EQ(conf::Load().timeoutSeconds, 14);
    // Checks that the folder made in the old one's place is itself watched, after two loads have
    // settled on it.
    write(conf, "timeout = 15\n");
    EXPECT_EQ(conf::Load().timeoutSeconds, 15) << "a change in the new folder";
}

// While the folder is quiet a load reuses the settings it made last; any
// change of the environment is still seen at once, a value of the same
// length, a credential, one too long for another, the folder that places
// the file; and a file made where there was none.
TEST_F(ConfTest, EveryChangeOfTheEnvironmentIsSeenByTheNextLoad) {
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    WriteConf("timeout = 7\nuserid = FILEUSER\n");
    settle();
    EXPECT_EQ(conf::Load().timeoutSeconds, 7);
    // The file is left alone from here to the change of folder, so each new result must come from
    // comparing the environment. The timeout goes from 7 to 5 to 6 and back to 7.
    setenv("PELMIC_TIMEOUT", "5", 1);
    EXPECT_EQ(conf::Load().timeoutSeconds, 5);
    setenv("PELMIC_TIMEOUT", "6", 1);
    EXPECT_EQ(conf::Load().timeoutSeconds, 6) << "same length, new value";
    unsetenv("PELMIC_TIMEOUT");
    EXPECT_EQ(conf::Load().timeoutSeconds, 7) << "back to the file's";

    setenv("PELMIC_PASSWORD", "first", 1);
    EXPECT_EQ(conf::Load().password.view(), "first");
    setenv("PELMIC_PASSWORD", "other", 1);
    EXPECT_EQ(conf::Load().password.view(), "other");
    // A refusal must not stick: the nine-character value is turned down, and the valid one set
    // right after it is accepted by the next load.
    setenv("PELMIC_USERID", "NINECHARS", 1);
    EXPECT_FALSE(conf::Load().useridOk);
    setenv("PELMIC_USERID", "ENVUSER", 1);
    conf::Settings s = conf::Load();
    EXPECT_TRUE(s.useridOk);
    EXPECT_EQ(s.userid.view(), "ENVUSER");
    unsetenv("PELMIC_USERID");
    unsetenv("PELMIC_PASSWORD");
    // With both variables gone the user ID falls back to the file's, which shows that the
    // environment's value did not replace the one kept from the file.
    EXPECT_EQ(conf::Load().userid.view(), "FILEUSER");

    std::string other = home + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((other + "/pelmic").c_str(), 0700), 0);
    // Moves the place where the file is looked for, so the settings kept for the old folder no
    // longer apply and the default of 30 returns.
    setenv("XDG_CONFIG_HOME", other.c_str(), 1);
    EXPECT_EQ(conf::Load().timeoutSeconds, 30) << "another folder, no file in it";
    // Waiting and loading once more lets the absence of a file be the settled state; creating the
    // file must then end it without a further pause.
    settle();
    EXPECT_EQ(conf::Load().timeoutSeconds, 30);
    FILE* f = std::fopen((other + "/pelmic/pelmic.conf").c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("timeout = 9\n", f);
    std::fclose(f);
    EXPECT_EQ(conf::Load().timeoutSeconds, 9) << "a file made where there was none";
}

TEST_F(ConfTest, ReadableFileWithoutPasswordIsFine) {
    // The same mode that gets a password refused is accepted here, because the check on readers
    // concerns only a file that holds a password.
    WriteConf("userid = OPER1\ntimeout = 9\n", 0644);
    conf::Settings s = conf::Load();
    EXPECT_TRUE(s.passwordOk);
    EXPECT_EQ(s.timeoutSeconds, 9);
    EXPECT_EQ(s.problems, "");
}

TEST_F(ConfTest, BadLinesAndValuesAreReportedAndSkipped) {
    // The valid line comes last, so reading it proves that the three bad lines before it do not
    // stop the parse.
    WriteConf("timeout = soon\nnonsense line\ncolour = blue\nuserid = OK\n");
    conf::Settings s = conf::Load();
    EXPECT_EQ(s.timeoutSeconds, 30);
    EXPECT_EQ(s.userid.view(), "OK");
    EXPECT_NE(s.problems.find("timeout setting ignored"), std::string::npos) << s.problems;
    EXPECT_NE(s.problems.find("line 2: not a 'key = value' line"), std::string::npos);
    EXPECT_NE(s.problems.find("line 3: unknown setting, ignored"), std::string::npos);
    EXPECT_EQ(s.problems.find("colour"), std::string::npos) << "a line is named by its number";
    // Unlike a credential, a bad timeout is quoted back in the message, together with the place it
    // came from.
    EXPECT_NE(s.problems.find("timeout in " + conf::ConfigFilePath() + " 'soon'"),
              std::string::npos)
        << s.problems;
    // Zero, a negative, trailing text and a negative too large for 32 bits all fall back to the
    // default of 30; none is pulled up to the smallest allowed value.
    for (const char* t : {"0", "-3", "12s", "-99999999999"}) {
        setenv("PELMIC_TIMEOUT", t, 1);
        conf::Settings e = conf::Load();
        EXPECT_EQ(e.timeoutSeconds, 30) << t;
        EXPECT_NE(e.problems.find(std::string("PELMIC_TIMEOUT '") + t + "'"), std::string::npos)
            << e.problems;
    }
    // Longer than the servers remember a request: the longest allowed.
    for (const char* t : {"301", "86401", "99999999999"}) {
        // The values run from one past the limit to one that does not fit in 32 bits. Each must
        // end at 300, not at the default and not at a wrapped number.
        setenv("PELMIC_TIMEOUT", t, 1);
        conf::Settings e = conf::Load();
        EXPECT_EQ(e.timeoutSeconds, 300) << t;
        EXPECT_NE(e.problems.find(std::string("timeout setting capped: PELMIC_TIMEOUT '") + t +
                                  "' is more than 300 seconds; 300 is used"),
                  std::string::npos)
            << e.problems;
    }
    // The limit itself is a valid value.
    setenv("PELMIC_TIMEOUT", "300", 1);
    EXPECT_EQ(conf::Load().timeoutSeconds, 300);
}

// A mistyped key may hold the secret itself, and a zero byte in the file
// must not end a problem line early: lines are named by number, values
// shown with their control bytes escaped.
TEST_F(ConfTest, ProblemsNeverEchoAKeyAndZeroBytesDoNotCutThemShort) {
    // An array and not a pointer, so that sizeof counts the zero bytes inside; the 1 taken off
    // below drops the terminator the compiler adds.
    const char kText[] = "password  SECRETPW = x\ncolour\0hidden = blue\ntimeout = 5\0x\n";
    WriteConf(std::string(kText, sizeof kText - 1));
    conf::Settings s = conf::Load();
    EXPECT_EQ(s.problems.find("SECRETPW"), std::string::npos) << s.problems;
    EXPECT_EQ(s.problems.find("hidden"), std::string::npos) << s.problems;
    EXPECT_NE(s.problems.find("line 1: unknown setting, ignored\n"), std::string::npos)
        << s.problems;
    EXPECT_NE(s.problems.find("line 2: unknown setting, ignored\n"), std::string::npos)
        << s.problems;
    // The doubled backslash stands for one in the output: the zero byte must appear as the four
    // visible characters \x00.
    EXPECT_NE(s.problems.find("'5\\x00x' is not a number of seconds from 1 to 300"),
              std::string::npos)
        << s.problems;
    EXPECT_EQ(s.problems.find('\0'), std::string::npos);
    // The mistyped first line must not pass for a password setting either.
    EXPECT_TRUE(s.password.empty());
    testing::internal::CaptureStderr();
    conf::ReportProblems(s, false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("from 1 to 300\n"), std::string::npos)
        << "the whole line reaches the terminal: " << err;
}

// A mistyped program name would send that branch's records to the default
// server without a word: the line is named, with the name and the programs
// there are, and a line for a real program beside it still counts.
TEST_F(ConfTest, AProgramLineForNoServerProgramIsNamedAndIgnored) {
    WriteConf("program.zururav = grpc://127.0.0.1:7001\n"
              "program.VELMAIX = grpc://127.0.0.1:7002\n"
              "program.VELM4000 = grpc://127.0.0.1:7003\n"
              "program.vudoder = grpc://127.0.0.1:7004\n"
              "program.VELM\x01"
              "DB = grpc://127.0.0.1:7005\n");
    conf::Settings s = conf::Load();
    // Compares the whole map, so it proves both that the two good names are stored in upper case
    // and that none of the three bad ones got in.
    EXPECT_EQ(s.program,
              (std::map<std::string, std::string>{{"VELMAIX", "grpc://127.0.0.1:7002"},
                                                  {"VUDODER", "grpc://127.0.0.1:7004"}}));
    const std::string where = conf::ConfigFilePath() + " line ";
    for (const std::string& problem : {where + "1: program.ZURURAV names no server program",
                                       where + "3: program.VELM4000 names no server program",
                                       where + "5: program.VELM\\x01DB names no server program"})
        EXPECT_NE(s.problems.find(problem + ", ignored (ZURURAVI, VELMAIX, "), std::string::npos)
            << problem << " in:\n"
            << s.problems;
    EXPECT_EQ(s.problems.find("line 2"), std::string::npos) << s.problems;
    EXPECT_EQ(s.problems.find("line 4"), std::string::npos) << s.problems;
    // The list of known programs closes the message, so finding its last names and the line end
    // shows that it was not cut short.
    EXPECT_NE(s.problems.find("VELMHDB, VELMNDB)\n"), std::string::npos) << s.problems;

    testing::internal::CaptureStderr();
    conf::ReportProblems(s, false);
    // The second report uses a fresh load of the same file, so the repeat must be recognised by
    // what it says and not by the Settings object.
    conf::ReportProblems(conf::Load(), false);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("pelmic: " + where + "1: program.ZURURAV names no server program"),
              std::string::npos)
        << err;
    size_t first = err.find("line 3:");
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("line 3:", first + 1), std::string::npos) << "once per process: " << err;
}

TEST_F(ConfTest, PathsFollowTheXdgFolders) {
    EXPECT_EQ(conf::EmbeddedDatabasePath(), home + "/data/pelmic/records.db");
    EXPECT_EQ(conf::ConfigFilePath(), home + "/config/pelmic/pelmic.conf");
    // A relative XDG folder is ignored, and the path falls back to .local/share under HOME; HOME
    // is set here so that the expected path is known.
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(conf::EmbeddedDatabasePath(), home + "/.local/share/pelmic/records.db");
}

TEST_F(ConfTest, CredentialsAreBlankFilledAndRefusedOnesAreBlank) {
    struct Case {
        const char* user;
        const char* pw;
        // Expected result of the query. Unset credentials give true with blanks in both fields,
        // while one that is too long gives false and blanks only its own field.
        bool ok;
        const char* wantUser;
        const char* wantPw;
    };
    // clang-format off
    const Case cases[] = {
        {"OPER1", "pw", true, "OPER1   ", "pw      "},
        {"ABCDEFGH", "12345678", true, "ABCDEFGH", "12345678"},
        {nullptr, nullptr, true, "        ", "        "},
        {"TOOLONGID", "pw", false, "        ", "pw      "},
        {"OPER1", "toolongpw", false, "OPER1   ", "        "},
    };
    // clang-format on
    for (const Case& c : cases) {
        SetUp();
        if (c.user) setenv("PELMIC_USERID", c.user, 1);
        if (c.pw) setenv("PELMIC_PASSWORD", c.pw, 1);
        // Filled with x so that any byte the query leaves untouched shows up in the comparison.
        // The ninth byte is the literal's terminator and serves as a guard against an overrun.
        char achUser[9] = "xxxxxxxx", achPw[9] = "xxxxxxxx";
        EXPECT_EQ(ConfQueryCredentials(achUser, achPw), c.ok);
        EXPECT_EQ(std::string(achUser, 8), c.wantUser);
        EXPECT_EQ(std::string(achPw, 8), c.wantPw);
        EXPECT_EQ(achUser[8], 0) << "nothing is written past 8 bytes";
    }
}

TEST_F(ConfTest, RefusalReasonGoesToStandardErrorOnceWithoutTheSecret) {
    WriteConf("password = hunter2\n", 0644);
    char achUser[8], achPw[8];
    testing::internal::CaptureStderr();
    ConfQueryCredentials(achUser, achPw);
    // Asked twice on purpose: the exact comparison below allows a single copy of the message, and
    // nothing else, on standard error.
    ConfQueryCredentials(achUser, achPw);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "pelmic: password setting refused: " + conf::ConfigFilePath() +
                       " can be read by other users (chmod 600 it)\n");
}

// A Secret's buffer holds no trace of a value once the value is gone: the
// Secret is built in storage the test owns, so the bytes can be looked at
// after each way a value goes, the destructor among them.
TEST(SecretTest, NoWayAValueGoesLeavesItInTheBuffer) {
    struct Case {
        const char* how;
        std::function<void(conf::Secret&)> leave;
        // True when leave has already run the destructor, so that the loop does not run it a
        // second time.
        bool destroyed;
    };
    // Built inside a lambda because Assign changes the object, while the finished Secret is const
    // and serves only as the source of the copy.
    const conf::Secret shorter = [] {
        conf::Secret s;
        s.Assign("AB");
        return s;
    }();
    const Case cases[] = {
        {"destroyed", [](conf::Secret& s) { s.~Secret(); }, true},
        {"cleared", [](conf::Secret& s) { s.Clear(); }, false},
        {"a shorter value assigned", [](conf::Secret& s) { s.Assign("AB"); }, false},
        {"a shorter Secret copied over it", [&](conf::Secret& s) { s = shorter; }, false},
        {"an empty value assigned", [](conf::Secret& s) { s.Assign(""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        alignas(conf::Secret) unsigned char storage[sizeof(conf::Secret)];
        // A known fill that matches no part of the searched text, so a hit can come only from what
        // the Secret wrote.
        std::memset(storage, 0x55, sizeof storage);
        conf::Secret* secret = new (storage) conf::Secret;
        secret->Assign("SECRETPW");
        auto holds = [&](const char* text) {
            // memmem searches raw bytes and goes on past zero bytes, where a string search would
            // stop at the first.
            return memmem(storage, sizeof storage, text, std::strlen(text)) != nullptr;
        };
        // Without this check the test would prove nothing for a Secret that kept its text
        // elsewhere, such as on the heap: the storage would look empty all along.
        ASSERT_TRUE(holds("SECRETPW")) << "the value sits in the Secret itself";
        c.leave(*secret);
        // Only the tail is searched because a shorter value covers the front: AB written over
        // SECRETPW without wiping would leave ABCRETPW, in which ETPW is still found.
        EXPECT_FALSE(holds("ETPW")) << "what is left of the old value";
        // An object made by placement new is not destroyed when its storage goes out of scope, so
        // the destructor is called by hand.
        if (!c.destroyed) secret->~Secret();
        EXPECT_FALSE(holds("ETPW"));
    }
}

}  // namespace
