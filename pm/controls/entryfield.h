/*
 * entryfield.h — WC_ENTRYFIELD: a one-line entry field over QLineEdit.
 *
 * The text limit refuses typing past it, while text set by the program is
 * shown whole even when it is longer. The window record's text follows
 * every change, and the owner hears EN_CHANGE, EN_SETFOCUS, EN_KILLFOCUS.
 *
 * Qt lays out and shapes the whole line on every change of a QLineEdit's
 * text, which cost the GUI thread about 35 us each time. Text the program
 * sets while the field is shown, not being typed in and not watched by a
 * screen reader is therefore laid out only when the field is next painted
 * or gets an event of its own, so that a field the program rewrites many
 * times a frame (the auto-update's balance) is laid out once. The owner
 * still hears EN_CHANGE at once.
 */
#ifndef PM_CONTROLS_ENTRYFIELD_H
#define PM_CONTROLS_ENTRYFIELD_H

#include "pm/controls/control.h"

#include <QLineEdit>

namespace pm {

class EntryField : public QLineEdit, public Control {
public:
    EntryField(HWND hwnd, QWidget* parent);

    LONG Limit() const { return limit_; }
    void SetLimit(LONG limit) { limit_ = limit; }
    /* Shows the window record's text, whatever its length. */
    void TextChanged() override;
    /* Puts the text the program set last into the QLineEdit, if it waits. */
    void ApplyPending();
    void PresParamsChanged() override;
    void StyleChanged() override;
    bool TakeChanged();
    /* What typing may leave in the field. */
    bool AcceptsTyped(const QString& text) const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Edited(const QString& text);
    bool MayShowLater() const;
    void Show(const QString& text);

    LONG limit_ = 32;
    qsizetype cchLast_ = 0;
    bool fSetting_ = false;
    bool fChanged_ = false;
    bool fPending_ = false; /* pending_ is the program's text, not yet in the QLineEdit */
    bool fQuiet_ = false;   /* a pending text goes in: its EN_CHANGE went out already */
    QString pending_;
};

QWidget* CreateEntryField(Window* pwnd, QWidget* parent);
MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm

#endif /* PM_CONTROLS_ENTRYFIELD_H */
