/*
 * menu.h — WC_MENU: an action bar (MS_ACTIONBAR, a QMenuBar) and its
 * submenus (each its own WC_MENU window, a QMenu, a child of the menu that
 * holds its item and with that item's id).
 *
 * Every item is a QAction whose data() is the item id. A chosen item posts
 * WM_COMMAND (id, CMDSRC_MENU) to the window that owns the menu tree (the
 * frame). The action bar answers Alt+letter (its items' mnemonics) and F10
 * handed to it by the frame.
 */
#ifndef PM_CONTROLS_MENU_H
#define PM_CONTROLS_MENU_H

#include "pm/controls/control.h"

#include <QMenu>
#include <QMenuBar>

#include <string>
#include <vector>

class QAction;

namespace pm {

struct MenuItemRec {
    USHORT id = 0;
    USHORT afStyle = 0;
    USHORT afAttribute = 0;
    std::string text;
    ULONG hItem = 0;
    HWND hwndSubMenu = NULLHANDLE;
    QAction* action = nullptr;
};

/* The items of one menu window, whatever its Qt class. */
class MenuControl : public Control {
public:
    MenuControl(HWND hwnd, QWidget* host) : Control(hwnd), host_(host) {}

    /* Inserts an item at iPosition (MIT_END: at the end); its index or MIT_NONE. */
    LONG Insert(const MENUITEM& mi, const std::string& text);
    bool Delete(USHORT id);
    MenuItemRec* Item(USHORT id) { return ItemIn(id); }
    /* The menu holding item id: this one, or with fSubmenus one beneath it. */
    MenuControl* Holder(USHORT id, bool fSubmenus);
    LONG IndexOf(USHORT id) const;
    void SetAttribute(MenuItemRec& item, USHORT usMask, USHORT usData);
    void SetText(MenuItemRec& item, const std::string& text);
    /* Alt+letter or F10 from the frame; TRUE when it was used. */
    bool Mnemonic(QChar chLower, bool fF10);

    const std::vector<MenuItemRec>& Items() const { return items_; }

private:
    MenuItemRec* ItemIn(USHORT id);
    void Chosen(USHORT id);
    void ShowAttributes(const MenuItemRec& item);

    QWidget* host_;
    std::vector<MenuItemRec> items_;
};

class ActionBar : public QMenuBar, public MenuControl {
public:
    ActionBar(HWND hwnd, QWidget* parent);
};

class PopupMenu : public QMenu, public MenuControl {
public:
    PopupMenu(HWND hwnd, QWidget* parent);
};

QWidget* CreateMenu(Window* pwnd, QWidget* parent);
MRESULT EXPENTRY MenuWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm

#endif /* PM_CONTROLS_MENU_H */
