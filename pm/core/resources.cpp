/*
 * resources.cpp — the program's resource tables and its string table.
 */
#include "pm/core/core.h"

#include <algorithm>
#include <cstring>

namespace pm {
namespace {
const PMRESOURCES* g_resources = nullptr;
}

const PMRESOURCES* ProgramResources() { return g_resources; }

}  // namespace pm

using namespace pm;

BOOL PmSetProgramResources(const PMRESOURCES* pres) {
    g_resources = pres;
    return pres ? TRUE : FALSE;
}

/* Copies at most cchMax - 1 characters and a zero; returns the count copied. */
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
    if (!pchBuffer || cchMax <= 0) return 0;
    pchBuffer[0] = '\0';
    const PMRESOURCES* res = ProgramResources();
    if (!res || hmod != NULLHANDLE) return 0;
    for (ULONG i = 0; i < res->cString; ++i) {
        const PMSTRINGT& s = res->aString[i];
        if (s.id != id || !s.psz) continue;
        size_t n = std::min<size_t>(std::strlen(s.psz), size_t(cchMax - 1));
        std::memcpy(pchBuffer, s.psz, n);
        pchBuffer[n] = '\0';
        return LONG(n);
    }
    return 0;
}
