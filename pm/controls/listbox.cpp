/* listbox.cpp — the list box control, plain or owner-drawn. */
#include "pm/controls/listbox.h"

#include "pm/controls/accessible.h"
#include "pm/controls/text.h"
#include "pm/draw/ps.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace pm {

namespace {

// Used twice: as the left indent of plain text and as the extra height of a row measured from the
// font.
constexpr int kTextMargin = 2;

HWND OwnerOf(HWND hwnd) {
    const Window* pwnd = FindWindow(hwnd);
    return pwnd ? pwnd->hwndOwner : NULLHANDLE;
}

USHORT IdOf(HWND hwnd) {
    const Window* pwnd = FindWindow(hwnd);
    return pwnd ? USHORT(pwnd->id) : 0;
}

}  // namespace

ListBox::ListBox(HWND hwnd, QWidget* parent) : QAbstractScrollArea(parent), Control(hwnd) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the background itself with the Base colour.
    viewport()->setAutoFillBackground(false);
    // This already lays the list out, before the window has this widget on record, so ItemHeight
    // falls back to the font's height here and does not cache it for an owner-drawn list.
    PresParamsChanged();
}

void ListBox::PresParamsChanged() {
    ApplyPresParams(Hwnd(), this, QPalette::Base, QPalette::Text);
    viewport()->setFont(font());
    // Forgets the measured height, so that the layout below measures again with the new font or
    // asks the owner again.
    cyItem_ = 0;
    Relayout();
}

// The two sorting positions look for the first item that must come after the new one, so an equal
// text goes behind those already there: "b" put into a, b, c ascending gets index 2. This relies
// on the items being in that order already; nothing here sorts them.
LONG ListBox::Insert(LONG index, const std::string& text) {
    LONG count = Count();
    if (index == LIT_SORTASCENDING || index == LIT_SORTDESCENDING) {
        bool fAsc = index == LIT_SORTASCENDING;
        auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const Item& i) { return fAsc ? text < i.text : i.text < text; });
        index = LONG(it - items_.begin());
    } else if (index == LIT_END) {
        index = count;
    }
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > count) return LIT_ERROR;
    items_.insert(items_.begin() + index, Item{text, 0});
    // The selection stays with its item, not its position: with item 2 selected, an insertion at 2
    // makes it 3. The owner gets no LN_SELECT, as the selected item is the same.
    if (sel_ != LIT_NONE && sel_ >= index) ++sel_;
    Relayout();
    Repaint();
    return index;
}

// Returns the number of items left. Deleting the selected item clears the selection without
// LN_SELECT; deleting one before it moves the index down by one.
LONG ListBox::Delete(LONG index) {
    if (!At(index)) return LIT_ERROR;
    items_.erase(items_.begin() + index);
    if (sel_ == index)
        sel_ = LIT_NONE;
    else if (sel_ > index)
        --sel_;
    Relayout();
    Repaint();
    return Count();
}

void ListBox::DeleteAll() {
    items_.clear();
    sel_ = LIT_NONE;
    Relayout();
    Repaint();
}

ListBox::Item* ListBox::At(LONG index) {
    if (index < 0 || index >= Count()) return nullptr;
    return &items_[size_t(index)];
}

void ListBox::Changed(LONG index) {
    if (UpdatesOn()) viewport()->update(RowRect(index));  // else the whole list repaints
}

// At most one item is selected. Deselecting an item that is not the selected one changes nothing,
// and LIT_NONE clears the selection whatever fSelect says. False means only that the index does
// not exist.
bool ListBox::Select(LONG index, bool fSelect) {
    if (index != LIT_NONE && !At(index)) return false;
    LONG old = sel_;
    if (index == LIT_NONE)
        sel_ = LIT_NONE;
    else if (fSelect)
        sel_ = index;
    else if (sel_ == index)
        sel_ = LIT_NONE;
    // Selecting the same item again is silent, so the owner hears LN_SELECT only for real changes.
    // sel_ is set by then, and an owner that asks for the selection while handling the message
    // gets the new one.
    if (sel_ == old) return true;
    viewport()->update();
    NotifyOwner(Hwnd(), LN_SELECT);
    return true;
}

// Serves a caller that steps through selected items: with item 3 selected, LIT_FIRST gives 3, and
// asking again after 3 gives LIT_NONE and ends the walk.
LONG ListBox::Selection(LONG after) const {
    if (sel_ == LIT_NONE) return LIT_NONE;
    return (after == LIT_FIRST || sel_ > after) ? sel_ : LIT_NONE;
}

