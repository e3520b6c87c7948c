// A TLS server whose certificate another CA signed is refused. Its own
// program: under the address sanitizer, the leak check at the end of this
// process crashes in the sanitizer itself (its tracer walks the main
// thread's dynamic TLS, which it misreads here with glibc 2.36), so it is
// off for this program alone; every other check of the sanitizer stays on.
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

using testarea::Request;
using testsrv::Server;

TEST(TlsCaTest, TlsServerNotSignedByTheTrustedCaIsRefused) {
    testenv::UseFreshHome();
    unsetenv("PELMIC_TIMEOUT");
    testsrv::Certificates other;
    ASSERT_TRUE(testsrv::MakeCertificates(testenv::MakeTempDir(), "localhost", other));
    Server server(Server::Wire::Tls);
    ASSERT_TRUE(server.Start()) << server.Log();
    setenv("PELMIC_SERVER", server.Endpoint().c_str(), 1);
    setenv("PELMIC_TLS_CA", other.caFile.c_str(), 1);
    testing::internal::CaptureStderr();
    _COMMAREA reply{};
    EXPECT_EQ(testlib::Call("ZURURAVI", Request('2', {.surname = "SMITH"}), reply),
              QOR_ERR_TRANSPORT);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nothing was applied"), std::string::npos) << err;
    setenv("PELMIC_TLS_CA", server.certs.caFile.c_str(), 1);
    EXPECT_EQ(testlib::Call("ZURURAVI", Request('2', {.surname = "SMITH"}), reply), QOR_OK)
        << "with the CA that signed it, the same server is trusted";
    testlib::DestroyWindows();
}

}  // namespace
