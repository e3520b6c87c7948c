/*
 * button.h — WC_BUTTON: push buttons (BS_PUSHBUTTON, BS_DEFAULT), radio
 * buttons (BS_RADIOBUTTON, BS_AUTORADIOBUTTON) and check boxes
 * (BS_CHECKBOX, BS_AUTOCHECKBOX).
 *
 * A push button posts WM_COMMAND (id, CMDSRC_PUSHBUTTON) to its owner; the
 * others send WM_CONTROL (id, BN_CLICKED). An automatic radio button that
 * is clicked, or checked with BM_SETCHECK, clears the other radio buttons
 * of its group: the siblings from the nearest one with WS_GROUP at or
 * before it up to the next one with WS_GROUP.
 */
#ifndef PM_CONTROLS_BUTTON_H
#define PM_CONTROLS_BUTTON_H

#include "pm/controls/control.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

namespace pm {

/* A button of one Qt kind: clicks notify the owner; whether a click checks
 * the button follows its style, not Qt's rules. */
template <class QtButton> class Button : public QtButton, public Control {
public:
    Button(HWND hwnd, QWidget* parent);
    void TextChanged() override;
    void PresParamsChanged() override;
    void StyleChanged() override;
    QAccessibleInterface* NewAccessible() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Clicked();
    bool fMouse_ = false; /* the click being handled came from the mouse */
};

using PushButton = Button<QPushButton>;
using RadioButton = Button<QRadioButton>;
using CheckBox = Button<QCheckBox>;

QWidget* CreateButton(Window* pwnd, QWidget* parent);
MRESULT EXPENTRY ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace pm

#endif /* PM_CONTROLS_BUTTON_H */
