/*
 * icons.cpp — the icons 1 to 4, each in two forms (32 x 32 and 64 x 64).
 * The XPM sources in resources/icons/ are written by resources/mkicons.py.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

#include "resources/icons/custrecord32.xpm"
#include "resources/icons/custrecord64.xpm"
#include "resources/icons/custrecorddlg32.xpm"
#include "resources/icons/custrecorddlg64.xpm"
#include "resources/icons/netstatus32.xpm"
#include "resources/icons/netstatus64.xpm"
#include "resources/icons/userdetails32.xpm"
#include "resources/icons/userdetails64.xpm"

const PMICONT aPelmicIcons[PELMIC_ICON_COUNT] = {
    {ICON_CUSTOMER_RECORD, xpm_custrecord32, xpm_custrecord64},
    {ICON_CUSTRECORD_DLG, xpm_custrecorddlg32, xpm_custrecorddlg64},
    {ICON_NETWORK_STATUS, xpm_netstatus32, xpm_netstatus64},
    {ICON_USER_DETAILS, xpm_userdetails32, xpm_userdetails64},
};
