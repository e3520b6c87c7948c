// grpc:// and grpcs:// endpoints (one server, or a comma-separated list of
// servers on one store): parsed and checked here, before any connection
// exists, then served by the network transport module, which is loaded,
// and each endpoint's channels made, in the background: as the program
// starts for the endpoints its settings name, else at the first request to
// one. Plain grpc:// is refused to anything but a loopback address unless
// allow_plaintext = yes: the password would cross the network in clear.
#include "conf/conf.h"
#include "qorvelm/log.h"
#include "qorvelm/netmodule.h"
#include "qorvelm/qorvelm.h"
#include "qorvelm/replies.h"
#include "qorvelm/workers.h"
#include "wire/loopback.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace qorvelm {
namespace {

bool Fail(uint16_t code, const std::string& reason, uint16_t& result, std::string& error) {
    result = code;
    error = reason;
    return false;
}

bool ValidPort(const std::string& text) {
    int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

// The file as the last read found it: one read per change of the file,
// not one per request (the file is looked at on every request, so that a
// new CA takes effect at the next one).
struct CaFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    std::string pem;

    bool Same(const std::string& p, const struct stat& st) const {
        return p == path && st.st_dev == device && st.st_ino == inode && st.st_size == size &&
               st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
    }
};

// The certificates in path; false when it cannot be read or holds nothing.
bool ReadCa(const std::string& path, std::string& pem) {
    static std::mutex mutex;
    static CaFile* last = new CaFile;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    {
        std::lock_guard lock(mutex);
        if (last->Same(path, st)) {
            pem = last->pem;
            return true;
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || text.str().empty()) return false;
    pem = text.str();
    std::lock_guard lock(mutex);
    *last = CaFile{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, pem};
    return true;
}

// One server of a list, "grpc://host:port" or "grpcs://host:port".
bool ParseServer(const std::string& text, const std::string& whole, const std::string& source,
                 const conf::Settings& settings, NetServer& out, bool& tls, uint16_t& result,
                 std::string& error) {
    std::string where = source + ": '" + whole + "': ";
    tls = text.starts_with("grpcs://");
    if (!tls && !text.starts_with("grpc://"))
        return Fail(QOR_ERR_CONFIG,
                    where + "'" + text + "' is not grpc://host:port or grpcs://host:port", result,
                    error);
    out.text = text;
    out.target = text.substr(tls ? 8 : 7);
    std::string host = wire::HostOf(out.target);
    size_t colon = out.target.rfind(':');
    if (host.empty() || colon == std::string::npos || !ValidPort(out.target.substr(colon + 1)))
        return Fail(QOR_ERR_CONFIG,
                    where + "'" + text + "' is not grpc://host:port or grpcs://host:port", result,
                    error);
    if (!tls && !settings.allowPlaintext && !wire::IsLoopbackHost(host))
        return Fail(QOR_ERR_CONFIG,
                    where + "server " + text +
                        " refused: plain grpc:// to a host that is not this machine would "
                        "send the password in clear; use grpcs:// (or set allow_plaintext = yes)",
                    result, error);
    return true;
}

// A comma-separated list of servers that share one store. Every server of
// it gets the same user ID and password, so a list is all grpcs:// or all
// grpc://: one server in clear among TLS ones would give the password away
// as surely as a list of them.
bool ParseEndpoint(const std::string& text, const std::string& source,
                   const conf::Settings& settings, NetEndpoint& out, uint16_t& result,
                   std::string& error) {
    out.text = text;
    size_t begin = 0;
    for (int place = 1;; ++place) {
        size_t comma = text.find(',', begin);
        std::string item = text.substr(begin, comma == std::string::npos ? comma : comma - begin);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.erase(0, 1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
        if (item.empty())
            return Fail(QOR_ERR_CONFIG,
                        source + ": '" + text + "': server " + std::to_string(place) +
                            " of the list is empty",
                        result, error);
        NetServer server;
        bool tls = false;
        if (!ParseServer(item, text, source, settings, server, tls, result, error)) return false;
        if (place > 1 && tls != out.tls)
            return Fail(QOR_ERR_CONFIG,
                        source + ": '" + text +
                            "': lists grpc:// and grpcs:// servers together; list servers of "
                            "one kind",
                        result, error);
        out.tls = tls;
        out.servers.push_back(std::move(server));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    if (!out.tls || settings.tlsCa.empty()) return true;
    if (!ReadCa(settings.tlsCa, out.caPem))
        return Fail(QOR_ERR_CONFIG, "tls_ca " + settings.tlsCa + " could not be read", result,
                    error);
    return true;
}

// The module beside this library, or in the lib folder beside the bin
// folder of the program this code is linked into, else wherever the
// loader finds it. The folders are looked in here because a loader that
// intercepts dlopen (a sanitizer's) searches its own run path instead of
// ours.
std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> candidates;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleCandidates), &info) && info.dli_fname) {
        std::string self = info.dli_fname;
        size_t slash = self.rfind('/');
        if (slash != std::string::npos) {
            std::string dir = self.substr(0, slash + 1);
            candidates.push_back(dir + kNetModuleFile);
            candidates.push_back(dir + "../lib/" + kNetModuleFile);
        }
    }
    candidates.push_back(kNetModuleFile);
    return candidates;
}

