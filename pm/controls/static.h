/*
 * static.h — WC_STATIC: text (SS_TEXT with DT_* alignment), group boxes
 * (SS_GROUPBOX, the text as the caption) and icons (SS_ICON, the icon set
 * with SM_SETHANDLE). The style is read at each paint, so a change through
 * WinSetWindowBits takes effect at once. A static with WS_TABSTOP takes the
 * focus (a click or Tab) and shows it with a focus mark; such an icon is a
 * button to a screen reader, named by its window text.
 */
#ifndef PM_CONTROLS_STATIC_H
#define PM_CONTROLS_STATIC_H

#include "pm/controls/control.h"

#include <QWidget>

namespace pm {

/* The kind of a static (SS_TEXT, SS_GROUPBOX, SS_ICON): the low four bits
 * of its style; the DT_* bits above them align a text. */
constexpr ULONG kStaticKindMask = 0x000Fu;
constexpr ULONG StaticKind(ULONG flStyle) { return flStyle & kStaticKindMask; }

class StaticControl : public QWidget, public Control {
public:
    StaticControl(HWND hwnd, QWidget* parent);
    HPOINTER Icon() const { return hptr_; }
    void SetIcon(HPOINTER hptr);
    void TextChanged() override { update(); }
    void PresParamsChanged() override;
    void StyleChanged() override;
    QAccessibleInterface* NewAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void PaintText(QPainter& p, ULONG style);
    void PaintGroupBox(QPainter& p);
    void PaintIcon(QPainter& p);
    void PaintFocus(QPainter& p);

    HPOINTER hptr_ = NULLHANDLE;
};

QWidget* CreateStatic(Window* pwnd, QWidget* parent);
MRESULT EXPENTRY StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm

#endif /* PM_CONTROLS_STATIC_H */
