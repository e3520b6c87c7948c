/*
 * weak.cpp — what the controls provide, as stand-ins for a build without
 * them: the controls' own definitions replace these.
 */
#include "pm/core/core.h"

namespace pm {
__attribute__((weak)) bool RegisterControlClasses() { return true; }
__attribute__((weak)) QPixmap PointerPixmap(HPOINTER, int) { return QPixmap(); }
}  // namespace pm

__attribute__((weak)) HWND WinLoadMenu(HWND, HMODULE, ULONG) { return NULLHANDLE; }
