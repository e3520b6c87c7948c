// libqorvelm.so as the client loads it: one entry, imported by name.
#include "qorvelm/qorvelm.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(QorvelmLibrary, ExportsQorExternalCallAndNothingElseOfOurs) {
    void* lib = dlopen(QORVELM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    auto call = reinterpret_cast<uint16_t (*)(ZOVAPARMS*)>(dlsym(lib, "QorExternalCall"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call(nullptr), QOR_ERR_NULL_BLOCK);
    for (const char* hidden : {"_ZN4conf4LoadEv", "_ZN7qorvelm7RepliesEv",
                               "_ZN8programs11FindProgramEPKc", "ConfQueryCredentials"})
        EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
    dlclose(lib);
}

// The embedded default must not pay for the network: gRPC, protobuf and
// OpenSSL come only with the transport module, loaded on a grpc:// or
// grpcs:// endpoint.
TEST(QorvelmLibrary, LoadsNoNetworkLibraryUntilANetworkEndpointIsUsed) {
    void* lib = dlopen(QORVELM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    for (const char* network : {"libgrpc", "libprotobuf", "libssl", "libcrypto", "libqorvelm-grpc"})
        EXPECT_EQ(text.str().find(network), std::string::npos) << network;
    dlclose(lib);
}

TEST(QorvelmLibrary, TheTransportModuleExportsItsFactoryAlone) {
    void* module = dlopen(QORVELM_NET_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    EXPECT_NE(dlsym(module, "QorvelmNetTransport"), nullptr);
    EXPECT_EQ(dlsym(module, "QorExternalCall"), nullptr);
    dlclose(module);
}

}  // namespace
