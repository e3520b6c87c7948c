// A host name with several addresses, as a site names its record servers on
// one database: the library tries them address after address, and carries
// on with another server when the one it used is gone. The name is made up
// here: this program's own getaddrinfo answers it (gRPC's native resolver
// asks the C library, and the program's definition comes first), so the
// test needs no change to the machine's hosts file and stays on loopback.
#include "qorvelm/qorvelm.h"
#include "tests/support/area.h"
#include "tests/support/libclient.h"
#include "tests/support/testenv.h"
#include "tests/support/velmsrvproc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <string>

namespace {

constexpr const char* kPairName = "records.pelmic.test";
// The order the name resolves in: the second loopback address first.
constexpr const char* kAddresses[] = {"127.0.0.2", "127.0.0.1"};

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo RealGetAddrInfo() {
    static auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

// The addresses of kPairName as one list, each looked up as a number; the
// C library's freeaddrinfo frees it node by node.
int PairAddresses(const char* service, const addrinfo* hints, addrinfo** result) {
    addrinfo numeric{};
    if (hints) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    numeric.ai_family = AF_INET;
    addrinfo* head = nullptr;
    addrinfo** tail = &head;
    for (const char* address : kAddresses) {
        addrinfo* found = nullptr;
        int rc = RealGetAddrInfo()(address, service, &numeric, &found);
        if (rc != 0) {
            if (head) freeaddrinfo(head);
            return rc;
        }
        *tail = found;
        while (*tail) tail = &(*tail)->ai_next;
    }
    *result = head;
    return 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (node && std::strcmp(node, kPairName) == 0) return PairAddresses(service, hints, result);
    return RealGetAddrInfo()(node, service, hints, result);
}

namespace {

using testarea::Request;
using testarea::Response;
using testsrv::Server;

class FailoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::UseFreshHome();
        // Before gRPC starts: it reads the resolver's name once.
        setenv("GRPC_DNS_RESOLVER", "native", 1);
        // The made-up name is not known as loopback, though both its
        // addresses are.
        setenv("PELMIC_ALLOW_PLAINTEXT", "yes", 1);
        testlib::Forget();
    }
    void TearDown() override { testlib::DestroyWindows(); }

    static uint16_t Call(const _COMMAREA& area, _COMMAREA& reply) {
        return testlib::Call("ZURURAVI", area, reply, 20000);
    }
};

TEST_F(FailoverTest, EachAddressIsTriedAndAnotherServerOnTheDatabaseTakesOver) {
    // first listens on the name's second address; nothing on its first.
    Server first;
    ASSERT_TRUE(first.Start()) << first.Log();
    setenv("PELMIC_SERVER",
           ("grpc://" + std::string(kPairName) + ":" + std::to_string(first.port)).c_str(), 1);

    _COMMAREA reply{};
    ASSERT_EQ(Call(Request('1', {.surname = "FAILOVER", .firstName = "Ann"}), reply), QOR_OK);
    EXPECT_EQ(Response(reply), "Customer record created")
        << "the first address refused the connection; the second one served";

    // second shares first's store, on the address the name gives first.
    Server second(Server::Wire::Plain, "localhost", first.StoreUrl());
    ASSERT_TRUE(second.Start(first.port, {"--listen", "127.0.0.2:" + std::to_string(first.port)}))
        << second.Log();
    first.Signal(SIGKILL);
    first.Wait();

    // A request may still go out on the connection to the killed server
    // before the library sees it closed: that one's reply is lost, as the
    // operator is told. The one after it finds the other server.
    uint16_t rc = Call(Request('2', {.surname = "FAILOVER"}), reply);
    if (rc == QOR_ERR_OUTCOME_UNKNOWN) rc = Call(Request('2', {.surname = "FAILOVER"}), reply);
    ASSERT_EQ(rc, QOR_OK);
    EXPECT_EQ(Response(reply), "Customer record read")
        << "the other server on the same database answered";
    EXPECT_NE(second.Log().find("serving"), std::string::npos);
}

}  // namespace
