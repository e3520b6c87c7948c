#include "server/options.h"

#include "programs/store.h"
#include "programs/storeurl.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmsrv {
namespace {

bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string& value,
               std::string& error) {
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

bool TakeThreads(const std::string& text, int& threads, std::string& error) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), threads);
    if (ec == std::errc() && end == text.data() + text.size() && threads >= 1 && threads <= 1024)
        return true;
    error = "--threads '" + text + "' is not a number from 1 to 1024";
    return false;
}

// The words before the options: the command and, for most user commands, a name.
bool TakeCommand(const std::vector<std::string>& args, size_t& i, Options& o, std::string& error) {
    auto word = [&](size_t k) { return k < args.size() ? args[k] : std::string(); };
    std::string first = word(0), second = word(1);
    if (first == "serve" || first == "backup" || first == "check" ||
        (first == "audit" && second != "prune")) {
        o.command = first;
        i = 1;
        return true;
    }
    if ((first == "store" && second == "init") || (first == "user" && second == "list") ||
        (first == "audit" && second == "prune")) {
        o.command = first + " " + second;
        i = 2;
        return true;
    }
    if (first == "user" && (second == "add" || second == "remove" || second == "passwd")) {
        o.command = first + " " + second;
        o.name = word(2);
        if (o.name.empty() || o.name.starts_with("--")) {
            error = o.command + " needs a user name";
            return false;
        }
        i = 3;
        return true;
    }
    error = first.empty()
                ? "no command given"
                : "unknown command '" + first + (second.empty() ? "" : " " + second) + "'";
    return false;
}

// The options that take a value, as the command knows them.
std::string* ValueOption(Options& o, const std::string& a) {
    const std::string& c = o.command;
    bool serve = c == "serve", audit = c == "audit";
    std::map<std::string, std::string*> options;
    if (c == "store init") options["--grant"] = &o.grant;
    if (serve) {
        options["--listen"] = &o.listen;
        options["--tls-cert"] = &o.tlsCert;
        options["--tls-key"] = &o.tlsKey;
        options["--metrics"] = &o.metrics;
    }
    if (audit) {
        options["--since"] = &o.since;
        options["--until"] = &o.until;
        options["--program"] = &o.program;
        options["--account"] = &o.account;
        options["--user"] = &o.user;
        options["--format"] = &o.format;
    }
    if (c == "audit prune") options["--before"] = &o.before;
    if (c == "backup") options["--to"] = &o.to;
    if (c == "check") {
        options["--connect"] = &o.connect;
        options["--tls-ca"] = &o.tlsCa;
    }
    auto it = options.find(a);
    return it == options.end() ? nullptr : it->second;
}

bool* FlagOption(Options& o, const std::string& a) {
    if (o.command == "serve" && a == "--allow-plaintext") return &o.allowPlaintext;
    if (o.command == "serve" && a == "--samples") return &o.samples;
    if (o.command == "serve" && a == "--allow-remote-metrics") return &o.allowRemoteMetrics;
    if (o.command == "check" && a == "--tls") return &o.tls;
    if (o.command == "backup" && a == "--force") return &o.force;
    return nullptr;
}

// The store URL from a file that only its owner, this user, can read: its
// first line. Beside the password it may carry, nothing else of the file is
// taken.
bool ReadStoreFile(const std::string& path, std::string& url, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = "--store-file " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    std::string text(4096, '\0');
    ssize_t n = S_ISREG(st.st_mode) ? read(fd, text.data(), text.size()) : -1;
    close(fd);
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        error = "--store-file " + path +
                " must be a file of this user that only it can read (chmod 600)";
        return false;
    }
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    url = text.substr(0, text.find_first_of("\r\n"));
    if (url.empty()) error = "--store-file " + path + " holds no store URL";
    return !url.empty();
}

// A password in a --store URL would stand in the process list (ps,
// systemctl status) for every user to read; a mistyped URL's as much as a
// right one's.
bool NoPasswordOnTheCommandLine(const std::string& url, std::string& error) {
    if (!programs::UrlHasPassword(url)) return true;
    error = "the --store URL holds a password, which the process list would show to everyone; put "
            "the URL "
            "in VELMSRV_STORE or in a file named by --store-file (mode 600), or the password in "
            "PGPASSWORD "
            "or ~/.pgpass";
    return false;
}

// What a command cannot do without.
bool Complete(const Options& o, std::string& error) {
    auto need = [&](bool missing, const std::string& what) {
        if (missing) error = o.command + " needs " + what;
        return !missing;
    };
    if (o.command == "check") return need(o.connect.empty(), "--connect HOST:PORT");
    if (!need(o.store.empty(), "--store URL (or VELMSRV_STORE) or --store-file FILE")) return false;
    if (o.command == "audit prune" && !need(o.before.empty(), "--before TIME")) return false;
    if (o.command == "backup" && !need(o.to.empty(), "--to FILE")) return false;
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (o.format != "text" && o.format != "csv" && o.format != "json") {
        error = "--format '" + o.format + "' is not text, csv or json";
        return false;
    }
    if (o.allowRemoteMetrics && o.metrics.empty()) {
        error = "--allow-remote-metrics goes with --metrics HOST:PORT";
        return false;
    }
    return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    if (!TakeCommand(args, i, o, error)) return false;
    if (const char* env = std::getenv("VELMSRV_STORE"); env && env[0] && o.command != "check")
        o.store = env;
    std::string storeArg, storeFile;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (bool* flag = FlagOption(o, a)) {
            *flag = true;
            continue;
        }
        std::string threads;
        bool ok = true;
        bool store = o.command != "check";
        if (store && a == "--store")
            ok = TakeValue(args, i, storeArg, error) && NoPasswordOnTheCommandLine(storeArg, error);
        else if (store && a == "--store-file")
            ok = TakeValue(args, i, storeFile, error);
        else if (std::string* value = ValueOption(o, a))
            ok = TakeValue(args, i, *value, error);
        else if (o.command == "serve" && a == "--threads")
            ok = TakeValue(args, i, threads, error) && TakeThreads(threads, o.threads, error);
        else {
            error = "unknown option '" + a + "' for " + o.command;
            return false;
        }
        if (!ok) return false;
    }
    if (!storeArg.empty() && !storeFile.empty()) {
        error = "--store and --store-file name the store twice";
        return false;
    }
    if (!storeArg.empty()) o.store = storeArg;
    if (!storeFile.empty() && !ReadStoreFile(storeFile, o.store, error)) return false;
    return Complete(o, error);
}

}  // namespace velmsrv
