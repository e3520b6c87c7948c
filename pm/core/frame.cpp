/*
 * frame.cpp — frame windows: the standard frame with its client, the
 * classic frame size, the action bar, the icon, activation and minimising.
 *
 * A top-level frame is a native window whose content is the frame's size
 * less its border; the window manager draws the title bar outside it.
 * A frame that is a child of another window draws itself: its icon with its
 * title beneath while it is minimised.
 */
#include "pm/core/core.h"
#include "pm/core/plainwidget.h"
#include "pm/draw/ps.h"

#include <QEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>

namespace pm {
namespace {

// Runs the life of a frame: WinCreateStdWindow builds it hidden, adds the client and the action
// bar, lays them out and then shows it, while FrameWndProc answers its messages and passes
// commands, activation and close requests on to the client. State changes arrive from two sides,
// from the program through MinimizeFrame and RestoreFrame and from the window manager through
// FrameWidget's events, and both end in the same two functions. FrameData holds what they share:
// the creation flags, the minimised flag, the saved geometry and the flag that marks a native
// change as the layer's own.
constexpr LONG kTitleBar = 20;
constexpr LONG kSizeBorder = 4;
constexpr LONG kDlgBorder = 3;

// The Qt side of a frame. It holds the window by handle and looks it up for each event, as the
// window may be gone by then. The host child covers the area inside border and title;
// SyncFrameWidget finds it by its object name, so the name here and the one there must stay the
// same.
class FrameWidget : public QWidget {
public:
    FrameWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
        host_ = new QWidget(this);
        host_->setObjectName(QStringLiteral("pmhost"));
        host_->show();
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override {
        // Spontaneous events come from the window system. Moves and sizes that the program sets
        // through Qt are not reported back as if the user had made them.
        if (event->spontaneous() && isWindow()) NativeGeometryChanged(hwnd_);
    }
    void resizeEvent(QResizeEvent* event) override {
        // Only a top-level host fills the whole widget; the host of a child frame must leave room
        // for the border and title drawn here, and SyncFrameWidget places it.
        if (isWindow()) host_->setGeometry(rect());
        if (event->spontaneous() && isWindow()) NativeGeometryChanged(hwnd_);
    }

private:
    void PaintIcon(QPainter& p, Window* pwnd);
    static void DrawTitleLines(QPainter& p, const QRect& rect, const QString& title);
    HWND hwnd_;
    QWidget* host_;
};

void FrameWidget::paintEvent(QPaintEvent*) {
    Window* pwnd = FindWindow(hwnd_);
    if (!pwnd) return;
    QPainter p(this);
    DrawQueued(hwnd_, p);
    if (isWindow()) return;
    if (pwnd->frame->fMinimized) {
        PaintIcon(p, pwnd);
        return;
    }
    LONG b = FrameBorder(pwnd), t = FrameTitle(pwnd);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().dark().color());
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height, so
    // the rectangle is made one smaller to keep the right and bottom edges inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (t) {
        QRect title(b, b, width() - 2 * b, t);
        p.fillRect(title, palette().highlight());
        p.setPen(palette().highlightedText().color());
        p.setFont(DialogFont());
        p.drawText(title, Qt::AlignCenter, QString::fromLatin1(pwnd->text.c_str()));
    }
}

// Draws the icon centred at the top edge and the title from two pixels below it down to the
// bottom. Without a usable icon a plain bordered square stands in; its outline is inset by 3
// rather than 2 at the right and bottom so that drawRect's extra pixel lands on the edge of the
// fill. With a 32-pixel icon both cover pixels 2 to 29.
void FrameWidget::PaintIcon(QPainter& p, Window* pwnd) {
    int cxIcon = WinQuerySysValue(HWND_DESKTOP, SV_CXICON);
    QPixmap icon = PointerPixmap(pwnd->frame->hptrIcon, cxIcon, devicePixelRatioF());
    QRect iconRect((width() - cxIcon) / 2, 0, cxIcon, cxIcon);
    if (icon.isNull()) {
        p.fillRect(iconRect.adjusted(2, 2, -2, -2), palette().button());
        p.setPen(palette().dark().color());
        p.drawRect(iconRect.adjusted(2, 2, -3, -3));
    } else {
        p.drawPixmap(iconRect, icon);
    }
    QFont font = DialogFont();
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(palette().windowText().color());
    QRect textRect(0, cxIcon + 2, width(), height() - cxIcon - 2);
    DrawTitleLines(p, textRect, QString::fromLatin1(pwnd->text.c_str()));
}

