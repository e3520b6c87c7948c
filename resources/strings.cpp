/*
 * strings.cpp — the string table, block 2 (ids 16 to 31).
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

const PMSTRINGT aPelmicStrings[PELMIC_STRING_COUNT] = {
    {IDS_MAIN_TITLE, "VELM OS/2 Version 2 PM Client"},
    {17, ""}, {18, ""}, {19, ""}, {20, ""}, {21, ""}, {22, ""}, {23, ""},
    {24, ""}, {25, ""}, {26, ""}, {27, ""}, {28, ""}, {29, ""}, {30, ""}, {31, ""},
};
