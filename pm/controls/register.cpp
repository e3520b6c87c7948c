/* register.cpp — registration of the built-in control classes. */
#include "pm/core/window.h"

#include "pm/controls/accessible.h"
#include "pm/controls/button.h"
#include "pm/controls/entryfield.h"
#include "pm/controls/listbox.h"
#include "pm/controls/menu.h"
#include "pm/controls/static.h"

namespace pm {

// Installs accessibility support, then ties each built-in control class name to its window
// procedure and its widget factory. The registrations are chained with &&, so the first failure
// skips the remaining classes and makes the result false.
bool RegisterControlClasses() {
    InstallAccessibility();
    return RegisterControlClass(WC_BUTTON, ButtonWndProc, CreateButton) &&
           RegisterControlClass(WC_MENU, MenuWndProc, CreateMenu) &&
           RegisterControlClass(WC_STATIC, StaticWndProc, CreateStatic) &&
           RegisterControlClass(WC_ENTRYFIELD, EntryFieldWndProc, CreateEntryField) &&
           RegisterControlClass(WC_LISTBOX, ListBoxWndProc, CreateListBox);
}

}  // namespace pm
