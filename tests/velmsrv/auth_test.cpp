// The credential check on a real user table: the pause after repeated
// failures holds for one user from one peer only, and a remembered check
// is forgotten when the stored hash changes.
#include "programs/store.h"
#include "programs/users.h"
#include "server/auth.h"
#include "server/password.h"
#include "tests/support/testenv.h"
#include "stores/sqlite/sqlite.h"

#include <gtest/gtest.h>

namespace {

using velmsrv::AuthResult;

class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(velmsrv::StartCrypto());
        std::string path = testenv::MakeTempDir("pelmic-auth") + "/records.db", error;
        ASSERT_TRUE(stores::OpenSqliteStore(path, 1000, error, stores::SchemaSetup::Create))
            << error;
        ASSERT_TRUE(stores::InitSqliteUsers(path, 1000, error)) << error;
        users = stores::OpenSqliteUsers(path, 1000, error);
        ASSERT_TRUE(users) << error;
        for (const char* name : {"ANN", "BOB"}) {
            std::string hash;
            ASSERT_TRUE(velmsrv::HashPassword("right", hash));
            ASSERT_EQ(users->Add(name, hash), programs::UserResult::Ok);
        }
        velmsrv::AuthLimits limits;
        limits.firstPause = std::chrono::seconds(60);
        auth = std::make_unique<velmsrv::Authenticator>(*users, limits);
    }
    AuthResult Check(const char* user, const char* password, const char* peer) {
        std::string reason;
        return auth->Check(user, password, peer, reason);
    }
    std::unique_ptr<programs::Users> users;
    std::unique_ptr<velmsrv::Authenticator> auth;
};

TEST_F(AuthTest, RepeatedFailuresPauseOnlyThatUserFromThatPeer) {
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Check("ANN", "wrong", "127.0.0.2"), AuthResult::Refused) << i;
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Ok) << "four failures do not pause";
    for (int i = 0; i < 5; ++i) Check("ANN", "wrong", "127.0.0.2");
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Paused);
    EXPECT_EQ(Check("ANN", "right", "127.0.0.3"), AuthResult::Ok) << "no lock-out from other peers";
    EXPECT_EQ(Check("BOB", "right", "127.0.0.2"), AuthResult::Ok) << "nor of other users";
    EXPECT_EQ(Check("NOBODY", "right", "127.0.0.2"), AuthResult::Refused);
}

TEST_F(AuthTest, ARememberedCheckIsForgottenWhenTheHashChanges) {
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Ok);
    EXPECT_EQ(Check("ANN", "wrong", "127.0.0.2"), AuthResult::Refused)
        << "the digest of another password differs";
    std::string hash;
    ASSERT_TRUE(velmsrv::HashPassword("newer", hash));
    ASSERT_EQ(users->SetHash("ANN", hash), programs::UserResult::Ok);
    EXPECT_EQ(Check("ANN", "right", "127.0.0.2"), AuthResult::Refused);
    EXPECT_EQ(Check("ANN", "newer", "127.0.0.2"), AuthResult::Ok);
}

}  // namespace