/* While updates are off the new top waits with the range, clamped to the
 * last page of the items there are now: a run of changes scrolls once,
 * when the list paints again or something asks where the items stand. */
void ListBox::SetTop(LONG index) {
    if (!UpdatesOn() && !QAccessible::isActive()) {
        // With 20 items and 5 full rows the last top is 15, so a request for 18 waits as 15.
        topPending_ = std::clamp(index, LONG(0), std::max(LONG(0), Count() - FullRows()));
        LayoutLater();
        return;
    }
    // The scroll bar's maximum may still belong to an earlier number of items; it must be settled
    // before the clamp below uses it.
    EnsureLayout();
    verticalScrollBar()->setValue(std::clamp(index, LONG(0), LONG(verticalScrollBar()->maximum())));
}

// Applies a waiting layout first, so the program reads back the top it set even while updates are
// off.
LONG ListBox::Top() {
    EnsureLayout();
    return items_.empty() ? LIT_NONE : LONG(verticalScrollBar()->value());
}

/* Measured once: the owner's answer, or the font's line when it gives none
 * (then it is asked again next time). The owner is not asked before the
 * widget is the window's, since its presentation space needs the widget. */
int ListBox::ItemHeight() {
    if (cyItem_ > 0) return cyItem_;
    int cyDefault = fontMetrics().height() + kTextMargin;
    if (!(ControlStyle(Hwnd()) & LS_OWNERDRAW)) return cyItem_ = cyDefault;
    // The owner may query the list while it handles WM_MEASUREITEM; fMeasuring_ gives such a
    // nested call the default height instead of sending the message again.
    if (fMeasuring_ || WidgetOf(Hwnd()) != this) return cyDefault;
    fMeasuring_ = true;
    MRESULT mr =
        WinSendMsg(OwnerOf(Hwnd()), WM_MEASUREITEM, MPFROMSHORT(IdOf(Hwnd())), MPFROMSHORT(0));
    fMeasuring_ = false;
    SHORT cy = SHORT(SHORT1FROMMR(mr));
    // Not stored in cyItem_, which is why the owner is asked again at the next call.
    if (cy <= 0) return cyDefault;
    return cyItem_ = cy;
}

// A row cut off at the bottom does not count: 100 pixels with rows of 18 give 5. The minimum of 1
// keeps paging and scrolling moving in a list lower than one row.
int ListBox::FullRows() { return std::max(1, viewport()->height() / ItemHeight()); }

/* Each range change of the scroll bar moves and repaints it, and tells the
 * accessibility layer; a batch of changes while updates are off needs only
 * the last. */
void ListBox::Relayout() {
    if (!UpdatesOn()) {
        LayoutLater();
        return;
    }
    ApplyLayout();
}

bool ListBox::UpdatesOn() const { return updatesEnabled() && !UpdatesOff(Hwnd()); }

/* While updates are off the whole list repaints when they come back. */
void ListBox::Repaint() {
    if (UpdatesOn()) viewport()->update();
}

/* Settled before any window paints: a scroll bar set then repaints in the
 * same frame, where one set while the list paints would need another. */
void ListBox::LayoutLater() {
    // One deferred call is enough for any number of changes. If something settles the layout
    // earlier, the flag is clear and that call does nothing.
    if (fLayoutPending_) return;
    fLayoutPending_ = true;
    DeferUntilPaint(this, [this] { EnsureLayout(); });
}

void ListBox::EnsureLayout() {
    if (fLayoutPending_) ApplyLayout();
}

void ListBox::ApplyLayout() {
    // Cleared before FullRows, which may send WM_MEASUREITEM: an owner that asks for the top item
    // in reply would otherwise enter this method again through EnsureLayout.
    fLayoutPending_ = false;
    QScrollBar* sb = verticalScrollBar();
    int rows = FullRows();
    // The value is the index of the top row, so 20 items with 5 full rows give a range of 0 to 15,
    // and a list that fits gives 0 to 0.
    sb->setRange(0, std::max(0, int(Count()) - rows));
    sb->setPageStep(rows);
    sb->setSingleStep(1);
    // Must follow setRange, since a scroll bar clamps its value to the range it has. The exchange
    // empties topPending_ so that a later layout does not scroll back.
    if (topPending_ != LIT_NONE) sb->setValue(int(std::exchange(topPending_, LIT_NONE)));
}

