/* listboxproc.cpp — the list box's window procedure: the LM_ messages. */
#include "pm/controls/listbox.h"

#include "pm/controls/text.h"

namespace pm {

// Turns the list box's messages into calls on the ListBox widget behind the window handle.
// ListBoxWndProc finds that widget, unpacks the message parameters and passes the result back as
// an MRESULT; messages it does not know go to ControlDefProc. Item indices arrive in the low half
// of mp1 and are cast to SHORT, so 0xFFFF reaches the widget as -1, not 65535. The items
// themselves live in the widget, and nothing is kept here between messages.
QWidget* CreateListBox(Window* pwnd, QWidget* parent) { return new ListBox(pwnd->hwnd, parent); }

namespace {

MRESULT QueryItemText(ListBox* lb, MPARAM mp1, MPARAM mp2) {
    const ListBox::Item* item = lb->At(SHORT(SHORT1FROMMP(mp1)));
    // A missing item gives 0, the same answer as an empty text; ItemTextLength tells the two apart
    // with LIT_ERROR.
    if (!item) return MRFROMLONG(0);
    return MRFROMLONG(
        CopyText(item->text, SHORT2FROMMP(mp1), static_cast<char*>(PVOIDFROMMP(mp2))));
}

MRESULT SetItemText(ListBox* lb, MPARAM mp1, MPARAM mp2) {
    LONG index = SHORT(SHORT1FROMMP(mp1));
    ListBox::Item* item = lb->At(index);
    if (!item) return MRFROMLONG(FALSE);
    const char* psz = static_cast<const char*>(PVOIDFROMMP(mp2));
    item->text = psz ? psz : "";
    // At hands out the stored item itself, so the list learns of the new text only through this
    // call.
    lb->Changed(index);
    return MRFROMLONG(TRUE);
}

MRESULT SetItemHandle(ListBox* lb, MPARAM mp1, MPARAM mp2) {
    LONG index = SHORT(SHORT1FROMMP(mp1));
    ListBox::Item* item = lb->At(index);
    if (!item) return MRFROMLONG(FALSE);
    item->hItem = ULONGFROMMP(mp2);
    lb->Changed(index);
    return MRFROMLONG(TRUE);
}

MRESULT InsertItem(ListBox* lb, MPARAM mp1, MPARAM mp2) {
    const char* psz = static_cast<const char*>(PVOIDFROMMP(mp2));
    return MRFROMLONG(lb->Insert(SHORT(SHORT1FROMMP(mp1)), psz ? psz : ""));
}

MRESULT ItemTextLength(ListBox* lb, MPARAM mp1) {
    const ListBox::Item* item = lb->At(SHORT(SHORT1FROMMP(mp1)));
    return MRFROMLONG(item ? LONG(item->text.size()) : LIT_ERROR);
}

MRESULT ItemHandle(ListBox* lb, MPARAM mp1) {
    const ListBox::Item* item = lb->At(SHORT(SHORT1FROMMP(mp1)));
    // 0 is also the handle of an item that was never given one, so it does not prove that the
    // index is wrong.
    return MRFROMLONG(item ? LONG(item->hItem) : 0);
}

/* Enter tells the owner, then goes on as any key does: the default
 * processing hands it to the dialog, before the widget could see it. */
MRESULT Char(HWND hwnd, ListBox* lb, MPARAM mp1, MPARAM mp2) {
    ULONG fl = SHORT1FROMMP(mp1);
    USHORT vk = SHORT2FROMMP(mp2);
    bool fEnter = (fl & KC_VIRTUALKEY) && (vk == VK_ENTER || vk == VK_NEWLINE);
    // Key releases are left out, so one press and release of Enter calls Entered once.
    if (fEnter && !(fl & KC_KEYUP)) lb->Entered();
    return ControlDefProc(hwnd, WM_CHAR, mp1, mp2);
}

}  // namespace

MRESULT EXPENTRY ListBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* lb = ControlOf<ListBox>(hwnd);
    // With no widget for the handle, even LM_ messages get the default processing.
    if (!lb) return ControlDefProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case LM_INSERTITEM: return InsertItem(lb, mp1, mp2);
    case LM_DELETEITEM: return MRFROMLONG(lb->Delete(SHORT(SHORT1FROMMP(mp1))));
    case LM_DELETEALL: lb->DeleteAll(); return MRFROMLONG(TRUE);
    case LM_QUERYITEMCOUNT: return MRFROMLONG(lb->Count());
    case LM_QUERYITEMTEXT: return QueryItemText(lb, mp1, mp2);
    case LM_QUERYITEMTEXTLENGTH: return ItemTextLength(lb, mp1);
    case LM_SETITEMTEXT: return SetItemText(lb, mp1, mp2);
    case LM_SETITEMHANDLE: return SetItemHandle(lb, mp1, mp2);
    case LM_QUERYITEMHANDLE: return ItemHandle(lb, mp1);
    case LM_SELECTITEM: return MRFROMLONG(lb->Select(SHORT(SHORT1FROMMP(mp1)), SHORT1FROMMP(mp2) != 0));
    case LM_QUERYSELECTION: return MRFROMLONG(lb->Selection(SHORT(SHORT1FROMMP(mp1))));
    // SetTop returns nothing, so the answer is TRUE whatever the index.
    case LM_SETTOPINDEX: lb->SetTop(SHORT(SHORT1FROMMP(mp1))); return MRFROMLONG(TRUE);
    case LM_QUERYTOPINDEX: return MRFROMLONG(lb->Top());
    case WM_CHAR: return Char(hwnd, lb, mp1, mp2);
    default: return ControlDefProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

}  // namespace pm
