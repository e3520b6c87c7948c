// Test hosts as network namespaces on a bridge of their own
// (tests/support/testnet), and PostgreSQL with a synchronous standby and
// automatic failover on them (tests/support/pgha). Everything is removed
// with the object, and by testnet's own watch when the test process ends
// without it.
#ifndef TESTS_SUPPORT_TESTHOSTS_H
#define TESTS_SUPPORT_TESTHOSTS_H

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testhosts {

inline std::string SupportScript(const char* name) {
    const char* src = std::getenv("PELMIC_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/support/" + name;
}

// What a command printed, its last newline dropped; ok says whether it
// exited with 0.
inline std::string Output(const std::string& command, bool* ok = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (ok) *ok = false;
        return out;
    }
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    int status = pclose(pipe);
    if (ok) *ok = status == 0;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Why hosts cannot be made here, or "" when they can.
inline std::string Unsupported() {
    if (geteuid() != 0) return "test hosts are network namespaces, which need root (as CI runs)";
    if (access("/usr/sbin/nft", X_OK) != 0) return "nft is missing: install the package nftables";
    return "";
}

class Hosts {
public:
    Hosts() = default;
    Hosts(const Hosts&) = delete;
    Hosts& operator=(const Hosts&) = delete;
    ~Hosts() { Down(); }

    // Makes the hosts named, each with its address; false (reason in
    // error) when they could not be made.
    bool Up(const std::vector<std::string>& names, std::string& error) {
        char path[] = "/tmp/pelmic-hosts.XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return error = "no state file", false;
        close(fd);
        state_ = path;
        setenv("TESTNET_OWNER", std::to_string(getpid()).c_str(), 1);
        std::string command = Net("up");
        for (const std::string& name : names) command += " " + name;
        bool ok = false;
        error = Output(command + " 2>&1", &ok);
        return ok;
    }

    void Down() {
        if (state_.empty()) return;
        Leave();
        Run(Net("down"));
        std::remove(state_.c_str());
        state_.clear();
    }

    std::string Address(const std::string& host) const { return Output(Net("addr") + " " + host); }
    std::string Namespace(const std::string& host) const { return Output(Net("ns") + " " + host); }
    // The command that runs what follows it in host's namespace.
    std::vector<std::string> On(const std::string& host) const {
        return {"/usr/sbin/ip", "netns", "exec", Namespace(host)};
    }
    bool Kill(const std::string& host) const { return Run(Net("kill") + " " + host); }
    bool Cut(const std::string& host) const { return Run(Net("cut") + " " + host); }
    bool Mend(const std::string& host) const { return Run(Net("mend") + " " + host); }
    bool Delay(const std::string& host, int ms, int jitterMs) const {
        return Run(Net("delay") + " " + host + " " + std::to_string(ms) + " " +
                   std::to_string(jitterMs));
    }
    bool Undelay(const std::string& host) const { return Run(Net("undelay") + " " + host); }

    // Moves this process's calling thread, and so every thread and child
    // it starts afterwards, into host's network: the test's clients then
    // talk from that host. Leave goes back.
    bool Enter(const std::string& host) {
        if (home_ < 0) home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = open(("/run/netns/" + Namespace(host)).c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }
    void Leave() {
        if (home_ < 0) return;
        setns(home_, CLONE_NEWNET);
        close(home_);
        home_ = -1;
    }

    const std::string& State() const { return state_; }

    // The PostgreSQL pair on hosts mon, db1 and db2.
    bool DatabaseUp(std::string& error) const {
        bool ok = false;
        error = Output(Ha("up") + " 2>&1", &ok);
        return ok;
    }
    // The database host the monitor names primary now ("" when none).
    std::string Primary() const { return Output(Ha("primary") + " 2>/dev/null"); }
    bool WaitSettled(int seconds) const { return Run(Ha("wait") + " " + std::to_string(seconds)); }
    bool RestartNode(const std::string& host) const { return Run(Ha("restart") + " " + host); }
    std::string DatabaseStates() const { return Output(Ha("states") + " 2>&1"); }
    // The first column of what sql gives on host's server, asked as its
    // superuser (sql holds no single quote: $$text$$ quotes text).
    std::string DatabaseValue(const std::string& host, const std::string& sql) const {
        return Output(Ha("psql") + " " + host + " -qAt -d velm -c '" + sql + "' 2>&1");
    }

private:
    static bool Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::string Net(const char* verb) const {
        return SupportScript("testnet") + " " + verb + " '" + state_ + "'";
    }
    std::string Ha(const char* verb) const {
        return SupportScript("pgha") + " " + verb + " '" + state_ + "'";
    }

    std::string state_;
    int home_ = -1;
};

}  // namespace testhosts

#endif
