/*
 * entryfield.h — WC_ENTRYFIELD: a one-line entry field over QLineEdit.
 *
 * The text limit refuses typing past it, while text set by the program is
 * shown whole even when it is longer. The window record's text follows
 * every change, and the owner hears EN_CHANGE, EN_SETFOCUS, EN_KILLFOCUS.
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
    void PresParamsChanged() override;
    void StyleChanged() override;
    bool TakeChanged();
    /* What typing may leave in the field. */
    bool AcceptsTyped(const QString& text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Edited(const QString& text);

    LONG limit_ = 32;
    qsizetype cchLast_ = 0;
    bool fSetting_ = false;
    bool fChanged_ = false;
};

QWidget* CreateEntryField(Window* pwnd, QWidget* parent);
MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm

#endif /* PM_CONTROLS_ENTRYFIELD_H */
