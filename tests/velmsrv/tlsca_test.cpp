// A TLS server whose certificate another CA signed is refused. Its own
// program: under the address sanitizer its leak check at exit is off
// (tests/support/noleakcheck.h).
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/noleakcheck.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using testarea::Request;
using testsrv::Server;

// A TLS server, and the certificates of a CA that did not sign its own.
class TlsCaTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::UseFreshHome();
        unsetenv("PELMIC_TIMEOUT");
        ASSERT_TRUE(testsrv::MakeCertificates(testenv::MakeTempDir(), "localhost", other));
        ASSERT_TRUE(server.Start()) << server.Log();
        setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    }
    void TearDown() override {
        testlib::DestroyWindows();
        unsetenv("PELMIC_TLS_CA");
    }
    static uint16_t ReadSmith() {
        _COMMAREA reply{};
        return testlib::Call("ZURURAVI", Request('2', {.surname = "SMITH"}), reply);
    }
    testsrv::Certificates other;
    Server server{Server::Wire::Tls};
};

TEST_F(TlsCaTest, TlsServerNotSignedByTheTrustedCaIsRefused) {
    setenv("PELMIC_TLS_CA", other.caFile.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadSmith(), QOR_ERR_TRANSPORT);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nothing was applied"), std::string::npos) << err;
    setenv("PELMIC_TLS_CA", server.certs.caFile.c_str(), 1);
    EXPECT_EQ(ReadSmith(), QOR_OK) << "with the CA that signed it, the same server is trusted";
}

std::string Contents(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The library keeps what it read of the CA file between requests; a file
// written over in place, under the same name, is read again at the next
// request, in both directions.
TEST_F(TlsCaTest, ACaFileWrittenOverInPlaceIsTrustedAsItNowIsAtTheNextRequest) {
    std::string ca = testenv::MakeTempDir() + "/ca.pem";
    Write(ca, Contents(server.certs.caFile));
    setenv("PELMIC_TLS_CA", ca.c_str(), 1);
    EXPECT_EQ(ReadSmith(), QOR_OK);
    EXPECT_EQ(ReadSmith(), QOR_OK) << "the kept copy serves";
    Write(ca, Contents(other.caFile));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadSmith(), QOR_ERR_TRANSPORT) << "another CA, so the server is no longer trusted";
    testing::internal::GetCapturedStderr();
    Write(ca, Contents(server.certs.caFile));
    EXPECT_EQ(ReadSmith(), QOR_OK);
}

}  // namespace