// The title beneath a parked frame's icon: wrapped at word boundaries into
// the lines that fit, the last line ending in an ellipsis when the title
// goes on, so that a cut-off title is seen to be one.
void FrameWidget::DrawTitleLines(QPainter& p, const QRect& rect, const QString& title) {
    QFontMetrics fm(p.font());
    // At least one line is drawn, even where the rectangle is lower than a line. A height of 26
    // with a line spacing of 13 gives two lines.
    int cLines = std::max(1, rect.height() / fm.lineSpacing());
    QTextLayout layout(title, p.font());
    layout.beginLayout();
    int y = rect.top();
    for (int i = 0; i < cLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Setting the width is what breaks the line, so textStart and textLength are read only
        // after it.
        line.setLineWidth(rect.width());
        QString text = title.mid(line.textStart(), line.textLength()).trimmed();
        bool fLast = i == cLines - 1 && line.textStart() + line.textLength() < title.size();
        // The last line is given the whole rest of the title, not just its own wrapped words, so
        // that elidedText fills the width before it cuts.
        if (fLast) text = fm.elidedText(title.mid(line.textStart()), Qt::ElideRight, rect.width());
        p.drawText(QRect(rect.left(), y, rect.width(), fm.lineSpacing()), Qt::AlignHCenter, text);
        y += fm.lineSpacing();
    }
    layout.endLayout();
}

void FrameWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isWindow()) {
        // Before Qt picks a focus for the window, and before WM_ACTIVATE, so
        // that a focus the procedure sets there stands.
        if (isActiveWindow()) GiveBackFocus(hwnd_);
        SendActivate(hwnd_, isActiveWindow());
    } else if (event->type() == QEvent::WindowStateChange && isWindow()) {
        Window* pwnd = FindWindow(hwnd_);
        // While fSyncingNative is set, the change comes from MinimizeFrame or RestoreFrame itself
        // and is not reported back to them.
        if (pwnd && !pwnd->frame->fSyncingNative) NativeStateChanged(hwnd_, isMinimized());
        // Some window managers offer a minimise button on every window; a
        // frame made without one is not minimised from there.
        if (pwnd && isMinimized() && !(pwnd->frame->flCreate & FCF_MINBUTTON) &&
            !pwnd->frame->fMinimized)
            QTimer::singleShot(0, this, [this] {
                if (isMinimized()) showNormal();
            });
    }
    QWidget::changeEvent(event);
}

QWidget* MakeFrameWidget(Window* pwnd, QWidget* parent) {
    auto* w = new FrameWidget(pwnd->hwnd, parent);
    if (!parent) w->setWindowFlags(FrameWindowFlags(pwnd));
    w->setWindowTitle(QString::fromLatin1(pwnd->text.c_str()));
    return w;
}

HWND ClientOf(HWND hwndFrame) { return WinWindowFromID(hwndFrame, FID_CLIENT); }

// Records the geometry together with the parent it is relative to, as x and y mean nothing under
// another parent. A position still pending from an earlier restore is given up here, since the new
// one replaces it.
void SaveRestorePosition(Window* pwnd) {
    FrameData* fd = pwnd->frame.get();
    fd->hwndRestoreParent = pwnd->hwndParent;
    fd->xRestore = pwnd->x, fd->yRestore = pwnd->y;
    fd->cxRestore = pwnd->cx, fd->cyRestore = pwnd->cy;
    fd->fRestorePending = false;
}

