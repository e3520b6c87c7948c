/*
 * platformcheck.h — whether Qt's platform plugin can start here. Qt ends the
 * process when it cannot open its display, so the layer asks first.
 */
#ifndef PM_CORE_PLATFORMCHECK_H
#define PM_CORE_PLATFORMCHECK_H

#include <string>

namespace pm {
/* TRUE when one of the platforms named by QT_QPA_PLATFORM (default xcb) can
 * start; otherwise FALSE with the reason in *pwhy. */
bool PlatformCanStart(std::string* pwhy);
}  // namespace pm

#endif /* PM_CORE_PLATFORMCHECK_H */
