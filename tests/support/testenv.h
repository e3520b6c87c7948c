/*
 * testenv.h — small helpers shared by the tests: a fresh private data and
 * config folder for a test that touches the record database or settings.
 */
#ifndef TESTS_SUPPORT_TESTENV_H
#define TESTS_SUPPORT_TESTENV_H

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

/* Makes a new empty folder under $TMPDIR (or /tmp) and returns its path. */
inline std::string MakeTempDir(const std::string& prefix = "pelmic-test") {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

/* Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders, so the embedded
 * record database and pelmic.conf of this test are its own. */
inline std::string UseFreshHome() {
    std::string dir = MakeTempDir();
    std::string data = dir + "/data", config = dir + "/config";
    mkdir(data.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    return dir;
}

}  // namespace testenv

#endif /* TESTS_SUPPORT_TESTENV_H */
