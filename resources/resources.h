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

#endif /* RESOURCES_RESOURCES_H */
