/*
 * dlg500.cpp — dialog template 500, the user details dialog.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

// Pairs three labels with entry fields and adds two buttons, all under literal ids that the
// dialog's handler must match. Id 260 hides the typed password. Each entry field is 4 units high
// against 8 for its label and starts 2 units higher, so both share a centre line: 54 + 4 = 56 + 2
// = 58.
static const PMDLGITEM aUserDetailsItems[] = {
    {WC_STATIC, 256, "Userid", RES_TEXT, 13, 54, 36, 8, nullptr},
    {WC_STATIC, 257, "Password", RES_TEXT, 13, 42, 48, 8, nullptr},
    {WC_STATIC, 258, "Verification Period (minutes)", RES_TEXT, 13, 30, 124, 8, nullptr},
    {WC_ENTRYFIELD, 259, "", RES_ENTRY, 67, 56, 39, 4, nullptr},
    {WC_ENTRYFIELD, 260, "", RES_ENTRY | ES_UNREADABLE, 67, 44, 39, 4, nullptr},
    {WC_ENTRYFIELD, 261, "", RES_ENTRY, 143, 32, 23, 4, nullptr},
    {WC_STATIC, 262, "My Details", RES_GROUPBOX, 9, 22, 163, 52, nullptr},
    {WC_BUTTON, 263, "Enter", RES_BUTTON, 13, 2, 42, 17, nullptr},
    {WC_BUTTON, 264, "Cancel", RES_BUTTON, 65, 2, 42, 17, nullptr},
};

const PMDLGTEMPLATE dlgtUserDetails = {
    DLG_USERDETAILS,
    "User details",
    RES_DLG_FRAME,
    FCF_TITLEBAR | FCF_SYSMENU,
    93, 58, 181, 78,
    aUserDetailsItems,
    sizeof(aUserDetailsItems) / sizeof(aUserDetailsItems[0]),
};
