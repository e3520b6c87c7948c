// ConfQueryCredentials: the credentials of a request block, blank-filled.
#include "conf/credentials.h"

#include "conf/conf.h"

#include <cstring>
#include <string>

namespace {

void PlaceBlankFilled(char ach[8], const std::string& value, bool ok) {
    std::memset(ach, ' ', 8);
    if (!ok) return;
    std::memcpy(ach, value.data(), value.size() < 8 ? value.size() : 8);
}

}  // namespace

bool ConfQueryCredentials(char achUserid[8], char achPassword[8]) {
    conf::Settings settings = conf::Load();
    PlaceBlankFilled(achUserid, settings.userid, settings.useridOk);
    PlaceBlankFilled(achPassword, settings.password, settings.passwordOk);
    conf::ReportProblems(settings, true);
    return settings.useridOk && settings.passwordOk;
}
