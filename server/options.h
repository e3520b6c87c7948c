// velmsrv's command line:
//   velmsrv serve --listen HOST:PORT --store URL [--tls-cert FILE --tls-key FILE]
//                 [--threads N] [--allow-plaintext] [--samples]
//                 [--metrics HOST:PORT [--allow-remote-metrics]]
//   velmsrv user add|remove|passwd NAME --store URL
//   velmsrv user list --store URL
//   velmsrv store init --store URL [--grant ROLE]
//   velmsrv audit --store URL [--since TIME] [--until TIME] [--program NAME]
//                 [--account N] [--user ID] [--format text|csv|json]
//   velmsrv audit prune --store URL --before TIME
//   velmsrv backup --store sqlite:PATH --to FILE [--force]
//   velmsrv check --connect HOST:PORT [--tls] [--tls-ca FILE]
// The store URL may also come from VELMSRV_STORE or from a file of mode 600
// (--store-file FILE); a PostgreSQL URL with a password is refused on the
// command line.
#ifndef SERVER_OPTIONS_H
#define SERVER_OPTIONS_H

#include <string>

namespace velmsrv {

inline constexpr const char* kDefaultListen = "127.0.0.1:7311";

struct Options {
    std::string command;  // "serve", "user add", ..., "store init", "audit", "audit prune",
                          // "backup", "check"
    std::string name;     // the user of a user command
    std::string listen = kDefaultListen;
    std::string store;
    std::string tlsCert, tlsKey;
    int threads = 0;  // 0: the number of cores
    bool allowPlaintext = false;
    bool samples = false;
    std::string grant;    // store init on PostgreSQL: the role that serves
    std::string metrics;  // HOST:PORT of /metrics; empty: none
    bool allowRemoteMetrics = false;
    // audit: the filters (times as given, ISO 8601 UTC) and the format
    std::string since, until, program, account, user;
    std::string format = "text";
    std::string before;   // audit prune
    std::string to;       // backup
    bool force = false;   // backup: replace an existing --to FILE
    std::string connect;  // check
    bool tls = false;
    std::string tlsCa;
};

inline constexpr const char* kUsage =
    "usage: velmsrv serve [--listen HOST:PORT] --store URL [--tls-cert FILE --tls-key FILE]\n"
    "                     [--threads N] [--allow-plaintext] [--samples]\n"
    "                     [--metrics HOST:PORT [--allow-remote-metrics]]\n"
    "       velmsrv user add|remove|passwd NAME --store URL   (password on standard input)\n"
    "       velmsrv user list --store URL\n"
    "       velmsrv store init --store URL [--grant ROLE]\n"
    "       velmsrv audit --store URL [--since TIME] [--until TIME] [--program NAME]\n"
    "                     [--account N] [--user ID] [--format text|csv|json]\n"
    "       velmsrv audit prune --store URL --before TIME\n"
    "       velmsrv backup --store sqlite:PATH --to FILE [--force]\n"
    "       velmsrv check --connect HOST:PORT [--tls] [--tls-ca FILE]\n"
    "The store URL (sqlite:PATH or postgresql://...) may also come from VELMSRV_STORE or from a\n"
    "file of mode 600 named by --store-file FILE instead of --store; a password in a "
    "postgresql://\n"
    "URL goes there (or in PGPASSWORD or ~/.pgpass), never on the command line. TIME is ISO 8601\n"
    "in UTC: 2026-03-01, 2026-03-01T09:30:00Z or 2026-03-01T09:30:00.250000Z.\n";

// False, with the reason in error, for a command line that is not one of
// the above.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

}  // namespace velmsrv

#endif