// The rectangle is in viewport coordinates and may lie outside the viewport: with top row 3 and
// rows of 18, item 5 starts at y 36 and item 2 at -18.
QRect ListBox::RowRect(LONG index) {
    EnsureLayout();
    int cy = ItemHeight();
    return QRect(0, int(index - verticalScrollBar()->value()) * cy, viewport()->width(), cy);
}

void ListBox::paintEvent(QPaintEvent* event) {
    EnsureLayout();
    QPainter p(viewport());
    p.save();
    p.translate(-viewport()->pos());
    DrawQueued(Hwnd(), p);
    p.restore();
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    // Starts at the top row and stops at the first one below the viewport, so the cost depends on
    // the visible rows, not on the length of the list.
    for (LONG i = verticalScrollBar()->value(); i < Count(); ++i) {
        QRect rc = RowRect(i);
        if (rc.top() >= viewport()->height()) break;
        if (!rc.intersects(event->rect())) continue;
        p.save();
        p.setClipRect(rc);
        DrawItem(p, i, rc);
        p.restore();
        // Without a selection the frame marks the top row, the same one that keyPressEvent selects
        // first.
        if (hasFocus() && i == (sel_ == LIT_NONE ? verticalScrollBar()->value() : sel_))
            DrawFocus(p, rc);
    }
}

/* The dotted frame of the item the keyboard moves from. */
void ListBox::DrawFocus(QPainter& p, const QRect& rc) {
    QStyleOptionFocusRect opt;
    opt.initFrom(this);
    opt.rect = rc;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
}

void ListBox::DrawItem(QPainter& p, LONG index, const QRect& rc) {
    if ((ControlStyle(Hwnd()) & LS_OWNERDRAW) && OwnerDraw(p, index, rc)) return;
    DrawPlain(p, index, rc);
}

/* TRUE when the owner drew the item. */
bool ListBox::OwnerDraw(QPainter& p, LONG index, const QRect& rc) {
    OWNERITEM oi{};
    oi.hwnd = Hwnd();
    // The presentation space wraps the painter of this paint event and is destroyed right after
    // the message, so the owner can use the handle only while it handles WM_DRAWITEM. The offset
    // makes it count from the control's corner instead of the viewport's; rclItem is shifted to
    // match.
    oi.hps = CreatePresSpace(Hwnd(), &p, -viewport()->pos());
    oi.fsState = index == sel_;
    oi.fsStateOld = FALSE;
    oi.rclItem = RectlFromQtRect(Hwnd(), rc.translated(viewport()->pos()));
    oi.idItem = index;
    oi.hItem = items_[size_t(index)].hItem;
    MRESULT mr = WinSendMsg(OwnerOf(Hwnd()), WM_DRAWITEM, MPFROMSHORT(IdOf(Hwnd())), MPFROMP(&oi));
    DestroyPresSpace(oi.hps);
    if (!LONGFROMMR(mr)) return false;
    // The owner can change oi through the pointer it got. If it leaves fsState set and different
    // from fsStateOld, the row is inverted here to show the selection; an owner that draws the
    // highlight itself clears fsState or makes the two equal. Difference with white turns a
    // channel of 0x20 into 0xDF.
    if (oi.fsState && oi.fsState != oi.fsStateOld) {
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(rc, Qt::white);
    }
    return true;
}

void ListBox::DrawPlain(QPainter& p, LONG index, const QRect& rc) {
    bool fSel = index == sel_;
    if (fSel) p.fillRect(rc, palette().color(QPalette::Highlight));
    p.setPen(palette().color(fSel ? QPalette::HighlightedText : QPalette::Text));
    p.setFont(font());
    p.drawText(rc.adjusted(kTextMargin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               FromPm(items_[size_t(index)].text));
}

void ListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the number of full rows, and with it the range and page step.
    Relayout();
}

// No pixels are moved: rows are placed from the scroll bar's value, so a full repaint shows the
// new position.
void ListBox::scrollContentsBy(int, int) { viewport()->update(); }

