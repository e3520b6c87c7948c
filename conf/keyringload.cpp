// KeyringLookup: loads the keyring module on first use and asks it. A
// module that cannot be loaded is a keyring that cannot be reached.
#include "conf/keyring.h"
#include "conf/keyringmodule.h"

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace conf {
namespace {

// The module beside the program's libraries: the private library folder
// beside an installed bin folder, lib beside the build tree's bin folder,
// else wherever the loader finds it.
std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> candidates;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleCandidates), &info) && info.dli_fname) {
        std::string self = info.dli_fname;
        size_t slash = self.rfind('/');
        if (slash != std::string::npos) {
            std::string dir = self.substr(0, slash + 1);
            candidates.push_back(dir + "../" PELMIC_PRIVATE_LIBDIR "/" + kKeyringModuleFile);
            candidates.push_back(dir + "../lib/" + kKeyringModuleFile);
        }
    }
    candidates.push_back(kKeyringModuleFile);
    return candidates;
}

PelmicKeyringLookupFn Load(std::string& error) {
    std::string why = "not found";
    for (const std::string& candidate : ModuleCandidates()) {
        if (candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) != 0)
            continue;
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* text = dlerror();
            why = text ? text : candidate + " could not be loaded";
            continue;
        }
        auto fn = reinterpret_cast<PelmicKeyringLookupFn>(dlsym(module, kKeyringModuleSymbol));
        if (fn) return fn;
        why = candidate + " has no " + kKeyringModuleSymbol;
    }
    error =
        std::string("the keyring module ") + kKeyringModuleFile + " could not be loaded: " + why;
    return nullptr;
}

}  // namespace

KeyringResult KeyringLookup(const std::string& userid, Secret& password, std::string& why) {
    static std::once_flag once;
    static PelmicKeyringLookupFn fn = nullptr;
    static std::string loadError;
    std::call_once(once, [] { fn = Load(loadError); });
    password.Clear();
    if (!fn) {
        why = loadError;
        return KeyringResult::NoService;
    }
    return fn(userid, password, why);
}

}  // namespace conf
