/* control.cpp — what the built-in controls share. */
#include "pm/controls/control.h"

#include "pm/controls/text.h"
#include "pm/draw/colors.h"

#include <QWidget>


namespace pm {

// Answers false when the window, the parameter block or the WPM_TEXT flag is missing, and then
// leaves the record untouched, so ControlDefProc does not call TextChanged. A null pszText counts
// as empty text.
bool SetWindowParams(HWND hwnd, MPARAM mp1) {
    Window* pwnd = FindWindow(hwnd);
    auto* pwp = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
    if (!pwnd || !pwp || !(pwp->fsStatus & WPM_TEXT)) return false;
    pwnd->text = pwp->pszText ? pwp->pszText : "";
    return true;
}

MRESULT QueryWindowParams(HWND hwnd, MPARAM mp1) {
    Window* pwnd = FindWindow(hwnd);
    auto* pwp = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
    if (!pwnd || !pwp) return MRFROMLONG(FALSE);
    if (pwp->fsStatus & WPM_CCHTEXT) pwp->cchText = ULONG(pwnd->text.size());
    if (pwp->fsStatus & WPM_TEXT)
        pwp->cchText = ULONG(CopyText(pwnd->text, LONG(pwp->cchText), pwp->pszText));
    return MRFROMLONG(TRUE);
}

// The value is returned only when its last byte is zero, because callers read it as a C string and
// would run past the end without one. The pointer leads into the window record, so use it before
// that parameter changes.
const char* PresParamString(const Window* pwnd, ULONG id) {
    if (!pwnd) return nullptr;
    auto it = pwnd->presParams.find(id);
    if (it == pwnd->presParams.end() || it->second.empty() || it->second.back() != 0)
        return nullptr;
    return reinterpret_cast<const char*>(it->second.data());
}

namespace {

/* A background given without a text colour keeps the theme's text colour
 * while it stays readable on it; otherwise (a dark theme's light text on a
 * light colour) the text becomes black or white, whichever reads better. */
void KeepTextReadable(QPalette& pal, const QColor& bg, QPalette::ColorRole roleFore) {
    constexpr double kLeastContrast = 4.5;
    // Only the active and inactive groups are adjusted; disabled text keeps the theme's colour.
    // With contrasts of 3 for the present text, 18 for black and 1.2 for white, 3 is below 4.5 and
    // black is taken; a tie also gives black.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (ContrastRatio(pal.color(group, roleFore), bg) >= kLeastContrast) continue;
        QColor black(Qt::black), white(Qt::white);
        bool fBlack = ContrastRatio(black, bg) >= ContrastRatio(white, bg);
        pal.setColor(group, roleFore, fBlack ? black : white);
    }
}

}  // namespace

void ApplyPresParams(HWND hwnd, QWidget* widget, QPalette::ColorRole roleBack,
                     QPalette::ColorRole roleFore) {
    const Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !widget) return;
    if (const char* psz = PresParamString(pwnd, PP_FONTNAMESIZE))
        widget->setFont(FontFromNameSize(psz));
    QPalette pal = widget->palette();
    auto bg = PresParamColor(pwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX);
    auto fg = PresParamColor(pwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX);
    if (bg) pal.setColor(roleBack, *bg);
    if (fg) pal.setColor(roleFore, *fg);
    // A text colour the program set itself stands, however poorly it reads on the background.
    if (bg && !fg) KeepTextReadable(pal, *bg, roleFore);
    widget->setPalette(pal);
}

// The answer is the owner's own, or 0 when the window is gone or has no owner. The owner runs
// before this returns, so callers must have their state up to date first.
MRESULT NotifyOwner(HWND hwnd, USHORT usCode) {
    const Window* pwnd = FindWindow(hwnd);
    if (!pwnd || !pwnd->hwndOwner) return MRFROMLONG(0);
    return WinSendMsg(pwnd->hwndOwner, WM_CONTROL, MPFROM2SHORT(pwnd->id, usCode),
                      MPFROMHWND(hwnd));
}

MRESULT ControlDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* control = ControlOf<Control>(hwnd);
    if (!control) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // clang-format off
    switch (msg) {
    case WM_SETWINDOWPARAMS:
        // The record is changed before the widget is told, since TextChanged overrides such as the
        // entry field's read the text back from it.
        if (SetWindowParams(hwnd, mp1)) control->TextChanged();
        return MRFROMLONG(TRUE);
    case WM_QUERYWINDOWPARAMS:
        return QueryWindowParams(hwnd, mp1);
    case WM_PRESPARAMCHANGED:
        control->PresParamsChanged();
        return MRFROMLONG(0);
    case PMM_STYLECHANGED:
        control->StyleChanged();
        return MRFROMLONG(0);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    // clang-format on
}

ULONG ControlStyle(HWND hwnd) {
    const Window* pwnd = FindWindow(hwnd);
    // The mask drops the general window bits: a style of 0x80000011 gives 0x0011.
    return pwnd ? (pwnd->style & 0xFFFFu) : 0;
}

}  // namespace pm
