// libqorvelm.so as the client loads it: one entry, imported by name.
#include "qorvelm/qorvelm.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace {

TEST(QorvelmLibrary, ExportsQorExternalCallAndNothingElseOfOurs) {
    void* lib = dlopen(QORVELM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    auto call = reinterpret_cast<uint16_t (*)(ZOVAPARMS*)>(dlsym(lib, "QorExternalCall"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call(nullptr), QOR_ERR_NULL_BLOCK);
    for (const char* hidden : {"_ZN4conf4LoadEv", "_ZN7qorvelm7RepliesEv", "_ZN8programs11FindProgramEPKc",
                               "ConfQueryCredentials"})
        EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
    dlclose(lib);
}

}  // namespace
