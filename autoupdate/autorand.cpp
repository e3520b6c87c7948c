/*
 * autorand.cpp — the process's pseudo-random sequence from which the
 * auto-update dialogs generate their transactions, and the reduction of a
 * draw to an amount.
 */
#include "autoupdate/autoupdate.h"

#include <cstdint>

static uint32_t ulRandomState = 1;

SHORT AutoRandom(void)
{
    ulRandomState = ulRandomState * 214013u + 2531011u;
    return (SHORT)((ulRandomState >> 16) & 0x7FFF);
}

void AutoRestartSequence(void)
{
    ulRandomState = 1;
}

SHORT AutoReduceAmount(SHORT sRaw)
{
    if (sRaw > 9999) return (SHORT)(sRaw / 1000);
    if (sRaw > 999) return (SHORT)(sRaw / 100);
    if (sRaw > 99) return (SHORT)(sRaw / 10);
    return sRaw;
}
