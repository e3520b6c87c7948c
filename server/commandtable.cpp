// The rows of velmsrv's command table: every option, every command.
#include "server/commands.h"
#include "server/usage.h"

#include "stores/backends.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmsrv {
namespace {

// A password in a --store URL would stand in the process list (ps,
// systemctl status) for every user to read; a mistyped URL's as much as a
// right one's.
bool NoPasswordOnTheCommandLine(const std::string& url, Options&, std::string& error) {
    // Both checks in this file share the signature that an option row's .check expects, so the
    // Options parameter stands here although only the URL is looked at. A URL such as sqlite:PATH,
    // with no password in it, passes untouched.
    if (!stores::UrlCarriesPassword(url)) return true;
    // The message names the other ways in but does not repeat the URL, so the password does not
    // travel on into whatever prints the error.
    error = "the --store URL holds a password, which the process list would show to everyone; "
            "put the URL in VELMSRV_STORE or in a file named by --store-file (mode 600), or the "
            "password in PGPASSWORD or ~/.pgpass";
    return false;
}

// The store URL from a file that only its owner, this user, can read: its
// first line. Beside the password it may carry, nothing else of the file is
// taken.
bool ReadStoreFile(const std::string& path, Options& o, std::string& error) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_CLOEXEC keeps the descriptor from passing to a program started later.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The facts come from the open descriptor, not from the path, so the owner and mode tested
    // below belong to the very file that is read, even if the path is renamed or replaced
    // meanwhile.
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        // The text is built before close, which may overwrite errno. The descriptor is open here
        // only when fstat was what failed.
        error = "--store-file " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    std::string text(4096, '\0');
    // Only a regular file is read, at most 4096 bytes in one call; a directory or device gets -1
    // without a read and is refused below.
    ssize_t n = S_ISREG(st.st_mode) ? read(fd, text.data(), text.size()) : -1;
    // Closed before the checks, so that neither return below has to do it. What was read is
    // dropped if the file is then refused.
    close(fd);
    // The mask 077 covers every permission bit of group and others: mode 0640 leaves 040 and is
    // refused, mode 0600 leaves 0 and passes. The owner must be the effective user, the one whose
    // rights the open used.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        error = "--store-file " + path +
                " must be a file of this user that only it can read (chmod 600)";
        return false;
    }
    // A failed read (-1) and an empty file (0) both leave an empty text, which is then reported as
    // holding no store URL.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // A file without a line end gives npos, and substr then takes the whole text. With
    // "sqlite:a.db\r\nnote" the store becomes "sqlite:a.db", so files with either kind of line end
    // work.
    o.store = text.substr(0, text.find_first_of("\r\n"));
    if (o.store.empty()) error = "--store-file " + path + " holds no store URL";
    return !o.store.empty();
}

// clang-format off
const Option kOptions[] = {
    {.name = "--listen", .value = "HOST:PORT", .text = &Options::listen,
     .help = "where to listen (default 127.0.0.1:7311); beyond loopback only with TLS or "
             "--allow-plaintext"},
    {.name = "--store", .value = "URL", .text = &Options::store, .env = "VELMSRV_STORE",
     .check = NoPasswordOnTheCommandLine,
     .help = "the store: sqlite:PATH or postgresql://... (without its password; also from "
             "VELMSRV_STORE)"},
    {.name = "--store-file", .value = "FILE", .text = &Options::storeFile, .check = ReadStoreFile,
     .help = "reads the store URL from FILE, which only this user may read (mode 600)"},
    {.name = "--tls-cert", .value = "FILE", .text = &Options::tlsCert, .goesWith = "--tls-key",
     .help = "the server's certificate chain (PEM); serve then speaks TLS only"},
    {.name = "--tls-key", .value = "FILE", .text = &Options::tlsKey, .goesWith = "--tls-cert",
     .help = "the certificate's private key (PEM)"},
    {.name = "--threads", .value = "N", .number = &Options::threads, .least = 1, .most = 1024,
     .help = "threads that take and run the calls (default: the number of processors)"},
    {.name = "--max-connections", .value = "N", .number = &Options::maxConnections, .least = 1,
     .most = 1000000,
     .help = "connections open at once (default 1000, fewer when the open-file limit leaves "
             "room for fewer); more are refused"},
    {.name = "--idle-timeout", .value = "SECONDS", .number = &Options::idleTimeout, .least = 1,
     .most = 86400,
     .help = "closes a connection that has had no call for that long (default 300)"},
    {.name = "--allow-plaintext", .flag = &Options::allowPlaintext,
     .help = "listens without TLS beyond loopback too (passwords then cross the network in "
             "the clear)"},
    {.name = "--samples", .flag = &Options::samples,
     .help = "puts the sample customers into every store of a new database"},
    {.name = "--metrics", .value = "HOST:PORT", .text = &Options::metrics,
     .help = "serves /metrics in the Prometheus text format there"},
    {.name = "--allow-remote-metrics", .flag = &Options::allowRemoteMetrics,
     .goesWith = "--metrics",
     .help = "allows --metrics beyond loopback"},
    {.name = "--grant", .value = "ROLE", .text = &Options::grant,
     .help = "PostgreSQL: gives the role that serves what it needs"},
    {.name = "--since", .value = "TIME", .text = &Options::since,
     .help = "rows made at or after TIME (ISO 8601 in UTC: 2026-03-01, "
             "2026-03-01T09:30:00Z)"},
    {.name = "--until", .value = "TIME", .text = &Options::until,
     .help = "rows made before TIME"},
    {.name = "--program", .value = "NAME", .text = &Options::program,
     .help = "rows of one server program"},
    {.name = "--account", .value = "N", .text = &Options::account,
     .help = "rows of one account number"},
    {.name = "--user", .value = "ID", .text = &Options::user,
     .help = "rows of one user ID"},
    {.name = "--format", .value = "text|csv|json", .text = &Options::format,
     .help = "text for people (the default), CSV with a header, or JSON (one object a "
             "line)"},
    {.name = "--before", .value = "TIME", .text = &Options::before,
     .help = "removes the rows made before TIME (ISO 8601 in UTC)"},
    {.name = "--to", .value = "FILE", .text = &Options::to,
     .help = "the copy to make"},
    {.name = "--force", .flag = &Options::force,
     .help = "replaces an existing FILE (never the store itself or a store in use)"},
    {.name = "--connect", .value = "HOST:PORT", .text = &Options::connect,
     .help = "the server to ask: HOST:PORT, grpc://HOST:PORT or grpcs://HOST:PORT (TLS)"},
    {.name = "--tls", .flag = &Options::tls,
     .help = "speaks TLS (with the system's CAs unless --tls-ca is given)"},
    {.name = "--tls-ca", .value = "FILE", .text = &Options::tlsCa,
     .help = "the CA certificates (PEM) to trust; speaks TLS"},
    {.name = "--tls-name", .value = "NAME", .text = &Options::tlsName,
     .help = "the host name the server's certificate must carry, when HOST is an address or "
             "another name; speaks TLS"},
};

