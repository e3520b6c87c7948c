/*
 * menu700.cpp — menu 700, the customer record dialog's action bar.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

// The tilde marks the mnemonic letter of an item. Update and Delete start out disabled, and the
// separator carries neither text nor a command of its own.
static const PMMENUITEMT aActionsItems[] = {
    {IDM_READ, MIS_TEXT, 0, "~Read", nullptr, 0},
    {IDM_CREATE, MIS_TEXT, 0, "~Create", nullptr, 0},
    {IDM_UPDATE, MIS_TEXT, MIA_DISABLED, "~Update", nullptr, 0},
    {IDM_DELETE, MIS_TEXT, MIA_DISABLED, "~Delete", nullptr, 0},
    {0xFFFF, MIS_SEPARATOR, MIA_DISABLED, nullptr, nullptr, 0},
    {IDM_EXIT, MIS_TEXT, 0, "E~xit", nullptr, 0},
};

static const PMMENUITEMT aCustRecordBar[] = {
    {IDM_ACTIONS, MIS_TEXT | MIS_SUBMENU, 0, "~Actions", aActionsItems,
     sizeof(aActionsItems) / sizeof(aActionsItems[0])},
    {IDM_SERVER, MIS_TEXT, 0, "~Server ", nullptr, 0},
};

// The extern declaration in resources.h gives this const object external linkage; without it the
// name would stay private to this file.
const PMMENUTEMPLATE menutCustRecord = {
    MENU_CUSTRECORD,
    aCustRecordBar,
    sizeof(aCustRecordBar) / sizeof(aCustRecordBar[0]),
};
