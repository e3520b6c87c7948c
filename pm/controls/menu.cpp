/* menu.cpp — action bars and their submenus. */
#include "pm/controls/menu.h"

#include "pm/controls/text.h"

#include <QAction>

#include <algorithm>

namespace pm {

namespace {

// Keeps a menu's item records and the Qt actions that show them in step, and turns a chosen action
// into WM_COMMAND. MenuWndProc takes the window messages; most of its helpers first ask Holder
// which menu of the tree has the item id, then read or change the record there. In the other
// direction, a triggered action calls Chosen, which posts the command to the first owner that is
// not a menu. Submenus are windows of their own and are destroyed with the item or menu that
// refers to them.
bool IsMenu(HWND hwnd) {
    const Window* pwnd = FindWindow(hwnd);
    return pwnd && pwnd->cls && pwnd->cls->name == WC_MENU;
}

/* The window that hears a menu tree's commands: the first owner up the
 * chain that is not itself a menu. */
HWND CommandTarget(HWND hwndMenu) {
    HWND h = hwndMenu;
    // For a submenu owned by an action bar owned by a frame this takes two steps. The bound of 16
    // ends the walk even if the owners form a ring; the result is then NULLHANDLE.
    for (int depth = 0; depth < 16 && IsMenu(h); ++depth) h = WinQueryWindow(h, QW_OWNER);
    return IsMenu(h) ? NULLHANDLE : h;
}

bool FromMouse() {
    const QMSG* pqmsg = PmQueryDispatchedMsg();
    // Relies on the button messages being numbered without a gap from the first button's press to
    // the third's double click. With no message being dispatched the answer is false.
    return pqmsg && pqmsg->msg >= WM_BUTTON1DOWN && pqmsg->msg <= WM_BUTTON3DBLCLK;
}

}  // namespace

LONG MenuControl::Insert(const MENUITEM& mi, const std::string& text) {
    LONG count = LONG(items_.size());
    // A position outside the list appends: with 3 items, -1 and 7 both give 3, while 1 goes before
    // the second item.
    LONG at = (mi.iPosition < 0 || mi.iPosition > count) ? count : mi.iPosition;
    MenuItemRec item;
    item.id = mi.id;
    item.afStyle = mi.afStyle;
    item.afAttribute = mi.afAttribute;
    item.text = text;
    item.hItem = mi.hItem;
    item.hwndSubMenu = (mi.afStyle & MIS_SUBMENU) ? mi.hwndSubMenu : NULLHANDLE;
    item.action = new QAction(host_);
    item.action->setData(int(mi.id));
    item.action->setSeparator(mi.afStyle & MIS_SEPARATOR);
    if (auto* sub = ControlOf<QMenu>(item.hwndSubMenu)) item.action->setMenu(sub);
    // The id is captured by value because records move when items_ grows or shrinks. With host_ as
    // context, the connection ends when the host is destroyed.
    QObject::connect(item.action, &QAction::triggered, host_, [this, id = mi.id] { Chosen(id); });
    // Must be read before items_ changes, while index at still names the item to be pushed down.
    // Null makes insertAction append.
    QAction* before = at < count ? items_[size_t(at)].action : nullptr;
    host_->insertAction(before, item.action);
    items_.insert(items_.begin() + at, item);
    ShowAttributes(items_[size_t(at)]);
    SetText(items_[size_t(at)], text);
    return at;
}

bool MenuControl::Delete(USHORT id) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [id](const MenuItemRec& i) { return i.id == id; });
    if (it == items_.end()) return false;
    // Copied out because erase invalidates the iterator; the submenu window is destroyed last,
    // when neither the host nor items_ refers to it.
    HWND hwndSub = it->hwndSubMenu;
    host_->removeAction(it->action);
    delete it->action;
    items_.erase(it);
    if (hwndSub) WinDestroyWindow(hwndSub);
    return true;
}

MenuItemRec* MenuControl::ItemIn(USHORT id) {
    for (MenuItemRec& item : items_)
        if (item.id == id) return &item;
    return nullptr;
}

// Searches depth first, so an item of this menu wins over one with the same id further down. It
// returns the menu and not the item, since callers also need that menu's own methods.
MenuControl* MenuControl::Holder(USHORT id, bool fSubmenus) {
    if (ItemIn(id)) return this;
    if (!fSubmenus) return nullptr;
    for (const MenuItemRec& item : items_) {
        auto* sub = ControlOf<MenuControl>(item.hwndSubMenu);
        if (MenuControl* m = sub ? sub->Holder(id, true) : nullptr) return m;
    }
    return nullptr;
}

