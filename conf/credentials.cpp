// ConfQueryCredentials: the credentials of a request block, blank-filled.
#include "conf/credentials.h"

#include "commarea/commfield.h"
#include "conf/conf.h"
#include "conf/keyringholder.h"
#include "conf/problems.h"

namespace {

// The password from the keyring, or false with its problem added to the
// settings' problems.
bool TakeKeyringPassword(conf::Settings& settings) {
    conf::Secret password;
    std::string why;
    std::string userid(settings.userid.view());
    // The timeout setting bounds this wait too: with the default of 30 the calling thread can
    // block for up to 30 seconds while the lookup is still running.
    conf::KeyringResult result =
        conf::KeyringPassword(userid, settings.timeoutSeconds, password, why);
    if (result == conf::KeyringResult::Found) {
        settings.password = password;
        return true;
    }
    // A password already taken from the environment or the file must not stand in for the
    // keyring's.
    settings.password.Clear();
    settings.problems +=
        std::string(conf::kKeyringProblem) + conf::KeyringProblem(result, userid, why) + "\n";
    return false;
}

}  // namespace

bool ConfQueryCredentials(char achUserid[8], char achPassword[8]) {
    conf::Settings settings = conf::Load();
    // The keyring's verdict replaces the one Load gave, so a refused file password no longer
    // counts once the keyring has answered. A refused user ID skips the lookup, which is made by
    // user ID.
    if (settings.passwordFromKeyring && settings.useridOk)
        settings.passwordOk = TakeKeyringPassword(settings);
    CommPlaceBlankFilled(achUserid, 8, settings.useridOk ? settings.userid.c_str() : nullptr);
    CommPlaceBlankFilled(achPassword, 8, settings.passwordOk ? settings.password.c_str() : nullptr);
    conf::ReportProblems(settings, true);
    return settings.useridOk && settings.passwordOk;
}

void ConfPrefetchCredentials(void) {
    conf::Settings settings = conf::Load();
    // Same condition and same user ID as in ConfQueryCredentials, so that its later call joins
    // this lookup instead of starting another.
    if (settings.passwordFromKeyring && settings.useridOk)
        conf::KeyringPrefetch(std::string(settings.userid.view()));
}
