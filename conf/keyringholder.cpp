// KeyringPrefetch and KeyringPassword: the lookup runs once, off the window
// thread, and every request after it uses its answer.
#include "conf/keyringholder.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace conf {
namespace {

struct Lookup {
    bool done = false;
    KeyringResult result = KeyringResult::NoService;
    Secret password;
    std::string why;
};

struct Holder {
    std::mutex mutex;
    std::condition_variable answered;
    std::string userid;
    std::shared_ptr<Lookup> lookup;
};

// Never destroyed: a lookup thread may still be waiting for the keyring
// while the process ends.
Holder& TheHolder() {
    static Holder* holder = new Holder;
    return *holder;
}

// The lookup of userid, started when there is none for it yet. Called with
// the holder's mutex held.
std::shared_ptr<Lookup> Start(Holder& h, const std::string& userid) {
    if (h.lookup && h.userid == userid) return h.lookup;
    auto lookup = std::make_shared<Lookup>();
    h.userid = userid;
    h.lookup = lookup;
    std::thread([lookup, userid] {
        Secret password;
        std::string why;
        KeyringResult result = KeyringLookup(userid, password, why);
        Holder& holder = TheHolder();
        std::lock_guard lock(holder.mutex);
        lookup->result = result;
        lookup->password = password;
        lookup->why = why;
        lookup->done = true;
        holder.answered.notify_all();
    }).detach();
    return lookup;
}

}  // namespace

void KeyringPrefetch(const std::string& userid) {
    Holder& h = TheHolder();
    std::lock_guard lock(h.mutex);
    Start(h, userid);
}

KeyringResult KeyringPassword(const std::string& userid, int waitSeconds, Secret& password,
                              std::string& why) {
    Holder& h = TheHolder();
    std::unique_lock lock(h.mutex);
    std::shared_ptr<Lookup> lookup = Start(h, userid);
    if (!h.answered.wait_for(lock, std::chrono::seconds(waitSeconds),
                             [&] { return lookup->done; })) {
        why = "it did not answer within " + std::to_string(waitSeconds) + " seconds";
        password.Clear();
        return KeyringResult::NoService;
    }
    why = lookup->why;
    password = lookup->password;
    return lookup->result;
}

}  // namespace conf
