/*
 * resources.h — the program's resource tables. Each template lives in a file
 * of its own; resources.cpp gathers them into pmresPelmic (shell/pelmic.h).
 */
#ifndef RESOURCES_RESOURCES_H
#define RESOURCES_RESOURCES_H

#include "pm/pm.h"

extern const PMDLGTEMPLATE dlgtCustRecord;    /* 200 */
extern const PMDLGTEMPLATE dlgtAutoUpdate;    /* 300 */
extern const PMDLGTEMPLATE dlgtUserDetails;   /* 500 */
extern const PMDLGTEMPLATE dlgtNetworkStatus; /* 600 */
extern const PMDLGTEMPLATE dlgtServer;        /* 3000 */
extern const PMMENUTEMPLATE menutCustRecord;  /* 700 */
extern const PMACCELTEMPLATE acceltCustRecord; /* 60 */

/* Styles shared by the templates. */
#define RES_DLG_FRAME (WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_DLGBORDER | FS_NOBYTEALIGN) /* 0x94000090 */
#define RES_TEXT (WS_VISIBLE | WS_GROUP | SS_TEXT)                        /* 0x80010001 */
#define RES_GROUPBOX (WS_VISIBLE | WS_GROUP | SS_GROUPBOX)                /* 0x80010002 */
#define RES_ENTRY (WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN)         /* 0x80020008 */
#define RES_BUTTON (WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON)              /* 0x80020000 */

/* String table block 2 (ids 16 to 31) and the icons 1 to 4. */
#define PELMIC_STRING_COUNT 16
#define PELMIC_ICON_COUNT 4
extern const PMSTRINGT aPelmicStrings[PELMIC_STRING_COUNT];
extern const PMICONT aPelmicIcons[PELMIC_ICON_COUNT];

#endif /* RESOURCES_RESOURCES_H */
