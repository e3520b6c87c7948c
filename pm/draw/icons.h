/*
 * icons.h — icons (pointers) loaded from the program's icon table, and the
 * bitmaps that describe them.
 */
#ifndef PM_DRAW_ICONS_H
#define PM_DRAW_ICONS_H

#include "pm/pm.h"

#include <QImage>

namespace pm {

struct Pointer {
    QImage image;     /* the form of the system icon size */
    QImage other;     /* the other form, for larger or smaller pictures */
    HBITMAP hbmMask;  /* AND and XOR masks: width x twice the height, 1 bit */
    HBITMAP hbmColor; /* width x height, 4 bits */
};

/* The icon of a handle, or null. */
const Pointer* FindPointer(HPOINTER hptr);

}  // namespace pm

#endif /* PM_DRAW_ICONS_H */
