/*
 * resources.cpp — gathers every resource table of the program into
 * pmresPelmic, which the program hands to the window layer before
 * WinInitialize.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

static const PMDLGTEMPLATE* const apPelmicDlgs[] = {
    &dlgtCustRecord, &dlgtAutoUpdate, &dlgtUserDetails, &dlgtNetworkStatus, &dlgtServer,
};

static const PMMENUTEMPLATE* const apPelmicMenus[] = {
    &menutCustRecord,
};

static const PMACCELTEMPLATE* const apPelmicAccels[] = {
    &acceltCustRecord,
};

const PMRESOURCES pmresPelmic = {
    apPelmicDlgs, sizeof(apPelmicDlgs) / sizeof(apPelmicDlgs[0]),
    apPelmicMenus, sizeof(apPelmicMenus) / sizeof(apPelmicMenus[0]),
    apPelmicAccels, sizeof(apPelmicAccels) / sizeof(apPelmicAccels[0]),
    aPelmicStrings, PELMIC_STRING_COUNT,
    aPelmicIcons, PELMIC_ICON_COUNT,
};
