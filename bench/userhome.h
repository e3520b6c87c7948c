// The benchmarks' user: a fresh data and config folder, with a pelmic.conf
// as an operator has one (user ID and password, owner-only), so that the
// settings are read as in daily use.
#ifndef BENCH_USERHOME_H
#define BENCH_USERHOME_H

#include "tests/support/testenv.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace bench {

inline std::string UseOperatorHome() {
    std::string home = testenv::UseFreshHome();
    std::string dir = home + "/config/pelmic";
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/pelmic.conf";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("# pelmic settings\nuserid = OPER1\npassword = secret1\ntimeout = 30\n", f);
        std::fclose(f);
    }
    chmod(path.c_str(), 0600);
    return home;
}

}  // namespace bench

#endif
