/*
 * accessible.h — screen-reader access to the layer's windows (Qt's
 * accessibility interfaces for our widget classes).
 */
#ifndef PM_CONTROLS_ACCESSIBLE_H
#define PM_CONTROLS_ACCESSIBLE_H

#include "pm/core/window.h"

#include <QString>

namespace pm {

/* Puts our interfaces before Qt's own; called once the application exists. */
void InstallAccessibility();

/* The accessible name of an entry field, from the labels around it
 * (NameDialogFields, declared in window.h, gives it to a dialog's fields). */
QString FieldName(HWND hwndField);

}  // namespace pm

#endif /* PM_CONTROLS_ACCESSIBLE_H */
