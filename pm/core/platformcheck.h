/*
 * platformcheck.h — whether Qt's platform plugin can start here. Qt ends the
 * process when it cannot open its display, so the layer asks first.
 */
#ifndef PM_CORE_PLATFORMCHECK_H
#define PM_CORE_PLATFORMCHECK_H

#include <string>

namespace pm {
/* Sets QT_QPA_PLATFORM when it is not set: xcb where an X display is there
 * (also under Wayland, through XWayland), wayland where only Wayland is. */
void ChoosePlatform();
/* TRUE when one of the platforms named by QT_QPA_PLATFORM (default xcb) can
 * start; otherwise FALSE with the reason in *pwhy. */
bool PlatformCanStart(std::string* pwhy);
}  // namespace pm

#endif /* PM_CORE_PLATFORMCHECK_H */
