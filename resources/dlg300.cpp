/*
 * dlg300.cpp — dialog template 300, the auto-update dialog "Customer Record -
 * Auto update": the owner-drawn transaction list in the monospaced font, its
 * two heading lines, and the Start, Stop (default) and Cancel buttons.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

#define AUTO_LISTBOX (WS_VISIBLE | WS_TABSTOP | LS_OWNERDRAW)                      /* 0x80020002 */
#define AUTO_HEADING (WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT | DT_VCENTER)      /* 0x80010401 */
#define AUTO_DEFBUTTON (WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT)      /* 0x80020400 */

static const PMDLGITEM aitemAutoUpdate[] = {
    {WC_LISTBOX, ID_AUTO_LISTBOX, "", AUTO_LISTBOX, 7, 35, 182, 113, "10.System Monospaced"},
    {WC_STATIC, ID_AUTO_HEADING1, "", AUTO_HEADING, 7, 156, 188, 8, nullptr},
    {WC_STATIC, ID_AUTO_HEADING2, "", AUTO_HEADING, 7, 148, 188, 8, nullptr},
    {WC_BUTTON, ID_AUTO_START, "Start", RES_BUTTON, 12, 12, 51, 13, nullptr},
    {WC_BUTTON, ID_AUTO_STOP, "Stop", AUTO_DEFBUTTON, 75, 12, 51, 13, nullptr},
    {WC_BUTTON, ID_AUTO_CANCEL, "Cancel", RES_BUTTON, 138, 12, 50, 13, nullptr},
};

const PMDLGTEMPLATE dlgtAutoUpdate = {
    DLG_AUTOUPDATE,
    "Customer Record - Auto update",
    RES_DLG_FRAME,
    FCF_TITLEBAR | FCF_SYSMENU,
    34, 46, 199, 168,
    aitemAutoUpdate,
    sizeof(aitemAutoUpdate) / sizeof(aitemAutoUpdate[0]),
};
