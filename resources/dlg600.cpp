/*
 * dlg600.cpp — dialog template 600, the network status dialog: one row per
 * branch, one column per database.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

// Builds a grid of six branch rows and two database columns, in which an entry field's id, not its
// label, identifies the cell. Row labels are right-aligned and end at x = 120, 7 units before the
// first column.
#define NS_ROW (WS_VISIBLE | WS_GROUP | SS_TEXT | DT_RIGHT | DT_VCENTER)    /* 0x80010601 */
#define NS_HEAD (WS_VISIBLE | WS_GROUP | SS_TEXT | DT_CENTER | DT_VCENTER)  /* 0x80010501 */

// The VSAM cells run from 264 to 269 down the rows, but the DB2 column starts with 258 and goes on
// from 270 to 274, so no single offset leads from one column to the other. The rows also differ
// from the ServerType order: London is type 3 but stands second, with id 265. Labels and headings
// share id 0.
static const PMDLGITEM aNetworkStatusItems[] = {
    {WC_STATIC, 0, "Winchester (OS/2)", NS_ROW, 10, 105, 110, 10, nullptr},
    {WC_STATIC, 0, "London (MVS/ESA)", NS_ROW, 10, 90, 110, 10, nullptr},
    {WC_STATIC, 0, "Southampton (6000)", NS_ROW, 10, 75, 110, 10, nullptr},
    {WC_STATIC, 0, "Birmingham (AS/400)", NS_ROW, 10, 60, 110, 10, nullptr},
    {WC_STATIC, 0, "Portsmouth (HP)", NS_ROW, 10, 45, 110, 10, nullptr},
    {WC_STATIC, 0, "Manchester (WindowsNT)", NS_ROW, 10, 30, 110, 10, nullptr},
    {WC_STATIC, 0, "VSAM", NS_HEAD, 127, 121, 39, 8, nullptr},
    {WC_ENTRYFIELD, 264, "", RES_ENTRY, 127, 106, 39, 8, nullptr},
    {WC_ENTRYFIELD, 265, "", RES_ENTRY, 127, 91, 39, 8, nullptr},
    {WC_ENTRYFIELD, 266, "", RES_ENTRY, 127, 76, 39, 8, nullptr},
    {WC_ENTRYFIELD, 267, " ", RES_ENTRY, 127, 61, 39, 8, nullptr},
    {WC_ENTRYFIELD, 268, " ", RES_ENTRY, 127, 46, 39, 8, nullptr},
    {WC_ENTRYFIELD, 269, "", RES_ENTRY, 127, 31, 39, 8, nullptr},
    {WC_STATIC, 0, "DB2", NS_HEAD, 182, 121, 39, 8, nullptr},
    {WC_ENTRYFIELD, 258, "", RES_ENTRY, 182, 106, 39, 8, nullptr},
    {WC_ENTRYFIELD, 270, "", RES_ENTRY, 182, 91, 39, 8, nullptr},
    {WC_ENTRYFIELD, 271, "", RES_ENTRY, 182, 76, 39, 8, nullptr},
    {WC_ENTRYFIELD, 272, "", RES_ENTRY, 182, 61, 38, 8, nullptr},
    {WC_ENTRYFIELD, 273, "", RES_ENTRY, 182, 46, 39, 8, nullptr},
    {WC_ENTRYFIELD, 274, "", RES_ENTRY, 182, 31, 39, 8, nullptr},
    {WC_BUTTON, 256, "Refresh", RES_BUTTON | BS_DEFAULT, 25, 7, 40, 13, nullptr},
    {WC_BUTTON, 257, "Cancel", RES_BUTTON, 165, 7, 40, 13, nullptr},
};

// The count follows the array, while the height of 141 is fixed and must be raised by hand if rows
// are added above the headings, whose top is at 129.
const PMDLGTEMPLATE dlgtNetworkStatus = {
    DLG_NETWORKSTATUS,
    "Network status",
    RES_DLG_FRAME,
    FCF_TITLEBAR | FCF_SYSMENU,
    -25, -26, 239, 141,
    aNetworkStatusItems,
    sizeof(aNetworkStatusItems) / sizeof(aNetworkStatusItems[0]),
};
