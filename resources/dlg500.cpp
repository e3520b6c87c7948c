/*
 * dlg500.cpp — dialog template 500, the user details dialog.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

#define UD_LABEL (WS_VISIBLE | WS_GROUP | SS_TEXT)                     /* 0x80010001 */
#define UD_GROUPBOX (WS_VISIBLE | WS_GROUP | SS_GROUPBOX)              /* 0x80010002 */
#define UD_ENTRY (WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN)       /* 0x80020008 */
#define UD_BUTTON (WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)            /* 0x80020000 */

static const PMDLGITEM aUserDetailsItems[] = {
    {WC_STATIC, 256, "Userid", UD_LABEL, 13, 54, 36, 8, nullptr},
    {WC_STATIC, 257, "Password", UD_LABEL, 13, 42, 48, 8, nullptr},
    {WC_STATIC, 258, "Verification Period (minutes)", UD_LABEL, 13, 30, 124, 8, nullptr},
    {WC_ENTRYFIELD, 259, "", UD_ENTRY, 67, 56, 39, 4, nullptr},
    {WC_ENTRYFIELD, 260, "", UD_ENTRY | ES_UNREADABLE, 67, 44, 39, 4, nullptr},
    {WC_ENTRYFIELD, 261, "", UD_ENTRY, 143, 32, 23, 4, nullptr},
    {WC_STATIC, 262, "My Details", UD_GROUPBOX, 9, 22, 163, 52, nullptr},
    {WC_BUTTON, 263, "Enter", UD_BUTTON, 13, 2, 42, 17, nullptr},
    {WC_BUTTON, 264, "Cancel", UD_BUTTON, 65, 2, 42, 17, nullptr},
};

const PMDLGTEMPLATE dlgtUserDetails = {
    DLG_USERDETAILS,
    "User details",
    WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_NOBYTEALIGN, /* 0x94000090 */
    FCF_TITLEBAR | FCF_SYSMENU,
    93, 58, 181, 78,
    aUserDetailsItems,
    sizeof(aUserDetailsItems) / sizeof(aUserDetailsItems[0]),
};
