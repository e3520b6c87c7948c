// ConfQueryCredentials: the credentials of a request block, blank-filled.
#include "conf/credentials.h"

#include "commarea/commfield.h"
#include "conf/conf.h"

bool ConfQueryCredentials(char achUserid[8], char achPassword[8]) {
    conf::Settings settings = conf::Load();
    CommPlaceBlankFilled(achUserid, 8, settings.useridOk ? settings.userid.c_str() : nullptr);
    CommPlaceBlankFilled(achPassword, 8, settings.passwordOk ? settings.password.c_str() : nullptr);
    conf::ReportProblems(settings, true);
    return settings.useridOk && settings.passwordOk;
}
