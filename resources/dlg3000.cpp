/*
 * dlg3000.cpp — dialog template 3000, the server selection dialog
 * "Transaction server": six branches and four databases as two groups of
 * automatic radio buttons, OK (default) and Cancel.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

// Lays out two sets of radio buttons whose separation depends on row order. The group style sits
// on the two boxes and not on the radio buttons, so each box row opens a group that holds the
// buttons after it. The dialog procedure in remote/server.cpp checks, disables and queries these
// buttons by id.
#define SRV_GROUPBOX (WS_VISIBLE | WS_GROUP | SS_GROUPBOX)          /* 0x80010002 */
#define SRV_RADIO (WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON)    /* 0x80020004 */
#define SRV_DEFBUTTON (WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT) /* 0x80020400 */
#define SRV_BUTTON (WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)        /* 0x80020000 */

// Keep the "Database" box between Manchester and VSAM: without it the ten radio buttons would form
// one group, and choosing a database would clear the branch. Branch rows step down by 15 units,
// from 180 to 105.
static const PMDLGITEM aitemServer[] = {
    {WC_STATIC, 0, "Branch", SRV_GROUPBOX, 10, 95, 160, 110, nullptr},
    {WC_BUTTON, ID_SRV_WINCHESTER, "Winchester (OS/2)", SRV_RADIO, 30, 180, 125, 10, nullptr},
    {WC_BUTTON, ID_SRV_LONDON, "London (MVS/ESA)", SRV_RADIO, 30, 165, 125, 10, nullptr},
    {WC_BUTTON, ID_SRV_SOUTHAMPTON, "Southampton (6000)", SRV_RADIO, 30, 150, 125, 10, nullptr},
    {WC_BUTTON, ID_SRV_BIRMINGHAM, "Birmingham (AS/400)", SRV_RADIO, 30, 135, 125, 10, nullptr},
    {WC_BUTTON, ID_SRV_PORTSMOUTH, "Portsmouth (HP)", SRV_RADIO, 30, 120, 125, 10, nullptr},
    {WC_BUTTON, ID_SRV_MANCHESTER, "Manchester (WindowsNT)", SRV_RADIO, 30, 105, 125, 10, nullptr},
    {WC_STATIC, 0, "Database", SRV_GROUPBOX, 10, 35, 160, 52, nullptr},
    {WC_BUTTON, ID_SRV_VSAM, "VSAM", SRV_RADIO, 30, 65, 40, 10, nullptr},
    {WC_BUTTON, ID_SRV_DB2, "DB2", SRV_RADIO, 100, 65, 40, 10, nullptr},
    {WC_BUTTON, ID_SRV_IMS, "IMS", SRV_RADIO, 30, 45, 40, 10, nullptr},
    {WC_BUTTON, ID_SRV_ORACLE, "Oracle", SRV_RADIO, 100, 45, 40, 10, nullptr},
    {WC_BUTTON, ID_SRV_OK, "OK", SRV_DEFBUTTON, 30, 10, 38, 13, nullptr},
    {WC_BUTTON, ID_SRV_CANCEL, "Cancel", SRV_BUTTON, 104, 10, 38, 13, nullptr},
};

// The negative origin puts the lower-left corner left of and below the reference point of the
// position.
const PMDLGTEMPLATE dlgtServer = {
    DLG_SERVER,
    "Transaction server",
    WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_NOBYTEALIGN, /* 0x94000090 */
    FCF_TITLEBAR | FCF_SYSMENU,
    -44, -61, 180, 213,
    aitemServer,
    sizeof(aitemServer) / sizeof(aitemServer[0]),
};
