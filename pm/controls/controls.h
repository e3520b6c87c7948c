/*
 * controls.h — the built-in control classes (button, menu, static, entry
 * field, list box) and the picture of an icon, as the core of the layer
 * needs them.
 */
#ifndef PM_CONTROLS_CONTROLS_H
#define PM_CONTROLS_CONTROLS_H

#include "pm/pm.h"

#include <QPixmap>

namespace pm {

/* Registers WC_BUTTON, WC_MENU, WC_STATIC, WC_ENTRYFIELD and WC_LISTBOX.
 * Called once by WinInitialize, after the Qt application exists. */
bool RegisterControlClasses();

/* Lays out the text the program gave entry fields since they were last
 * shown (entryfield.cpp); called before a window paints. */
void ShowPendingTexts();

/* Sets the scroll bars that list boxes left waiting while their updates
 * were off (listbox.cpp); called before a window paints. */
void ApplyPendingLayouts();

/* The picture of an icon scaled to size x size pixels (the icon of a
 * minimised frame); an empty pixmap for an unknown handle. */
QPixmap PointerPixmap(HPOINTER hptr, int size);

}  // namespace pm

#endif /* PM_CONTROLS_CONTROLS_H */