NetFactory LoadFactory(std::string& error) {
    void* module = nullptr;
    std::string why = "not found";
    for (const std::string& candidate : ModuleCandidates()) {
        bool named = candidate.find('/') != std::string::npos;
        if (named && access(candidate.c_str(), F_OK) != 0) continue;
        module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) break;
        const char* text = dlerror();
        why = text ? text : candidate + " could not be loaded";
    }
    if (!module) {
        error =
            std::string("the network transport ") + kNetModuleFile + " could not be loaded: " + why;
        return nullptr;
    }
    auto factory = reinterpret_cast<NetFactory>(dlsym(module, kNetFactorySymbol));
    if (!factory) error = std::string(kNetModuleFile) + " has no " + kNetFactorySymbol;
    return factory;
}

// The module, loaded once, by the first transport that is opened.
struct Module {
    std::mutex mutex;
    bool loaded = false;
    NetFactory factory = nullptr;
    std::string error;
};

NetFactory Factory(std::string& error) {
    static Module* module = new Module;
    std::lock_guard lock(module->mutex);
    if (!module->loaded) {
        module->factory = LoadFactory(module->error);
        module->loaded = true;
    }
    error = module->error;
    return module->factory;
}

class OpeningTransport;

struct Channels {
    std::mutex mutex;
    // Never destroyed: calls may outlive exit.
    std::map<std::string, OpeningTransport*> transports;
};

Channels& Network() {
    static Channels* channels = new Channels;
    return *channels;
}

// An endpoint's transport as it is opened, and then for good. Loading the
// module (gRPC, protobuf and OpenSSL with it) and making the channel take
// tens of milliseconds, which the GUI thread must not wait: they run on a
// thread of their own. A request that comes before the transport is there
// waits here, and that thread starts it once it is (or fails it with the
// reason). The GUI thread takes only this object's and the table's locks,
// which nothing holds while the module loads.
class OpeningTransport final : public Transport {
public:
    OpeningTransport(NetEndpoint endpoint, std::string key)
        : endpoint_(std::move(endpoint)), key_(std::move(key)) {}

    // Whether opening has failed, and why.
    bool Failed(std::string& error) {
        std::lock_guard lock(mutex_);
        if (!done_ || transport_) return false;
        error = error_;
        return true;
    }

    bool Start(Job& job) override {
        std::unique_lock lock(mutex_);
        if (!done_) {
            waiting_.push_back(job);  // the caller wipes its own copy's credentials
            return true;
        }
        Transport* transport = transport_;
        lock.unlock();
        if (transport) return transport->Start(job);
        LogOnce(error_);
        FinishRequest(job.token, QOR_ERR_TRANSPORT, nullptr);
        return true;
    }

    bool Perform(Job& job, std::string& error) override {
        std::unique_lock lock(mutex_);
        Transport* transport = transport_;
        lock.unlock();
        if (transport) return transport->Perform(job, error);
        error = "the network transport is not open";
        return false;
    }

