/* icons.cpp — icons loaded from the program's XPM table. */
#include "pm/controls/controls.h"

namespace pm {

QPixmap PointerPixmap(HPOINTER hptr, int size) {
    return QPixmap();
}

}  // namespace pm