LONG MenuControl::IndexOf(USHORT id) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == id) return LONG(i);
    return MIT_NONE;
}

void MenuControl::SetAttribute(MenuItemRec& item, USHORT usMask, USHORT usData) {
    // Only bits in the mask change: attribute 6 with mask 2 and data 1 becomes 4, the data bit
    // outside the mask being dropped.
    item.afAttribute = USHORT((item.afAttribute & ~usMask) | (usData & usMask));
    ShowAttributes(item);
}

void MenuControl::SetText(MenuItemRec& item, const std::string& text) {
    item.text = text;
    item.action->setText(MnemonicText(text));
}

void MenuControl::ShowAttributes(const MenuItemRec& item) {
    item.action->setEnabled(!(item.afAttribute & MIA_DISABLED));
    bool fChecked = item.afAttribute & MIA_CHECKED;
    // Only a checkable action can show a check, so this comes before setChecked. The action stays
    // checkable once the check is cleared.
    if (fChecked) item.action->setCheckable(true);
    item.action->setChecked(fChecked);
}

bool MenuControl::Mnemonic(QChar chLower, bool fF10) {
    auto* bar = dynamic_cast<QMenuBar*>(host_);
    for (const MenuItemRec& item : items_) {
        if (!item.action->isEnabled() || (item.afStyle & MIS_SEPARATOR)) continue;
        // F10 skips the letter test and so takes the first enabled item that is not a separator.
        if (!fF10 && MnemonicOf(item.text) != chLower) continue;
        // An item of the bar with a submenu is activated on the bar; other items act as if chosen
        // and reach Chosen through the triggered signal.
        if (bar && item.action->menu())
            bar->setActiveAction(item.action);
        else
            item.action->trigger();
        return true;
    }
    return false;
}

void MenuControl::Chosen(USHORT id) {
    HWND target = CommandTarget(Hwnd());
    // Posted, not sent, so the target handles the command after the Qt signal has returned.
    // FromMouse is asked now, while the message that caused the choice is still the dispatched
    // one.
    if (target)
        WinPostMsg(target, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FromMouse()));
}

ActionBar::ActionBar(HWND hwnd, QWidget* parent) : QMenuBar(parent), MenuControl(hwnd, this) {
    // Keeps the bar a widget inside the window on platforms where Qt would otherwise hand it to
    // the system's menu bar.
    setNativeMenuBar(false);
}

PopupMenu::PopupMenu(HWND hwnd, QWidget* parent) : QMenu(parent), MenuControl(hwnd, this) {}

QWidget* CreateMenu(Window* pwnd, QWidget* parent) {
    if (pwnd->style & MS_ACTIONBAR) return new ActionBar(pwnd->hwnd, parent);
    return new PopupMenu(pwnd->hwnd, parent);
}

namespace {

MRESULT QueryItem(MenuControl* menu, MPARAM mp1, MPARAM mp2) {
    USHORT id = SHORT1FROMMP(mp1);
    MenuControl* holder = menu->Holder(id, SHORT2FROMMP(mp1) != 0);
    auto* pmi = static_cast<MENUITEM*>(PVOIDFROMMP(mp2));
    if (!holder || !pmi) return MRFROMLONG(FALSE);
    const MenuItemRec* item = holder->Item(id);
    // The position counts within the holder, which may be a submenu of the menu that was asked.
    pmi->iPosition = SHORT(holder->IndexOf(id));
    pmi->afStyle = item->afStyle;
    pmi->afAttribute = item->afAttribute;
    pmi->id = item->id;
    pmi->hwndSubMenu = item->hwndSubMenu;
    pmi->hItem = item->hItem;
    return MRFROMLONG(TRUE);
}

MRESULT SetItemAttr(MenuControl* menu, MPARAM mp1, MPARAM mp2) {
    USHORT id = SHORT1FROMMP(mp1);
    MenuControl* holder = menu->Holder(id, SHORT2FROMMP(mp1) != 0);
    if (!holder) return MRFROMLONG(FALSE);
    holder->SetAttribute(*holder->Item(id), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    return MRFROMLONG(TRUE);
}

MRESULT QueryItemAttr(MenuControl* menu, MPARAM mp1, MPARAM mp2) {
    USHORT id = SHORT1FROMMP(mp1);
    MenuControl* holder = menu->Holder(id, SHORT2FROMMP(mp1) != 0);
    if (!holder) return MRFROMLONG(0);
    return MRFROMLONG(holder->Item(id)->afAttribute & SHORT1FROMMP(mp2));
}

MRESULT QueryItemText(MenuControl* menu, MPARAM mp1, MPARAM mp2) {
    USHORT id = SHORT1FROMMP(mp1);
    // The high half of mp1 is the buffer length here, leaving no room for a submenu flag, so
    // submenus are searched in every case.
    MenuControl* holder = menu->Holder(id, true);
    if (!holder) return MRFROMLONG(0);
    return MRFROMLONG(
        CopyText(holder->Item(id)->text, SHORT2FROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2))));
}

