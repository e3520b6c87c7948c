/* static.cpp — the static control: text, group box, icon. */
#include "pm/controls/static.h"

#include "pm/controls/accessible.h"
#include "pm/controls/control.h"
#include "pm/controls/text.h"
#include "pm/draw/colors.h"
#include "pm/draw/icons.h"
#include "pm/draw/ps.h"

#include <QFontMetrics>
#include <QPainter>

namespace pm {

namespace {

constexpr int kCaptionIndent = 6; /* of a group box's caption, and the gap around it */
constexpr int kCaptionGap = 2;

}  // namespace

StaticControl::StaticControl(HWND hwnd, QWidget* parent) : QWidget(parent), Control(hwnd) {
    PresParamsChanged();
    StyleChanged();
}

void StaticControl::PresParamsChanged() {
    ApplyPresParams(Hwnd(), this, QPalette::Window, QPalette::WindowText);
    update();
}

void StaticControl::SetIcon(HPOINTER hptr) {
    hptr_ = hptr;
    update();
}

/* A group box lies over the controls it frames: clicks go through it. An
 * icon fills its own background, so that repainting it (as its parent does
 * from its own paint) never has the parent painted again beneath it. */
void StaticControl::StyleChanged() {
    ULONG kind = StaticKind(ControlStyle(Hwnd()));
    setAttribute(Qt::WA_TransparentForMouseEvents, kind == SS_GROUPBOX);
    setAutoFillBackground(kind == SS_ICON);
    const Window* pwnd = FindWindow(Hwnd());
    setFocusPolicy(pwnd && (pwnd->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void StaticControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void StaticControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void StaticControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawQueued(Hwnd(), p);
    if (PresParamColor(FindWindow(Hwnd()), PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX))
        p.fillRect(rect(), palette().color(QPalette::Window));
    ULONG style = ControlStyle(Hwnd());
    switch (StaticKind(style)) {
    case SS_TEXT: PaintText(p, style); break;
    case SS_GROUPBOX: PaintGroupBox(p); break;
    case SS_ICON: PaintIcon(p); break;
    default: break;
    }
    if (hasFocus()) PaintFocus(p);
}

/* A dotted frame in the highlight colour just inside the edge, however the
 * focus came (the style's own mark shows only after Tab). */
void StaticControl::PaintFocus(QPainter& p) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

void StaticControl::PaintText(QPainter& p, ULONG style) {
    const Window* pwnd = FindWindow(Hwnd());
    if (!pwnd) return;
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), TextFlagsFromDt(style & ~kStaticKindMask), FromPm(pwnd->text));
}

/* An etched frame whose top line runs through the middle of the caption. */
void StaticControl::PaintGroupBox(QPainter& p) {
    const Window* pwnd = FindWindow(Hwnd());
    if (!pwnd) return;
    QString caption = FromPm(pwnd->text);
    QFontMetrics fm(font());
    QRect frame = rect().adjusted(0, fm.height() / 2, -2, -2);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));
    if (caption.isEmpty()) return;
    QRect rcText(kCaptionIndent, 0, fm.horizontalAdvance(caption) + 2 * kCaptionGap, fm.height());
    p.fillRect(rcText, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rcText, Qt::AlignCenter, caption);
}

/* At the system icon size, from the art that fits the screen's device
 * pixels (sharp on a screen scaled by 2). */
void StaticControl::PaintIcon(QPainter& p) {
    const Pointer* ptr = FindPointer(hptr_);
    if (!ptr) return;
    int size = ptr->image.width();
    QPixmap icon = PointerPixmap(hptr_, size, devicePixelRatioF());
    p.drawPixmap((width() - size) / 2, (height() - ptr->image.height()) / 2, icon);
}

namespace {

/* A text is a label, a group box a grouping, an icon a picture (a button
 * when it takes the focus: Enter opens what it stands for); the name is the
 * text. */
class StaticAccessible : public WindowAccessible {
public:
    StaticAccessible(QWidget* w, HWND hwnd) : WindowAccessible(w, hwnd, RoleOf(hwnd)) {}

private:
    static QAccessible::Role RoleOf(HWND hwnd) {
        const Window* pwnd = FindWindow(hwnd);
        switch (pwnd ? StaticKind(pwnd->style) : SS_TEXT) {
        case SS_GROUPBOX: return QAccessible::Grouping;
        case SS_ICON: return pwnd->style & WS_TABSTOP ? QAccessible::Button : QAccessible::Graphic;
        default: return QAccessible::StaticText;
        }
    }
};

}  // namespace

QAccessibleInterface* StaticControl::NewAccessible() { return new StaticAccessible(this, Hwnd()); }

QWidget* CreateStatic(Window* pwnd, QWidget* parent) {
    return new StaticControl(pwnd->hwnd, parent);
}

MRESULT EXPENTRY StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* w = ControlOf<StaticControl>(hwnd);
    if (!w) return ControlDefProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case SM_SETHANDLE:
        w->SetIcon(HPOINTER(ULONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case SM_QUERYHANDLE:
        return MRFROMLONG(LONG(w->Icon()));
    default:
        return ControlDefProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

}  // namespace pm