// Tells the window's procedure of the coming change, with the saved geometry in the SWP for both
// directions, so the restore fields must be filled before the call. The SWP lives on the stack and
// is valid only during the call. The procedure may destroy the window: on false the caller must
// stop, and on true it looks the window up again.
bool SendMinMax(HWND hwnd, ULONG fl, Window* pwnd) {
    SWP swp{};
    swp.fl = fl;
    swp.cx = pwnd->frame->cxRestore, swp.cy = pwnd->frame->cyRestore;
    swp.x = pwnd->frame->xRestore, swp.y = pwnd->frame->yRestore;
    swp.hwnd = hwnd;
    CallProc(hwnd, WM_MINMAXFRAME, MPFROMP(&swp), MPVOID);
    return FindWindow(hwnd) != nullptr;
}

// The highest upper edge among the frame's controls. Coordinates run upwards from the bottom, so
// that edge is y + cy. The action bar and the client are left out because the layout places them
// itself; with no other controls the result is 0.
LONG TopOfControls(Window* pwnd, HWND hwndMenu) {
    LONG top = 0;
    for (HWND child : pwnd->children) {
        Window* c = FindWindow(child);
        if (c && child != hwndMenu && c->id != FID_CLIENT) top = std::max(top, c->y + c->cy);
    }
    return top;
}

MRESULT FrameCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND client = ClientOf(hwnd);
    return client ? WinSendMsg(client, msg, mp1, mp2) : MRFROMLONG(0);
}

MRESULT FrameSysCommand(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    switch (SHORT1FROMMP(mp1)) {
    case SC_CLOSE: {
        // The client decides whether to close. Without one the frame gets WM_CLOSE itself, which
        // FrameWndProc then leaves to the default procedure.
        HWND client = ClientOf(hwnd);
        return WinSendMsg(client ? client : hwnd, WM_CLOSE, MPVOID, MPVOID);
    }
    case SC_MINIMIZE: MinimizeFrame(hwnd); return MRFROMLONG(0);
    case SC_RESTORE: RestoreFrame(hwnd); return MRFROMLONG(0);
    case SC_MAXIMIZE:
        if (QWidget* w = WidgetOf(hwnd)) w->showMaximized();
        return MRFROMLONG(0);
    default: return MRFROMLONG(0);
    }
}

// Relies on FrameWndProc having checked that the window has frame data. The handle is kept for
// PaintIcon and WM_QUERYICON, while the native window gets the picture in two sizes; a handle that
// yields no picture leaves an empty QIcon.
MRESULT FrameSetIcon(HWND hwnd, MPARAM mp1) {
    Window* pwnd = FindWindow(hwnd);
    pwnd->frame->hptrIcon = HPOINTER(ULONGFROMMP(mp1));
    if (pwnd->widget) {
        QIcon icon;
        for (int size : {32, 64}) {
            QPixmap pm = PointerPixmap(pwnd->frame->hptrIcon, size);
            if (!pm.isNull()) icon.addPixmap(pm);
        }
        pwnd->widget->setWindowIcon(icon);
        pwnd->widget->update();
    }
    return MRFROMLONG(TRUE);
}

