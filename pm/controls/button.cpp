/* button.cpp — push buttons, radio buttons and check boxes. */
#include "pm/controls/button.h"

#include "pm/controls/accessible.h"
#include "pm/controls/text.h"
#include "pm/draw/colors.h"

#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pm {

namespace {

// Gives push buttons, radio buttons and check boxes a Qt widget each and ties it to the window
// that the rest of the layer addresses by handle. CreateButton picks the widget from the style's
// button kind, and ButtonWndProc turns BM_ messages into calls on it. A click runs through Qt's
// nextCheckState and clicked signal into Clicked, which tells the owner. Kind and default flag
// live in the window's style, while the check state lives in the Qt widget alone.
constexpr int kFaceInset = 2; /* the frame of a push button */

/* Checks one radio button and clears the others of its group. */
void CheckInGroup(HWND hwnd) {
    // setChecked does not emit clicked, so clearing the rest of the group sends the owner no
    // notifications.
    for (HWND h : RadioGroupOf(hwnd))
        if (auto* b = ControlOf<QAbstractButton>(h)) b->setChecked(h == hwnd);
}

/* A button: our radio buttons clear their group themselves, so Qt's own
 * interface (which tells a radio button by Qt's exclusive groups) would
 * call them check boxes. */
class ButtonAccessible : public WindowAccessible {
public:
    // RoleOf is static because it runs before the base class is constructed.
    ButtonAccessible(QAbstractButton* w, HWND hwnd) : WindowAccessible(w, hwnd, RoleOf(hwnd)) {}