void ListBox::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ListBox::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    EnsureLayout();
    setFocus(Qt::MouseFocusReason);
    // With top row 3 and rows of 18, a click at y 40 hits row 3 + 2 = 5. A click below the last
    // item finds none and only takes the focus.
    LONG index = verticalScrollBar()->value() + LONG(event->position().y()) / ItemHeight();
    if (event->button() == Qt::LeftButton && At(index)) MoveSelection(index);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // Handled as a press first, so LN_SELECT for a newly hit item reaches the owner before
    // LN_ENTER.
    mousePressEvent(event);
    Entered();
}

void ListBox::Entered() {
    if (sel_ != LIT_NONE) NotifyOwner(Hwnd(), LN_ENTER);
}

void ListBox::MoveSelection(LONG index) {
    EnsureLayout();
    index = std::clamp(index, LONG(0), Count() - 1);
    if (index < 0) return;
    // Scrolls only as far as needed: with top 3 and 5 full rows, items 3 to 7 stay put, while item
    // 9 makes 5 the top and so becomes the last full row.
    LONG top = verticalScrollBar()->value();
    if (index < top)
        SetTop(index);
    else if (index >= top + FullRows())
        SetTop(index - FullRows() + 1);
    Select(index, true);
}

/* Moving keys move the selection (the first of them selects the top item);
 * anything else is not the list's (Enter is told to the owner by the
 * window procedure, since in a dialog it never reaches the widget). */
void ListBox::keyPressEvent(QKeyEvent* event) {
    EnsureLayout();
    LONG cur = sel_, page = FullRows();
    LONG target = LIT_NONE;
    switch (event->key()) {
    case Qt::Key_Up: target = cur - 1; break;
    case Qt::Key_Down: target = cur + 1; break;
    case Qt::Key_PageUp: target = cur - page; break;
    case Qt::Key_PageDown: target = cur + page; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = Count() - 1; break;
    // An ignored key goes on to the parent widget.
    default: event->ignore(); return;
    }
    // Replaces whatever target was computed, since that started from LIT_NONE and means nothing as
    // an index.
    if (cur == LIT_NONE) target = verticalScrollBar()->value();
    MoveSelection(target);
    event->accept();
}

namespace {

/* One row of a list box. */
class ListItemAccessible : public QAccessibleInterface {
public:
    // Keeps a position, not an item: after an insertion or deletion it speaks for whatever item
    // stands there now. The QPointer turns null when the list is destroyed, hence the checks in
    // the methods below.
    ListItemAccessible(ListBox* list, int index) : list_(list), index_(index) {}

    bool isValid() const override { return list_ && list_->At(index_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const ListBox::Item* item = list_ ? list_->At(index_) : nullptr;
        if (!item || t != QAccessible::Name) return QString();
        return FromPm(item->text).simplified();  // the columns' blanks read as one
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        QRect rc = list_->RowRect(index_);
        // RowRect counts from the viewport, while accessibility wants screen coordinates.
        return QRect(list_->viewport()->mapToGlobal(rc.topLeft()), rc.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!list_) return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = list_->Selection(LIT_FIRST) == index_;
        s.disabled = !list_->isEnabled();
        QRect rc = list_->RowRect(index_);
        s.invisible = !list_->isVisible() || !list_->viewport()->rect().intersects(rc);
        return s;
    }

private:
    QPointer<ListBox> list_;
    int index_;
};

/* The list, whose children are its rows (made when first asked for). */
class ListAccessible : public WindowAccessible {
public:
    ListAccessible(ListBox* w, HWND hwnd) : WindowAccessible(w, hwnd, QAccessible::List) {}
    ~ListAccessible() override {
        // The registered rows live in Qt's accessibility cache, which would keep them after the
        // list's interface is gone.
        for (const auto& [index, id] : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(List()->Count()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // The same index gets the same interface each time, so a screen reader can recognise a row
        // it has met before.
        auto it = ids_.find(index);
        if (it != ids_.end()) return QAccessible::accessibleInterface(it->second);
        auto* item = new ListItemAccessible(List(), index);
        ids_[index] = QAccessible::registerAccessibleInterface(item);
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches only the rows handed out so far; any other interface gives -1.
        for (const auto& [index, id] : ids_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        return -1;
    }

private:
    // The cast holds because the constructor accepts only a ListBox.
    ListBox* List() const { return static_cast<ListBox*>(widget()); }
    mutable std::map<int, QAccessible::Id> ids_;
};

}  // namespace

QAccessibleInterface* ListBox::NewAccessible() { return new ListAccessible(this, Hwnd()); }

}  // namespace pm