// Offers Alt combinations and F10 to the action bar before anything else. Key releases are not
// offered, and a key the menu answers with zero goes on to the default procedure.
MRESULT FrameChar(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    ULONG fl = SHORT1FROMMP(mp1);
    bool menuKey = (fl & KC_ALT) || ((fl & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_F10);
    HWND menu = WinWindowFromID(hwnd, FID_MENU);
    if (menuKey && menu && !(fl & KC_KEYUP) && WinSendMsg(menu, msg, mp1, mp2))
        return MRFROMLONG(TRUE);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

LONG FrameBorder(const Window* pwnd) {
    ULONG fl = pwnd->frame ? pwnd->frame->flCreate : 0;
    // The widest border wins when several flags are set: a frame with both a sizing and a dialog
    // border gets 4.
    if (fl & FCF_SIZEBORDER) return kSizeBorder;
    if ((fl & FCF_DLGBORDER) || (pwnd->style & FS_DLGBORDER)) return kDlgBorder;
    if (fl & FCF_BORDER) return 1;
    return 0;
}

// A top-level frame's title bar is the window manager's, drawn outside the
// native window, so the whole frame size is left to the frame's controls and
// none of them ends up hidden under a title bar. Only a frame inside another
// window draws a title bar of its own.
LONG FrameTitle(const Window* pwnd) {
    if (!pwnd->frame || !(pwnd->frame->flCreate & FCF_TITLEBAR)) return 0;
    return pwnd->hwndParent == HWND_DESKTOP ? 0 : kTitleBar;
}

Qt::WindowFlags FrameWindowFlags(const Window* pwnd) {
    ULONG fl = pwnd->frame ? pwnd->frame->flCreate : 0;
    // CustomizeWindowHint switches off Qt's default decorations, so that the title bar shows only
    // the parts whose creation flags are set.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (fl & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
    if (fl & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (fl & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
    if (fl & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// The size of a parked child frame, matched to PaintIcon: a 32-pixel icon gives 80 by 60, which
// leaves 60 - 32 - 2 = 26 pixels of height for the title.
QSize MinimizedSize() {
    int cxIcon = WinQuerySysValue(HWND_DESKTOP, SV_CXICON);
    int cyIcon = WinQuerySysValue(HWND_DESKTOP, SV_CYICON);
    return QSize(cxIcon * 5 / 2, cyIcon + 28);
}

void SyncFrameWidget(Window* pwnd) {
    QWidget* w = pwnd->widget;
    QWidget* host =
        w ? w->findChild<QWidget*>(QStringLiteral("pmhost"), Qt::FindDirectChildrenOnly) : nullptr;
    if (!host) return;
    if (w->isWindow()) {
        host->setGeometry(w->rect());
        host->show();
        return;
    }
    LONG b = FrameBorder(pwnd), t = FrameTitle(pwnd);
    // Widget coordinates run downwards, so the title height is added to the top here. A child
    // frame of 200 by 100 with border 4 and title 20 gets its host at (4, 24), 192 by 72. The size
    // is held at 0 for frames smaller than their own border.
    host->setGeometry(b, t + b, std::max<LONG>(pwnd->cx - 2 * b, 0),
                      std::max<LONG>(pwnd->cy - t - 2 * b, 0));
    // Hidden while minimised, or the host would cover the icon and title painted on the frame.
    host->setVisible(!pwnd->frame->fMinimized);
    w->update();
}

// Puts the action bar along the inner top edge and gives the client what is left below it. A
// minimised frame is skipped, as its size is that of the icon and not of the contents.
void UpdateFrameLayout(HWND hwndFrame) {
    Window* pwnd = FindWindow(hwndFrame);
    if (!pwnd || !pwnd->frame || pwnd->frame->fMinimized) return;
    LONG b = FrameBorder(pwnd), t = FrameTitle(pwnd);
    HWND hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
    Window* menu = FindWindow(hwndMenu);
    LONG cyMenu = menu && menu->widget ? menu->widget->sizeHint().height() : 0;
    LONG innerTop = pwnd->cy - t - b;
    LONG room = innerTop - TopOfControls(pwnd, hwndMenu);
    // Grows only when no bar height is recorded yet, and records it before resizing, so a layout
    // run caused by the resize does not grow the frame again. With cy 200, border 4, no title,
    // controls reaching up to 190 and a bar of 22, innerTop is 196 and room is 6: cy becomes 216,
    // and the bar fits from 190 to 212.
    if (cyMenu > pwnd->frame->cyMenu && cyMenu > room && pwnd->frame->cyMenu == 0) {
        pwnd->frame->cyMenu = cyMenu;  // grow upwards so that the action bar covers nothing
        SetGeometry(pwnd, pwnd->x, pwnd->y, pwnd->cx, pwnd->cy + (cyMenu - room), true);
        return;
    }
    pwnd->frame->cyMenu = cyMenu;
    if (menu) SetGeometry(menu, b, innerTop - cyMenu, pwnd->cx - 2 * b, cyMenu, true);
    if (Window* client = FindWindow(ClientOf(hwndFrame)))
        SetGeometry(client, b, b, std::max<LONG>(pwnd->cx - 2 * b, 0),
                    std::max<LONG>(innerTop - cyMenu - b, 0), true);
}

// The order matters: the geometry is saved first because SendMinMax reports it, and the procedure
// is told before the state changes. A child frame shrinks in place to its icon size, while a
// top-level one keeps its stored size and is minimised natively, unless the window manager has
// done so already.
void MinimizeFrame(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->frame || pwnd->frame->fMinimized) return;
    SaveRestorePosition(pwnd);
    if (!SendMinMax(hwnd, SWP_MINIMIZE, pwnd)) return;
    pwnd = FindWindow(hwnd);
    // Set before showMinimized, since changeEvent would otherwise take a frame without a minimise
    // button for one minimised from outside and show it again.
    pwnd->frame->fMinimized = true;
    pwnd->style |= WS_MINIMIZED;
    if (pwnd->hwndParent != HWND_DESKTOP) {
        QSize size = MinimizedSize();
        SetGeometry(pwnd, pwnd->x, pwnd->y, size.width(), size.height(), false);
        return;
    }
    if (pwnd->widget && pwnd->widget->isVisible() && !pwnd->widget->isMinimized()) {
        pwnd->frame->fSyncingNative = true;
        pwnd->widget->showMinimized();
        pwnd->frame->fSyncingNative = false;
    }
}

void RestoreFrame(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->frame || !pwnd->frame->fMinimized) return;
    ExpectActivation(hwnd);  // a window restored is the one the user works in next
    if (!SendMinMax(hwnd, SWP_RESTORE, pwnd)) return;
    pwnd = FindWindow(hwnd);
    FrameData* fd = pwnd->frame.get();
    fd->fMinimized = false;
    pwnd->style &= ~WS_MINIMIZED;
    LONG x = pwnd->x, y = pwnd->y;
    // The saved position counts only under the parent it was saved in. Under another one the frame
    // gets its old size at its present place, and ApplyPendingRestore supplies the position once
    // the old parent is back.
    if (pwnd->hwndParent == fd->hwndRestoreParent)
        x = fd->xRestore, y = fd->yRestore;
    else
        fd->fRestorePending = true;
    SetGeometry(pwnd, x, y, fd->cxRestore, fd->cyRestore, false);
    if (pwnd->widget && pwnd->widget->isWindow() && pwnd->widget->isMinimized()) {
        fd->fSyncingNative = true;
        pwnd->widget->showNormal();
        fd->fSyncingNative = false;
    }
}

// Fits the stored geometry to the present parent. A minimised frame takes the icon size as a child
// and its saved size as a top-level window; one restored under another parent gets its saved
// position when it is back under the first. It changes only the fields of the Window and moves no
// widget.
void ApplyPendingRestore(Window* pwnd) {
    FrameData* fd = pwnd->frame.get();
    if (!fd) return;
    if (fd->fMinimized) {
        bool child = pwnd->hwndParent != HWND_DESKTOP;
        QSize size = child ? MinimizedSize() : QSize(fd->cxRestore, fd->cyRestore);
        pwnd->cx = size.width(), pwnd->cy = size.height();
        return;
    }
    if (fd->fRestorePending && pwnd->hwndParent == fd->hwndRestoreParent) {
        pwnd->x = fd->xRestore, pwnd->y = fd->yRestore;
        fd->fRestorePending = false;
    }
}

void NativeStateChanged(HWND hwnd, bool fMinimized) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->frame) return;
    if (fMinimized && !(pwnd->frame->flCreate & FCF_MINBUTTON)) return;
    if (fMinimized)
        MinimizeFrame(hwnd);
    else
        RestoreFrame(hwnd);
}

/* Qt may tell the new active window before the old one: the old one hears
 * its deactivation first all the same. */
void SendActivate(HWND hwnd, bool fActive) {
    // The one frame last told that it is active, which keeps the messages paired. If Qt reports B
    // active before A inactive, A gets its deactivation from B's call, and A's own late report
    // finds another window here and is ignored.
    static HWND active = NULLHANDLE;
    if (!fActive) {
        if (active != hwnd) return;
        active = NULLHANDLE;
        CallProc(hwnd, WM_ACTIVATE, MPFROMSHORT(0), MPFROMHWND(hwnd));
        return;
    }
    if (active == hwnd) return;
    HWND previous = active;
    // Changed before any procedure is called, so that a nested activation change sees the new
    // state.
    active = hwnd;
    if (previous && FindWindow(previous))
        CallProc(previous, WM_ACTIVATE, MPFROMSHORT(0), MPFROMHWND(previous));
    BringToTop(hwnd);
    CallProc(hwnd, WM_ACTIVATE, MPFROMSHORT(1), MPFROMHWND(hwnd));
}

MRESULT EXPENTRY FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->frame) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case WM_SYSCOMMAND: return FrameSysCommand(hwnd, mp1, mp2);
    case WM_CLOSE:
        if (HWND client = ClientOf(hwnd)) return WinSendMsg(client, WM_CLOSE, mp1, mp2);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
    case WM_CONTROL:
    case WM_ACTIVATE: return FrameCommand(hwnd, msg, mp1, mp2);
    case WM_SETICON: return FrameSetIcon(hwnd, mp1);
    case WM_QUERYICON: return MRFROMLONG(LONG(pwnd->frame->hptrIcon));
    case WM_UPDATEFRAME: UpdateFrameLayout(hwnd); return MRFROMLONG(TRUE);
    case WM_MINMAXFRAME: return MRFROMLONG(FALSE);
    case WM_BUTTON1DBLCLK:
        if (!pwnd->frame->fMinimized) break;
        RestoreFrame(hwnd);
        return MRFROMLONG(TRUE);
    case WM_CHAR: return FrameChar(hwnd, msg, mp1, mp2);
    default: break;
    }
    // clang-format on
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void RegisterFrameClass() { RegisterControlClass("#1", FrameWndProc, MakeFrameWidget); }

}  // namespace pm

