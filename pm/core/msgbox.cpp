/*
 * msgbox.cpp — WinMessageBox: our own dialog (icon, text with its line
 * breaks, a row of buttons), owner disabled while it is up, run by the
 * modal loop of dialogs.
 */
#include "pm/core/core.h"

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace pm {
namespace {

// Builds a message box out of the layer's own windows and returns the id of the button that ended
// it. WinMessageBox() checks its handles, has BuildBox() measure the text and create the frame,
// icon, text and buttons, then runs the modal loop. BoxProc() turns button commands into a
// dismissal, which reaches the loop through the ModalState that the dialog and the loop share. The
// box is destroyed only after the loop has returned.
constexpr int kMargin = 12;
constexpr int kGap = 10;
constexpr int kButtonHeight = 26;
constexpr int kIcon = 32;
constexpr int kMaxTextWidth = 420;
/* Room the window manager takes in the title bar beside the title: its
 * buttons (close, minimise, maximise, the window menu) and their padding. */
constexpr int kTitleButtons = 112;
constexpr const char* kIconClass = "PM_MBICON";
constexpr const char* kDefaultCaption = "Error";
constexpr const char* kTextClass = "PM_MBTEXT";

// May be empty. While a box is up it is called from the modal loop's idle callback.
std::function<ULONG(const MessageBoxInfo&)> g_watcher;

struct Button {
    ULONG id;
    const char* text;
};

// The low four bits of the style choose the set, listed from left to right; an unknown value gives
// a lone OK. The result is never empty, and BuildBox() and WinMessageBox() depend on that.
std::vector<Button> ButtonsOf(ULONG flStyle) {
    const Button ok{MBID_OK, "OK"}, cancel{MBID_CANCEL, "Cancel"}, yes{MBID_YES, "~Yes"},
        no{MBID_NO, "~No"}, retry{MBID_RETRY, "~Retry"}, abort{MBID_ABORT, "~Abort"},
        ignore{MBID_IGNORE, "~Ignore"}, enter{MBID_ENTER, "Enter"};
    switch (flStyle & 0x000F) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_RETRYCANCEL: return {retry, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNO: return {yes, no};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_CANCEL: return {cancel};
    case MB_ENTER: return {enter};
    case MB_ENTERCANCEL: return {enter, cancel};
    default: return {ok};
    }
}

// An unknown icon value falls to the critical icon. MB_NOICON does not get this far, since
// BuildBox() then creates no icon window.
QStyle::StandardPixmap IconOf(ULONG flStyle) {
    switch (flStyle & 0x00F0) {
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION: return QStyle::SP_MessageBoxWarning;
    case MB_ICONASTERISK: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxCritical;
    }
}

MRESULT EXPENTRY IconProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PaintContext* paint = msg == WM_PAINT ? CurrentPaint(hwnd) : nullptr;
    if (!paint) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // The icon window's id is not a real id but the icon bits of the box style, put there by
    // BuildBox().
    ULONG kind = WinQueryWindowULong(hwnd, QWS_ID);
    QIcon icon = QApplication::style()->standardIcon(IconOf(kind));
    paint->painter->drawPixmap(0, 0, icon.pixmap(kIcon, kIcon));
    return MRFROMLONG(0);
}

MRESULT EXPENTRY TextProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    PaintContext* paint = msg == WM_PAINT ? CurrentPaint(hwnd) : nullptr;
    Window* pwnd = FindWindow(hwnd);
    if (!paint || !pwnd) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Must be the font and wrapping BuildBox() measured with, or the lines would break differently
    // and not fit the window.
    paint->painter->setFont(DialogFont());
    paint->painter->drawText(QRect(0, 0, pwnd->cx, pwnd->cy), Qt::TextWordWrap | Qt::AlignLeft,
                             QString::fromLatin1(pwnd->text.c_str()));
    return MRFROMLONG(0);
}

bool HasButton(HWND hwnd, ULONG id) { return WinWindowFromID(hwnd, id) != NULLHANDLE; }

/* Esc and the system-menu Close mean Cancel where there is one, and the
 * only button of a one-button box. */