MRESULT SetItemText(MenuControl* menu, MPARAM mp1, MPARAM mp2) {
    USHORT id = SHORT1FROMMP(mp1);
    MenuControl* holder = menu->Holder(id, true);
    // A null string is refused and the old text stays, whereas InsertItem takes null as empty
    // text.
    if (!holder || !mp2) return MRFROMLONG(FALSE);
    holder->SetText(*holder->Item(id), static_cast<const char*>(PVOIDFROMMP(mp2)));
    return MRFROMLONG(TRUE);
}

MRESULT InsertItem(MenuControl* menu, MPARAM mp1, MPARAM mp2) {
    auto* pmi = static_cast<const MENUITEM*>(PVOIDFROMMP(mp1));
    if (!pmi) return MRFROMLONG(MIT_NONE);
    const char* psz = static_cast<const char*>(PVOIDFROMMP(mp2));
    return MRFROMLONG(menu->Insert(*pmi, psz ? psz : ""));
}

MRESULT DeleteItem(MenuControl* menu, MPARAM mp1) {
    USHORT id = SHORT1FROMMP(mp1);
    MenuControl* holder = menu->Holder(id, SHORT2FROMMP(mp1) != 0);
    if (holder) holder->Delete(id);
    // Counts the items of the menu that got the message, so deleting from a submenu leaves the
    // number as it was.
    return MRFROMLONG(LONG(menu->Items().size()));
}

/* A key the frame hands over (not the menu's own input) is answered here
 * and never passed on, or it would climb back to the frame. */
MRESULT Char(HWND hwnd, MenuControl* menu, MPARAM mp1, MPARAM mp2) {
    USHORT fs = SHORT1FROMMP(mp1);
    bool fF10 = (fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_F10;
    QChar ch = QChar(SHORT1FROMMP(mp2)).toLower();
    // Acts on the press only, for F10 or for Alt with a character.
    if (!(fs & KC_KEYUP) && (fF10 || ((fs & KC_ALT) && !ch.isNull())) && menu->Mnemonic(ch, fF10))
        return MRFROMLONG(TRUE);
    const QMSG* pqmsg = PmQueryDispatchedMsg();
    // Tells the menu's own input from a key handed over by the frame: only the former is the
    // message now being dispatched to this very window.
    if (pqmsg && pqmsg->hwnd == hwnd && pqmsg->msg == WM_CHAR)
        return ControlDefProc(hwnd, WM_CHAR, mp1, mp2);
    return MRFROMLONG(FALSE);
}

void DestroySubmenus(MenuControl* menu) {
    for (const MenuItemRec& item : menu->Items())
        if (item.hwndSubMenu) WinDestroyWindow(item.hwndSubMenu);
}

}  // namespace

MRESULT EXPENTRY MenuWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* menu = ControlOf<MenuControl>(hwnd);
    if (!menu) return ControlDefProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case MM_QUERYITEM: return QueryItem(menu, mp1, mp2);
    case MM_SETITEMATTR: return SetItemAttr(menu, mp1, mp2);
    case MM_QUERYITEMATTR: return QueryItemAttr(menu, mp1, mp2);
    case MM_QUERYITEMTEXT: return QueryItemText(menu, mp1, mp2);
    case MM_SETITEMTEXT: return SetItemText(menu, mp1, mp2);
    case MM_INSERTITEM: return InsertItem(menu, mp1, mp2);
    case MM_DELETEITEM: return DeleteItem(menu, mp1);
    case WM_CHAR: return Char(hwnd, menu, mp1, mp2);
    case WM_DESTROY:
        // Done before the default handling, while the menu's records still give the submenu
        // handles.
        DestroySubmenus(menu);
        return ControlDefProc(hwnd, msg, mp1, mp2);
    default: return ControlDefProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

}  // namespace pm
