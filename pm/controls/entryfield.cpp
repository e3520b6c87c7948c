/* entryfield.cpp — the entry field control. */
#include "pm/controls/entryfield.h"

#include "pm/controls/control.h"
#include "pm/controls/text.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QValidator>

#include <utility>

namespace pm {

namespace {

constexpr int kFrame = 2; /* the frame of ES_MARGIN, each side */

/* Typing may not pass the text limit nor bring characters that the
 * program's single-byte text cannot hold. */
class LimitValidator : public QValidator {
public:
    explicit LimitValidator(EntryField* field) : QValidator(field), field_(field) {}
    State validate(QString& input, int&) const override {
        return field_->AcceptsTyped(input) ? Acceptable : Invalid;
    }

private:
    EntryField* field_;
};

}  // namespace

EntryField::EntryField(HWND hwnd, QWidget* parent) : QLineEdit(parent), Control(hwnd) {
    setValidator(new LimitValidator(this));
    PresParamsChanged();
    StyleChanged();
    TextChanged();
    fChanged_ = false;
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { Edited(t); });
}

void EntryField::PresParamsChanged() {
    ApplyPresParams(Hwnd(), this, QPalette::Base, QPalette::Text);
}

bool EntryField::AcceptsTyped(const QString& text) const {
    if (fSetting_) return true;
    for (QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return text.size() <= limit_ || text.size() <= cchLast_;
}

void EntryField::TextChanged() {
    const Window* pwnd = FindWindow(Hwnd());
    if (!pwnd) return;
    QString text = FromPm(pwnd->text);
    cchLast_ = text.size();
    if (!MayShowLater()) {
        ApplyPending();
        Show(text);
        return;
    }
    bool fDiffers = text != (fPending_ ? pending_ : this->text());
    pending_ = text;
    if (!fPending_) {
        fPending_ = true;
        DeferUntilPaint(this, [this] { ApplyPending(); });
        update();
    }
    if (!fDiffers) return;
    fChanged_ = true;
    NotifyOwner(Hwnd(), EN_CHANGE);
}

/* A field being typed in shows each change at once (the cursor and the
 * selection follow the text), and so does one a screen reader may read. */
bool EntryField::MayShowLater() const {
    return isVisible() && !hasFocus() && !QAccessible::isActive();
}

void EntryField::Show(const QString& text) {
    fSetting_ = true;
    setText(text);
    fSetting_ = false;
}

void EntryField::ApplyPending() {
    if (!fPending_) return;
    fPending_ = false;
    fQuiet_ = true;
    Show(pending_);
    fQuiet_ = false;
}

/* Whatever the field is about to do (paint, take a key or a click, gain the
 * focus), it does with the text the program set last. */
bool EntryField::event(QEvent* event) {
    ApplyPending();
    return QLineEdit::event(event);
}

bool EntryField::TakeChanged() {
    bool f = fChanged_;
    fChanged_ = false;
    return f;
}

void EntryField::StyleChanged() {
    ULONG style = ControlStyle(Hwnd());
    setReadOnly(style & ES_READONLY);
    setEchoMode(style & ES_UNREADABLE ? QLineEdit::Password : QLineEdit::Normal);
    setFrame(style & ES_MARGIN);
    Qt::Alignment align = style & ES_CENTER  ? Qt::AlignHCenter
                          : style & ES_RIGHT ? Qt::AlignRight
                                             : Qt::AlignLeft;
    setAlignment(align | Qt::AlignVCenter);
}

void EntryField::Edited(const QString& text) {
    cchLast_ = text.size();
    if (fQuiet_) return;
    fChanged_ = true;
    if (Window* pwnd = FindWindow(Hwnd())) pwnd->text = ToPm(text);
    NotifyOwner(Hwnd(), EN_CHANGE);
}

/* Alt+letter is a mnemonic of the frame's menu, never typed text. */
void EntryField::keyPressEvent(QKeyEvent* event) {
    bool fAltGr = (event->modifiers() & Qt::GroupSwitchModifier) ||
                  (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) ==
                      (Qt::AltModifier | Qt::ControlModifier);
    if ((event->modifiers() & Qt::AltModifier) && !fAltGr && !event->text().isEmpty()) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

/* A field lower than a line of its text within its frame (templates give
 * fields 4 and 8 dialog units high) grows about its middle so that the text
 * can be read; the window keeps the size it was given. */
void EntryField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    int cyNeed = fontMetrics().height() + (hasFrame() ? 2 * kFrame : 0);
    if (height() >= cyNeed) return;
    QRect rc = geometry();
    rc.setTop(rc.top() - (cyNeed - rc.height()) / 2);
    rc.setHeight(cyNeed);
    setGeometry(rc);
}

void EntryField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    NotifyOwner(Hwnd(), EN_SETFOCUS);
}

void EntryField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    NotifyOwner(Hwnd(), EN_KILLFOCUS);
}

QWidget* CreateEntryField(Window* pwnd, QWidget* parent) {
    return new EntryField(pwnd->hwnd, parent);
}

namespace {

/* EM_SETREADONLY keeps ES_READONLY of the style in step. */
MRESULT SetReadOnly(HWND hwnd, EntryField* w, bool fReadOnly) {
    bool fWas = w->isReadOnly();
    if (Window* pwnd = FindWindow(hwnd))
        pwnd->style = fReadOnly ? (pwnd->style | ES_READONLY) : (pwnd->style & ~ES_READONLY);
    w->setReadOnly(fReadOnly);
    return MRFROMLONG(fWas);
}

MRESULT SetSelection(EntryField* w, MPARAM mp1) {
    w->ApplyPending();
    int ichMin = SHORT1FROMMP(mp1), ichMax = SHORT2FROMMP(mp1);
    if (ichMax < ichMin) std::swap(ichMin, ichMax);
    w->setSelection(ichMin, ichMax - ichMin);
    return MRFROMLONG(TRUE);
}

MRESULT QuerySelection(EntryField* w) {
    w->ApplyPending();
    if (!w->hasSelectedText())
        return MRFROMP(MPFROM2SHORT(w->cursorPosition(), w->cursorPosition()));
    int start = w->selectionStart();
    return MRFROMP(MPFROM2SHORT(start, start + w->selectedText().size()));
}

}  // namespace

MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* w = ControlOf<EntryField>(hwnd);
    if (!w) return ControlDefProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case EM_SETTEXTLIMIT:
        w->SetLimit(SHORT1FROMMP(mp1));
        return MRFROMLONG(TRUE);
    case EM_SETREADONLY:
        return SetReadOnly(hwnd, w, SHORT1FROMMP(mp1) != 0);
    case EM_QUERYREADONLY:
        return MRFROMLONG(w->isReadOnly());
    case EM_QUERYCHANGED:
        return MRFROMLONG(w->TakeChanged());
    case EM_SETSEL:
        return SetSelection(w, mp1);
    case EM_QUERYSEL:
        return QuerySelection(w);
    default:
        return ControlDefProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

}  // namespace pm
