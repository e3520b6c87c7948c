// What a velmsrv command line says, as the command table (commands.h)
// fills it in.
#ifndef SERVER_OPTIONS_H
#define SERVER_OPTIONS_H

#include <string>

namespace velmsrv {

inline constexpr const char* kDefaultListen = "127.0.0.1:7311";

struct Options {
    std::string command;  // the command's words: "serve", "user add", ...
    std::string name;     // the operand: the user of a user command
    std::string listen = kDefaultListen;
    std::string store;
    std::string storeFile;  // where store came from, when it came from a file
    std::string tlsCert, tlsKey;
    int threads = 0;  // 0: the number of cores
    int maxConnections = 1000;  // open at once; more are refused at accept
    int idleTimeout = 300;      // seconds a connection without a call stays open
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
    std::string tlsName;  // check: the host name the certificate must carry
};

}  // namespace velmsrv

#endif