    // Loads the module when it is not loaded yet, makes the transport and
    // starts the requests that waited for it (on the opening thread).
    void Opened() {
        std::string error;
        Transport* transport = nullptr;
        NetFactory factory = Factory(error);
        if (factory) transport = factory(Host(), endpoint_, error);
        std::deque<Job> waiting;
        {
            std::lock_guard lock(mutex_);
            transport_ = transport;
            error_ = error;
            done_ = true;
            waiting.swap(waiting_);
        }
        // A channel that could not be made is tried again by the next
        // request; a module that could not be loaded stays a failure.
        if (factory && !transport) Forget();
        for (Job& job : waiting) Submit(job);
    }

private:
    void Forget() {
        Channels& net = Network();
        std::lock_guard lock(net.mutex);
        auto it = net.transports.find(key_);
        if (it != net.transports.end() && it->second == this) net.transports.erase(it);
    }

    static const NetHost& Host() {
        static const NetHost host{[](uint64_t token) { return Replies().Claim(token); },
                                  &FinishRequest, &Log};
        return host;
    }

    const NetEndpoint endpoint_;
    const std::string key_;
    std::mutex mutex_;
    bool done_ = false;
    Transport* transport_ = nullptr;  // when done: null if it could not be opened
    std::string error_;
    std::deque<Job> waiting_;  // requests that came while it was being opened
};

// The one thread that opens transports, one after another. It is made by
// the first opening, before any module is loaded: a thread made while the
// module loads would wait for the loader's locks, and a later opening
// would so stall the GUI thread.
class Opener {
public:
    static void Open(OpeningTransport* transport) {
        static Opener* opener = new Opener;  // never destroyed: it may still open at exit
        if (!opener->running_) return transport->Opened();
        {
            std::lock_guard lock(opener->mutex_);
            opener->queue_.push_back(transport);
        }
        opener->ready_.notify_one();
    }

private:
    Opener() {
        try {
            std::thread([this] { Run(); }).detach();
            running_ = true;
        } catch (const std::system_error&) {
            running_ = false;  // each opening runs on its caller's thread
        }
    }
    void Run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !queue_.empty(); });
            OpeningTransport* transport = queue_.front();
            queue_.pop_front();
            lock.unlock();
            transport->Opened();
        }
    }
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<OpeningTransport*> queue_;
};

}  // namespace

Transport* NetworkTransport(const std::string& text, const std::string& source,
                            const conf::Settings& settings, uint16_t& result, std::string& error) {
    NetEndpoint endpoint;
    if (!ParseEndpoint(text, source, settings, endpoint, result, error)) return nullptr;
    Channels& net = Network();
    std::string key = text + '\n' + endpoint.caPem;
    OpeningTransport* transport = nullptr;
    {
        std::lock_guard lock(net.mutex);
        if (auto it = net.transports.find(key); it != net.transports.end()) {
            if (!it->second->Failed(error)) return it->second;
            result = QOR_ERR_TRANSPORT;
            return nullptr;
        }
        transport = new OpeningTransport(endpoint, key);
        net.transports[key] = transport;
    }
    Opener::Open(transport);
    return transport;
}

void OpenNetworkEndpoints(const conf::Settings& settings) {
    std::vector<std::pair<std::string, std::string>> endpoints{
        {settings.server, settings.serverSource}};
    for (const auto& [program, endpoint] : settings.program)
        endpoints.emplace_back(endpoint, "program." + program);
    std::erase_if(endpoints,
                  [](const auto& endpoint) { return !IsNetworkEndpoint(endpoint.first); });
    // The workers start first: while the module loads, a new thread (the
    // first request's) would wait for the loader's locks.
    if (endpoints.empty() || !StartWorkers()) return;
    for (const auto& [endpoint, source] : endpoints) {
        uint16_t result = QOR_OK;
        std::string error;  // a request to it will say what is wrong
        NetworkTransport(endpoint, source, settings, result, error);
    }
}

}  // namespace qorvelm
