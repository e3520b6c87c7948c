/*
 * accessible.h — screen-reader access to the layer's windows (Qt's
 * accessibility interfaces for our widget classes): the factory Qt asks,
 * the interface of windows with children, and the names of dialog fields.
 */
#ifndef PM_CONTROLS_ACCESSIBLE_H
#define PM_CONTROLS_ACCESSIBLE_H

#include "pm/core/window.h"

#include <QAccessibleWidget>
#include <QString>

#include <vector>

namespace pm {

/* The interface of a window with children (a frame's client area, a
 * dialog, a client window) and the base of the controls' own: the children
 * come in the window's order, which for a dialog is its template (tab)
 * order, whatever their stacking; the name is the window's text. A control
 * gives its own interface through Control::NewAccessible, beside the
 * control. */
class WindowAccessible : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* w, HWND hwnd, QAccessible::Role role)
        : QAccessibleWidget(w, role), hwnd_(hwnd) {}

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;

protected:
    HWND Hwnd() const { return hwnd_; }

private:
    std::vector<QWidget*> Kids() const;

    HWND hwnd_;
};

/* A label's text as a screen reader says it: no mnemonic marker, no blanks
 * around it. */
QString LabelText(const Window* pwnd);

/* Puts our interfaces before Qt's own; called once the application exists. */
void InstallAccessibility();

/* The accessible name of an entry field, from the labels around it
 * (NameDialogFields, declared in window.h, gives it to a dialog's fields). */
QString FieldName(HWND hwndField);

}  // namespace pm

#endif /* PM_CONTROLS_ACCESSIBLE_H */