using namespace pm;

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient) {
    // Cleared first, so that each failing return leaves the caller with no client handle.
    if (phwndClient) *phwndClient = NULLHANDLE;
    if (FailOnPurpose("WinCreateStdWindow") || !FindWindow(hwndParent)) return NULLHANDLE;
    if (pszClientClass && *pszClientClass && !FindClass(pszClientClass)) return NULLHANDLE;
    ULONG fl = pflCreateFlags ? *pflCreateFlags : 0;
    CreateExtras extras;
    extras.frame = std::make_unique<FrameData>();
    extras.frame->flCreate = fl;
    LONG x = 0, y = 0, cx = 0, cy = 0;
    if (fl & FCF_SHELLPOSITION) {
        // Three fifths of the screen, centred: 1920 by 1080 gives 1152 by 648 at (384, 216).
        // Without the flag the frame starts with no size.
        cx = ScreenWidth() * 3 / 5, cy = ScreenHeight() * 3 / 5;
        x = (ScreenWidth() - cx) / 2, y = (ScreenHeight() - cy) / 2;
    }
    // Created without WS_VISIBLE, so that it is shown only once its client and action bar are in
    // place.
    HWND frame = CreateWindowEx(hwndParent, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE, x, y, cx, cy,
                                NULLHANDLE, HWND_TOP, idResources, nullptr, &extras);
    if (!frame) return NULLHANDLE;
    HWND client = NULLHANDLE;
    if (pszClientClass && *pszClientClass) {
        client = CreateWindowEx(frame, pszClientClass, nullptr, flClientStyle | WS_VISIBLE, 0, 0, 0,
                                0, frame, HWND_TOP, FID_CLIENT, nullptr, nullptr);
        if (!client) {
            WinDestroyWindow(frame);
            return NULLHANDLE;
        }
    }
    if (fl & FCF_MENU) WinLoadMenu(frame, hmod, idResources);
    // The client was created with no size and gets it here; the menu is loaded before, so that the
    // bar's height is taken into account. Layout may run window procedures, which could destroy
    // the frame, hence the lookup that follows.
    UpdateFrameLayout(frame);
    if (!FindWindow(frame)) return NULLHANDLE;
    if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
    if (phwndClient) *phwndClient = client;
    return frame;
}