MRESULT EXPENTRY BoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_COMMAND) return WinDefDlgProc(hwnd, msg, mp1, mp2);
    ULONG id = SHORT1FROMMP(mp1);
    if (HasButton(hwnd, id)) {
        WinDismissDlg(hwnd, id);
        return MRFROMLONG(0);
    }
    // A command that matches no child is swallowed here unless it is Cancel.
    if (id != DID_CANCEL) return MRFROMLONG(0);
    Window* pwnd = FindWindow(hwnd);
    std::vector<HWND> kids = pwnd->children;
    HWND only = NULLHANDLE;
    int buttons = 0;
    for (HWND child : kids) {
        Window* c = FindWindow(child);
        if (IsButton(c)) ++buttons, only = child;
    }
    // In an OK box Esc therefore returns MBID_OK; a Yes/No box counts two buttons and stays open.
    if (buttons == 1) WinDismissDlg(hwnd, WinQueryWindowULong(only, QWS_ID));
    return MRFROMLONG(0);
}

void EnsureClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterControlClass(kIconClass, IconProc, nullptr);
    RegisterControlClass(kTextClass, TextProc, nullptr);
}

QString DisplayText(const char* psz) {
    QString text = QString::fromLatin1(psz ? psz : "");
    // The pair goes first: replacing the lone '\r' before it would turn each "\r\n" into two line
    // breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

/* What a screen reader is told the window is: the box an alert with its
 * text, its text a label, its icon a picture. */
void SpeakAs(HWND hwnd, QAccessible::Role role, const QString& description = QString()) {
    QWidget* w = WidgetOf(hwnd);
    if (!w) return;
    w->setProperty("pmAccessibleRole", int(role));
    if (!description.isEmpty()) w->setAccessibleDescription(description);
}

/* The width a box needs for its whole title to show, measured in the font
 * the system draws window titles in. */
int TitleWidth(const char* pszCaption) {
    QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    return fm.horizontalAdvance(QString::fromLatin1(pszCaption)) + kTitleButtons;
}

// The '~' marks the mnemonic and is not drawn, so it is not measured. A label 40 pixels wide gives
// 64 and is raised to 80; one of 70 gives 94.
int ButtonWidth(const QFontMetrics& fm, const char* text) {
    QString label = QString::fromLatin1(text).remove(QLatin1Char('~'));
    return std::max(80, fm.horizontalAdvance(label) + 24);
}

HWND BuildBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
              ULONG flStyle, const std::shared_ptr<ModalState>& modal) {
    EnsureClasses();
    QFontMetrics fm(DialogFont());
    QString text = DisplayText(pszText);
    // The height is a bound no real text reaches, so only the width limits the wrapping.
    QRect textRect = fm.boundingRect(QRect(0, 0, kMaxTextWidth, 100000), Qt::TextWordWrap, text);
    bool icon = (flStyle & 0x00F0) != MB_NOICON;
    std::vector<Button> buttons = ButtonsOf(flStyle);
    int buttonsWidth = 0;
    for (const Button& b : buttons) buttonsWidth += ButtonWidth(fm, b.text) + kGap;
    // Takes off the gap after the last button: two buttons of 80 give 180 - 10 = 170.
    buttonsWidth -= kGap;
    int textX = kMargin + (icon ? kIcon + kGap : 0);
    int contentW = std::max(textX + textRect.width(), buttonsWidth) + kMargin;
    contentW = std::max(contentW, TitleWidth(pszCaption ? pszCaption : kDefaultCaption));
    int bodyH = std::max(icon ? kIcon : 0, textRect.height());
    // From top to bottom: margin, body, gap, buttons, margin. With an icon and a single short line
    // that is 12 + 32 + 10 + 26 + 12 = 92.
    int contentH = kMargin + bodyH + kGap + kButtonHeight + kMargin;

    CreateExtras extras;
    extras.frame = std::make_unique<FrameData>();
    extras.frame->flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
    extras.dialog = std::make_unique<DialogData>();
    // The same object that WinMessageBox() passes to RunModalLoop().
    extras.dialog->state = modal;
    extras.pfnwpOverride = BoxProc;
    extras.fSendCreate = false;
    Window probe;  // the box's frame measures, before the box exists
    probe.frame = std::make_unique<FrameData>(*extras.frame);
    probe.hwndParent = hwndParent ? hwndParent : HWND_DESKTOP;
    LONG b = FrameBorder(&probe), t = FrameTitle(&probe);
    // The window size includes the frame: a border on both sides, and the title once in the
    // height.
    LONG cx = contentW + 2 * b, cy = contentH + 2 * b + t;
    LONG x = (ScreenWidth() - cx) / 2, y = (ScreenHeight() - cy) / 2;
    HWND hwnd = CreateWindowEx(hwndParent ? hwndParent : HWND_DESKTOP, WC_FRAME,
                               pszCaption ? pszCaption : kDefaultCaption, FS_DLGBORDER, x, y, cx,
                               cy, hwndOwner, HWND_TOP, idWindow, nullptr, &extras);
    if (!hwnd) return NULLHANDLE;
    SpeakAs(hwnd, QAccessible::AlertMessage, text);
    // With content height 92, border 1 and title 20, cy is 114 and top is 81. The icon then starts
    // at 49, exactly kGap above the buttons, which reach from 13 to 39.
    LONG top = cy - t - b - kMargin;  // window coordinates grow upwards
    if (icon)
        SpeakAs(CreateWindowEx(hwnd, kIconClass, nullptr, WS_VISIBLE, b + kMargin, top - kIcon,
                               kIcon, kIcon, hwnd, HWND_TOP, flStyle & 0x00F0, nullptr, nullptr),
                QAccessible::Graphic);
    // The text goes in as Latin-1, which is how TextProc() reads it back.
    SpeakAs(CreateWindowEx(hwnd, kTextClass, text.toLatin1().constData(), WS_VISIBLE, b + textX,
                           top - textRect.height(), textRect.width() + 1, textRect.height(), hwnd,
                           HWND_TOP, 0xFFFF, nullptr, nullptr),
            QAccessible::StaticText);
    size_t defIndex = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
    // A default beyond the last button falls back to the first: MB_DEFBUTTON3 on a Yes/No box
    // gives index 2 of 2 buttons, so Yes.
    if (defIndex >= buttons.size()) defIndex = 0;
    LONG bx = b + (contentW - buttonsWidth) / 2;
    HWND hwndDefault = NULLHANDLE;
    for (size_t i = 0; i < buttons.size(); ++i) {
        int w = ButtonWidth(fm, buttons[i].text);
        // Only the first button starts a group, so the whole row forms one group.
        ULONG style = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == defIndex ? BS_DEFAULT : 0) |
                      (i == 0 ? WS_GROUP : 0);
        HWND hb = CreateWindowEx(hwnd, WC_BUTTON, buttons[i].text, style, bx, b + kMargin, w,
                                 kButtonHeight, hwnd, HWND_TOP, buttons[i].id, nullptr, nullptr);
        if (i == defIndex) hwndDefault = hb;
        bx += w + kGap;
    }
    // Done once the whole row exists, so that no button created later comes after the focus
    // change.
    if (hwndDefault) WinSetFocus(HWND_DESKTOP, hwndDefault);
    return hwnd;
}

}  // namespace

