/*
 * accel60.cpp — accelerator table 60 of the customer record dialog: F3 acts
 * as "E~xit".
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

static const ACCEL aCustRecordAccel[] = {
    {AF_VIRTUALKEY, VK_F3, IDM_EXIT},
};

const PMACCELTEMPLATE acceltCustRecord = {
    ACCEL_CUSTRECORD,
    aCustRecordAccel,
    sizeof(aCustRecordAccel) / sizeof(aCustRecordAccel[0]),
};
