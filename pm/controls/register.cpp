/* register.cpp — registration of the built-in control classes. */
#include "pm/controls/controls.h"

namespace pm {

bool RegisterControlClasses() {
    return true;
}

}  // namespace pm