// Replaces the previous watcher; an empty function removes it.
void SetMessageBoxWatcher(std::function<ULONG(const MessageBoxInfo&)> fn) {
    g_watcher = std::move(fn);
}

}  // namespace pm

using namespace pm;

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
    if (!HasQueue()) return MBID_ERROR;
    // A stale parent becomes the desktop and a stale owner none, so the box still appears.
    if (hwndParent && !FindWindow(hwndParent)) hwndParent = HWND_DESKTOP;
    if (hwndOwner && !FindWindow(hwndOwner)) hwndOwner = NULLHANDLE;
    auto modal = std::make_shared<ModalState>();
    HWND hwnd = BuildBox(hwndParent, hwndOwner, pszText, pszCaption, idWindow, flStyle, modal);
    if (!hwnd) return MBID_ERROR;
    ULONG result;
    {
        // This scope closes before the box is destroyed, so the owner is released while the box
        // still exists and can take the activation when it goes.
        OwnerDisabler disabler(hwndOwner);
        WinShowWindow(hwnd, TRUE);
        if (QWidget* w = WidgetOf(hwnd)) {
            QAccessibleEvent alert(w, QAccessible::Alert);
            QAccessible::updateAccessibility(&alert);
        }
        // Filled in after the disabler has run, because one field reports whether the owner's
        // top-level window is disabled. The last field is the leftmost button's id, MBID_YES for
        // MB_YESNO.
        MessageBoxInfo info{pszText ? pszText : "",
                            pszCaption ? pszCaption : "",
                            flStyle,
                            hwndParent,
                            hwndOwner,
                            hwnd,
                            idWindow,
                            hwndOwner && !WinIsWindowEnabled(TopLevelOf(hwndOwner)),
                            ButtonsOf(flStyle).front().id};
        std::function<ULONG()> onIdle;
        // The watcher is tested again on each call because it may be removed while the box is up.
        // One installed after this point is not asked about this box.
        if (g_watcher) onIdle = [info] { return g_watcher ? g_watcher(info) : 0; };
        result = RunModalLoop(hwnd, modal, onIdle);
    }
    WinDestroyWindow(hwnd);
    return result;
}
