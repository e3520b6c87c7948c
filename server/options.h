// velmsrv's command line:
//   velmsrv serve --listen HOST:PORT --store URL [--tls-cert FILE --tls-key FILE]
//                 [--threads N] [--allow-plaintext] [--samples]
//   velmsrv user add|remove|passwd NAME --store URL
//   velmsrv user list --store URL
//   velmsrv store init --store URL [--grant ROLE]
// The store URL may also come from VELMSRV_STORE or from a file of mode 600
// (--store-file FILE); a PostgreSQL URL with a password is refused on the
// command line.
#ifndef SERVER_OPTIONS_H
#define SERVER_OPTIONS_H

#include <string>

namespace velmsrv {

inline constexpr const char* kDefaultListen = "127.0.0.1:7311";

struct Options {
    std::string command;     // "serve", "user add", "user remove", "user passwd", "user list", "store init"
    std::string name;        // the user of a user command
    std::string listen = kDefaultListen;
    std::string store;
    std::string tlsCert, tlsKey;
    int threads = 0;         // 0: the number of cores
    bool allowPlaintext = false;
    bool samples = false;
    std::string grant;       // store init on PostgreSQL: the role that serves
};

inline constexpr const char* kUsage =
    "usage: velmsrv serve [--listen HOST:PORT] --store URL [--tls-cert FILE --tls-key FILE]\n"
    "                     [--threads N] [--allow-plaintext] [--samples]\n"
    "       velmsrv user add|remove|passwd NAME --store URL   (password on standard input)\n"
    "       velmsrv user list --store URL\n"
    "       velmsrv store init --store URL [--grant ROLE]\n"
    "The store URL (sqlite:PATH or postgresql://...) may also come from VELMSRV_STORE or from a\n"
    "file of mode 600 named by --store-file FILE instead of --store; a password in a postgresql://\n"
    "URL goes there (or in PGPASSWORD or ~/.pgpass), never on the command line.\n";

// False, with the reason in error, for a command line that is not one of
// the above.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

}  // namespace velmsrv

#endif
