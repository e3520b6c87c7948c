/*
 * listbox.h — WC_LISTBOX: a single-selection list of text items, each with
 * a 32-bit item handle.
 *
 * With LS_OWNERDRAW the owner gives the item height (WM_MEASUREITEM, asked
 * once and again after a font change) and draws each item (WM_DRAWITEM with
 * an OWNERITEM whose presentation space draws into the list's paint). When
 * the owner has drawn an item and left fsState set and different from
 * fsStateOld, the list inverts it to show the selection.
 *
 * While its updates are off (WinEnableWindowUpdate), inserting and deleting
 * items and setting the top index leave the scroll bar as it is; its range
 * and position are set once, when something asks where the items stand or
 * the list paints again.
 */
#ifndef PM_CONTROLS_LISTBOX_H
#define PM_CONTROLS_LISTBOX_H

#include "pm/controls/control.h"

#include <QAbstractScrollArea>

#include <string>
#include <vector>

namespace pm {

class ListBox : public QAbstractScrollArea, public Control {
public:
    struct Item {
        std::string text;
        ULONG hItem = 0;
    };

    ListBox(HWND hwnd, QWidget* parent);

    /* The index given to the new item, or LIT_ERROR. */
    LONG Insert(LONG index, const std::string& text);
    /* The number of items left, or LIT_ERROR for no such item. */
    LONG Delete(LONG index);
    void DeleteAll();
    LONG Count() const { return LONG(items_.size()); }
    Item* At(LONG index);
    void Changed(LONG index);
    bool Select(LONG index, bool fSelect);
    LONG Selection(LONG after) const;
    void SetTop(LONG index);
    LONG Top();
    /* Where item index stands in the viewport. */
    QRect RowRect(LONG index);
    /* Sets the scroll bar's range and position that wait (see above). */
    void EnsureLayout();
    /* Enter, or a double-click: LN_ENTER to the owner when an item is
     * selected. */
    void Entered();

    void PresParamsChanged() override;
    QAccessibleInterface* NewAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int ItemHeight();
    int FullRows();
    void Relayout();
    void LayoutLater();
    bool UpdatesOn() const;
    void Repaint();
    void ApplyLayout();
    void DrawItem(QPainter& p, LONG index, const QRect& rc);
    bool OwnerDraw(QPainter& p, LONG index, const QRect& rc);
    void DrawPlain(QPainter& p, LONG index, const QRect& rc);
    void DrawFocus(QPainter& p, const QRect& rc);
    void MoveSelection(LONG index);

    std::vector<Item> items_;
    LONG sel_ = LIT_NONE;
    int cyItem_ = 0; /* 0: not measured yet */
    bool fMeasuring_ = false;
    bool fLayoutPending_ = false; /* the scroll bar's range waits for updates to come back */
    LONG topPending_ = LIT_NONE;  /* ... and so does a top index set meanwhile */
};

QWidget* CreateListBox(Window* pwnd, QWidget* parent);
MRESULT EXPENTRY ListBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm

#endif /* PM_CONTROLS_LISTBOX_H */