    QAccessible::State state() const override {
        QAccessible::State s = WindowAccessible::state();
        const Window* pwnd = FindWindow(Hwnd());
        if (role() == QAccessible::Button) {
            // Read from the window's style, which SetDefault keeps current.
            s.defaultButton = pwnd && (pwnd->style & BS_DEFAULT);
            s.pressed = Button()->isDown();
        } else {
            s.checkable = true;
            s.checked = Button()->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override {
        return {role() == QAccessible::Button ? pressAction() : toggleAction()};
    }
    void doAction(const QString& action) override {
        if (!actionNames().contains(action) || !Button()->isEnabled()) return;
        Button()->click();  // notifies the owner as a click of the user's does
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
    static QAccessible::Role RoleOf(HWND hwnd) {
        const Window* pwnd = FindWindow(hwnd);
        if (IsRadioButton(pwnd)) return QAccessible::RadioButton;
        if (IsPushButton(pwnd)) return QAccessible::Button;
        return QAccessible::CheckBox;
    }
};

}  // namespace

template <class QtButton>
Button<QtButton>::Button(HWND hwnd, QWidget* parent) : QtButton(parent), Control(hwnd) {
    this->setCheckable(ButtonKind(ControlStyle(hwnd)) != BS_PUSHBUTTON);
    // With auto-default on, Qt would let a push button become the default on gaining focus; here
    // BS_DEFAULT alone decides.
    if constexpr (std::is_same_v<QtButton, QPushButton>) this->setAutoDefault(false);
    // Qt's exclusivity would group by parent widget and refuse to uncheck the checked button, so
    // CheckInGroup could not clear it.
    if constexpr (std::is_same_v<QtButton, QRadioButton>) this->setAutoExclusive(false);
    TextChanged();
    PresParamsChanged();
    StyleChanged();
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { Clicked(); });
}

template <class QtButton> QAccessibleInterface* Button<QtButton>::NewAccessible() {
    return new ButtonAccessible(this, Hwnd());
}

template <class QtButton> void Button<QtButton>::TextChanged() {
    if (const Window* pwnd = FindWindow(Hwnd())) this->setText(MnemonicText(pwnd->text));
}

template <class QtButton> void Button<QtButton>::PresParamsChanged() {
    ApplyPresParams(Hwnd(), this, QPalette::Button, QPalette::ButtonText);
}

template <class QtButton> void Button<QtButton>::StyleChanged() {
    if constexpr (std::is_same_v<QtButton, QPushButton>)
        this->setDefault(ControlStyle(Hwnd()) & BS_DEFAULT);
}

/* A push button with a background colour shows exactly that colour on its
 * face; the style draws its frame and label. */
template <class QtButton> void Button<QtButton>::paintEvent(QPaintEvent* event) {
    auto face = PresParamColor(FindWindow(Hwnd()), PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX);
    if (!std::is_same_v<QtButton, QPushButton> || !face) {
        QtButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton opt;
    this->initStyleOption(&opt);
    p.drawControl(QStyle::CE_PushButtonBevel, opt);
    // Filled after the bevel and before the label, or the colour would hide the text. An 80 by 24
    // button gets a 76 by 20 fill, leaving the frame visible.
    p.fillRect(this->rect().adjusted(kFaceInset, kFaceInset, -kFaceInset, -kFaceInset),
               this->isDown() ? face->darker(115) : *face);
    p.drawControl(QStyle::CE_PushButtonLabel, opt);
}

/* Only the automatic kinds change their own check; an automatic radio
 * button's group is cleared in Clicked. */
template <class QtButton> void Button<QtButton>::nextCheckState() {
    // Qt calls this before it emits clicked, so Clicked and the owner already see the new check.
    // The other kinds keep their check until BM_SETCHECK changes it.
    switch (ButtonKind(ControlStyle(Hwnd()))) {
    case BS_AUTORADIOBUTTON: this->setChecked(true); break;
    case BS_AUTOCHECKBOX: this->setChecked(!this->isChecked()); break;
    default: break;
    }
}

template <class QtButton> void Button<QtButton>::mouseReleaseEvent(QMouseEvent* event) {
    // Qt emits clicked inside the base handler, so the flag is set exactly while Clicked runs for
    // a mouse click; keyboard clicks and BM_CLICK find it false.
    fMouse_ = true;
    QtButton::mouseReleaseEvent(event);
    fMouse_ = false;
}

template <class QtButton> void Button<QtButton>::Clicked() {
    const Window* pwnd = FindWindow(Hwnd());
    if (!pwnd) return;
    ULONG kind = ButtonKind(pwnd->style);
    // The group is cleared before the owner is notified, so an owner that queries the buttons
    // finds one checked.
    if (kind == BS_AUTORADIOBUTTON) CheckInGroup(Hwnd());
    if (kind != BS_PUSHBUTTON) {
        NotifyOwner(Hwnd(), BN_CLICKED);
        return;
    }
    // Posted, not sent: the owner acts after Qt's click handling has returned, and may then
    // destroy the dialog with this button in it.
    WinPostMsg(pwnd->hwndOwner, WM_COMMAND, MPFROMSHORT(pwnd->id),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, fMouse_));
}

// The template bodies are in this source file, so each Qt class used with Button needs its
// instantiation here to link.
template class Button<QPushButton>;
template class Button<QRadioButton>;
template class Button<QCheckBox>;

QWidget* CreateButton(Window* pwnd, QWidget* parent) {
    switch (ButtonKind(pwnd->style)) {
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return new RadioButton(pwnd->hwnd, parent);
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: return new CheckBox(pwnd->hwnd, parent);
    default: return new PushButton(pwnd->hwnd, parent);
    }
}

namespace {

// Returns the check from before the change. Checking an automatic radio button clears its group;
// unchecking one leaves the others alone.
MRESULT SetCheck(HWND hwnd, QAbstractButton* b, bool fCheck) {
    bool fWas = b->isChecked();
    if (fCheck && ButtonKind(ControlStyle(hwnd)) == BS_AUTORADIOBUTTON)
        CheckInGroup(hwnd);
    else
        b->setChecked(fCheck);
    return MRFROMLONG(fWas);
}

MRESULT SetDefault(HWND hwnd, bool fDefault) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return MRFROMLONG(FALSE);
    pwnd->style = fDefault ? (pwnd->style | BS_DEFAULT) : (pwnd->style & ~BS_DEFAULT);
    // The style bit alone would not alter the widget; StyleChanged passes it on to Qt.
    if (auto* control = ControlOf<Control>(hwnd)) control->StyleChanged();
    return MRFROMLONG(TRUE);
}

}  // namespace

MRESULT EXPENTRY ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* b = ControlOf<QAbstractButton>(hwnd);
    // Without a button widget behind the handle, even BM_ messages take the default path.
    if (!b) return ControlDefProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case BM_CLICK:
        b->click();
        return MRFROMLONG(TRUE);
    case BM_QUERYCHECK:
        return MRFROMLONG(b->isChecked());
    case BM_SETCHECK:
        return SetCheck(hwnd, b, SHORT1FROMMP(mp1) != 0);
    case BM_SETDEFAULT:
        return SetDefault(hwnd, SHORT1FROMMP(mp1) != 0);
    default:
        return ControlDefProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

}  // namespace pm
