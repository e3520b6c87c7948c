/*
 * control.h — what the built-in controls share: finding a control's widget,
 * its text, presentation parameters and notifications to its owner.
 */
#ifndef PM_CONTROLS_CONTROL_H
#define PM_CONTROLS_CONTROL_H

#include "pm/core/window.h"

#include <QPalette>

class QAccessibleInterface;

namespace pm {

/* What every control widget is besides its Qt class: the window it
 * realises and what it does when the window's text, presentation parameters
 * or style change. */
class Control {
public:
    explicit Control(HWND hwnd) : hwnd_(hwnd) {}
    virtual ~Control() = default;
    HWND Hwnd() const { return hwnd_; }
    virtual void TextChanged() {}
    virtual void PresParamsChanged() {}
    virtual void StyleChanged() {}
    /* The interface a screen reader hears the control through (asked once
     * by the factory in accessible.cpp); null: Qt's own for its widget. */
    virtual QAccessibleInterface* NewAccessible() { return nullptr; }

private:
    HWND hwnd_;
};

/* The messages every control handles alike (window text, presentation
 * parameters, style); the rest goes to WinDefWindowProc. */
MRESULT ControlDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The widget of a control, as its own class; null when hwnd is not one. */
template <class T> T* ControlOf(HWND hwnd) { return dynamic_cast<T*>(WidgetOf(hwnd)); }

/* WM_SETWINDOWPARAMS: keeps the new text in the window record. TRUE when the
 * text was part of the change. */
bool SetWindowParams(HWND hwnd, MPARAM mp1);
/* WM_QUERYWINDOWPARAMS: answers from the window record's text. */
MRESULT QueryWindowParams(HWND hwnd, MPARAM mp1);

/* Gives the widget the font and colours of the window's presentation
 * parameters; colours go to the roles given. */
void ApplyPresParams(HWND hwnd, QWidget* widget, QPalette::ColorRole roleBack,
                     QPalette::ColorRole roleFore);
/* The zero-terminated string value of a presentation parameter, or null. */
const char* PresParamString(const Window* pwnd, ULONG id);

/* Sends WM_CONTROL (id, code) to the control's owner. */
MRESULT NotifyOwner(HWND hwnd, USHORT usCode);

/* The control styles in the low 16 bits of a window's style. */
ULONG ControlStyle(HWND hwnd);

}  // namespace pm

#endif /* PM_CONTROLS_CONTROL_H */
