// Where pelmic keeps its settings and its embedded record database, after
// the XDG base directory rules: a relative or empty XDG_* value is ignored.
#include "conf/conf.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace conf {
namespace {

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string XdgDir(const char* var, const char* fallbackUnderHome) {
    const char* value = std::getenv(var);
    if (value && value[0] == '/') return value;
    return HomeDir() + "/" + fallbackUnderHome;
}

}  // namespace

std::string EmbeddedDatabasePath() {
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/pelmic/records.db";
}

std::string ConfigFilePath() {
    return XdgDir("XDG_CONFIG_HOME", ".config") + "/pelmic/pelmic.conf";
}

}  // namespace conf