// The fields are positional, so their order must stay that of Command. In the options column
// blanks separate groups and a bar separates alternatives within a group; the required column
// names a group by its first alternative alone, so "--store" there stands for
// "--store|--store-file". Each option named here needs its row in kOptions for FindOption to find
// it.
const Command kCommands[] = {
    {"serve", "",
     "--listen --store|--store-file --tls-cert --tls-key --threads --max-connections "
     "--idle-timeout --allow-plaintext --samples --metrics --allow-remote-metrics",
     "--store", "Serves the server programs over gRPC until SIGTERM or SIGINT.", RunServe},
    {"user add", "NAME", "--store|--store-file", "--store",
     "Adds a user; its password is read from standard input.", RunUserAdd},
    {"user remove", "NAME", "--store|--store-file", "--store",
     "Removes a user.", RunUserRemove},
    {"user passwd", "NAME", "--store|--store-file", "--store",
     "Gives a user a new password, read from standard input.", RunUserPasswd},
    {"user list", "", "--store|--store-file --format", "--store",
     "Lists the user IDs, one a line.", RunUserList},
    {"store init", "", "--store|--store-file --grant", "--store",
     "Creates the store's schema, or upgrades an older one.", RunStoreInit},
    {"audit", "", "--store|--store-file --since --until --program --account --user --format",
     "--store", "Prints the audit trail, oldest first.", RunAudit},
    {"audit prune", "", "--store|--store-file --before", "--store --before",
     "Removes the audit rows made before a time.", RunAuditPrune},
    {"backup", "", "--store|--store-file --to --force", "--store --to",
     "Copies a live SQLite store to a file.", RunBackup},
    {"check", "", "--connect --tls --tls-ca --tls-name", "--connect",
     "Asks a server's health service whether it serves.", RunCheck},
};
// clang-format on

}  // namespace

// The spans view arrays of static storage, so callers may keep them and pointers to their rows.
// The rows come in table order, which the bash completion follows when it lists words.
std::span<const Option> AllOptions() { return kOptions; }
std::span<const Command> AllCommands() { return kCommands; }

// Compares the whole name, dashes included: "--store" does not find "--store-file", and "store"
// finds nothing. The pointer leads into the table, so the caller must not free it.
const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

// Takes a group as the options column writes it and looks for its first alternative in the
// required column. For "audit prune", "--store|--store-file" is cut to "--store", which "--store
// --before" holds, so the answer is true; for "backup", "--force" has no bar, stays whole and is
// not found. Writing a later alternative in the required column would make its group count as
// optional.
bool Requires(const Command& command, std::string_view group) {
    std::string_view first = group.substr(0, group.find('|'));
    std::vector<std::string_view> required = Split(command.required);
    return std::find(required.begin(), required.end(), first) != required.end();
}

}  // namespace velmsrv
