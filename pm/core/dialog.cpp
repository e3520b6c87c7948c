/*
 * dialog.cpp — dialogs from templates, modeless and modal, and the modal
 * loop that WinDlgBox and WinMessageBox share.
 *
 * The modal loop is our own WinGetMsg/WinDispatchMsg loop: posted
 * notifications for other windows keep arriving while it runs.
 */
#include "pm/core/core.h"

#include <cstring>

namespace pm {
namespace {

// Builds dialogs from templates and runs the modal ones. CreateDialogFromTemplate makes a hidden
// frame, adds the items, sends WM_INITDLG and then shows the window if the template asks for it.
// WinDlgBox adds a disabled owner and RunModalLoop around that. WinDismissDlg only records the
// result and hides the dialog; the loop sees the flag, and WinDlgBox destroys the window. The
// shared ModalState lets the result outlive the dialog's record.
std::map<ULONG, std::vector<BYTE>> ItemPresParams(const PMDLGITEM& item) {
    std::map<ULONG, std::vector<BYTE>> pp;
    if (item.pszFontNameSize) {
        const char* s = item.pszFontNameSize;
        // The count includes the terminating zero, so "8.Helv" is stored as 7 bytes.
        pp[PP_FONTNAMESIZE].assign(s, s + std::strlen(s) + 1);
    }
    return pp;
}

// Items are created in template order and join the dialog's child list in that order, which is
// also the order in which a first tab stop is sought. The dialog is both parent and owner, so
// unused keys can climb to it.
void CreateItems(HWND hwndDlg, const PMDLGTEMPLATE* ptmpl) {
    for (ULONG i = 0; i < ptmpl->cItems; ++i) {
        const PMDLGITEM& item = ptmpl->pItems[i];
        CreateExtras extras;
        extras.presParams = ItemPresParams(item);
        CreateWindowEx(hwndDlg, item.pszClass, item.pszText, item.flStyle,
                       DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y),
                       DialogUnitsToPixelsX(item.cx), DialogUnitsToPixelsY(item.cy), hwndDlg,
                       HWND_BOTTOM, item.id, nullptr, &extras);
    }
}

bool CanTakeFocus(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    return pwnd && (pwnd->style & WS_TABSTOP) && (pwnd->style & WS_VISIBLE) &&
           !(pwnd->style & WS_DISABLED);
}

}  // namespace

const PMDLGTEMPLATE* FindDialogTemplate(ULONG id) {
    const PMRESOURCES* res = ProgramResources();
    if (!res) return nullptr;
    for (ULONG i = 0; i < res->cDlg; ++i)
        if (res->apDlg[i] && res->apDlg[i]->id == id) return res->apDlg[i];
    return nullptr;
}

void FocusFirstTabStop(HWND hwndDlg) {
    Window* dlg = FindWindow(hwndDlg);
    if (!dlg) return;
    for (HWND child : dlg->children) {
        if (CanTakeFocus(child)) {
            WinSetFocus(HWND_DESKTOP, child);
            // Moving the focus can run window procedures that change the child list, so the loop
            // must not continue after it.
            return;
        }
    }
}

HWND CreateDialogFromTemplate(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc,
                              const PMDLGTEMPLATE* ptmpl, PVOID pCreateParams,
                              std::shared_ptr<ModalState> modal) {
    if (!ptmpl || !pfnDlgProc || !FindWindow(hwndParent)) return NULLHANDLE;
    CreateExtras extras;
    extras.frame = std::make_unique<FrameData>();
    extras.frame->flCreate = ptmpl->flCreateFlags;
    extras.dialog = std::make_unique<DialogData>();
    if (modal) extras.dialog->state = std::move(modal);
    extras.pfnwpOverride = pfnDlgProc;
    // WM_CREATE is not sent; the procedure gets WM_INITDLG instead, once the items exist. A dialog
    // with a nonzero size still receives WM_SIZE before that.
    extras.fSendCreate = false;
    // WS_VISIBLE is held back so that the dialog does not appear before WM_INITDLG has filled it.
    HWND hwnd = CreateWindowEx(hwndParent, WC_FRAME, ptmpl->pszTitle, ptmpl->flStyle & ~WS_VISIBLE,
                               DialogUnitsToPixelsX(ptmpl->x), DialogUnitsToPixelsY(ptmpl->y),
                               DialogUnitsToPixelsX(ptmpl->cx), DialogUnitsToPixelsY(ptmpl->cy),
                               hwndOwner, HWND_TOP, ptmpl->id, nullptr, &extras);
    if (!hwnd) return NULLHANDLE;
    CreateItems(hwnd, ptmpl);
    HWND hwndFirst = NULLHANDLE;
    for (HWND child : FindWindow(hwnd)->children)
        if (!hwndFirst && CanTakeFocus(child)) hwndFirst = child;
    MRESULT mr = CallProc(hwnd, WM_INITDLG, MPFROMHWND(hwndFirst), pCreateParams);
    if (!FindWindow(hwnd)) return NULLHANDLE;  // it destroyed itself
    NameDialogFields(hwnd);
    // A nonzero answer to WM_INITDLG means the procedure has set the focus itself.
    if (!mr) FocusFirstTabStop(hwnd);
    if (!FindWindow(hwnd)) return NULLHANDLE;
    ExpectActivation(hwnd);
    Window* pwnd = FindWindow(hwnd);
    // A dialog dismissed during WM_INITDLG stays hidden.
    if (pwnd && (ptmpl->flStyle & WS_VISIBLE) && !pwnd->dialog->state->fDismissed)
        WinShowWindow(hwnd, TRUE);
    return FindWindow(hwnd) ? hwnd : NULLHANDLE;
}

OwnerDisabler::OwnerDisabler(HWND hwndOwner) {
    HWND top = hwndOwner && hwndOwner != HWND_DESKTOP ? TopLevelOf(hwndOwner) : NULLHANDLE;
    // An owner that is already disabled is not remembered. With two nested boxes on one owner, the
    // inner one therefore leaves it disabled and only the outer one enables it again.
    if (top && WinIsWindowEnabled(top)) {
        hwnd_ = top;
        WinEnableWindow(top, FALSE);
    }
}

OwnerDisabler::~OwnerDisabler() {
    // The owner may have been destroyed while the box was open.
    if (!hwnd_ || !FindWindow(hwnd_)) return;
    WinEnableWindow(hwnd_, TRUE);
    if (QWidget* w = WidgetOf(hwnd_); w && w->isVisible()) w->activateWindow();
}

namespace {
std::function<void(HWND)> g_dialogWatcher;

std::function<ULONG()> DialogIdle(HWND hwndDlg) {
    // An empty function spares the modal loop its peek at the queue. The watcher is tested again
    // inside the lambda because it can be cleared while the dialog runs.
    if (!g_dialogWatcher) return nullptr;
    return [hwndDlg] {
        if (g_dialogWatcher) g_dialogWatcher(hwndDlg);
        return ULONG(0);
    };
}
}  // namespace

void SetModalDialogWatcher(std::function<void(HWND hwndDlg)> fn) {
    g_dialogWatcher = std::move(fn);
}

// Runs until the dialog is dismissed or its window is gone. onIdle is called only when the queue
// is empty, and a nonzero answer from it dismisses the dialog with that value.
ULONG RunModalLoop(HWND hwndDlg, const std::shared_ptr<ModalState>& modal,
                   const std::function<ULONG()>& onIdle) {
    LoopScope scope;  // a box opened while a click is given back still sees its input
    QMSG qmsg;
    while (!modal->fDismissed && FindWindow(hwndDlg)) {
        if (onIdle && !WinPeekMsg(kHab, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE)) {
            ULONG answer = onIdle();
            if (answer && !modal->fDismissed) WinDismissDlg(hwndDlg, answer);
            // Without this exit WinGetMsg could wait for a message although the dialog is already
            // finished.
            if (modal->fDismissed) break;
        }
        if (!WinGetMsg(kHab, &qmsg, NULLHANDLE, 0, 0)) {
            // WM_QUIT is posted again so that the loop outside this one ends too.
            WinPostMsg(NULLHANDLE, WM_QUIT, qmsg.mp1, qmsg.mp2);
            return modal->fDismissed ? modal->ulResult : ULONG(DID_CANCEL);
        }
        WinDispatchMsg(kHab, &qmsg);
    }
    return modal->fDismissed ? modal->ulResult : ULONG(MBID_ERROR);
}

}  // namespace pm

using namespace pm;

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    return CreateDialogFromTemplate(hwndParent, hwndOwner, pfnDlgProc, FindDialogTemplate(idDlg),
                                    pCreateParams, nullptr);
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
    const PMDLGTEMPLATE* ptmpl = FindDialogTemplate(idDlg);
    if (!ptmpl || !HasQueue()) return MBID_ERROR;
    auto modal = std::make_shared<ModalState>();
    HWND hwnd =
        CreateDialogFromTemplate(hwndParent, hwndOwner, pfnDlgProc, ptmpl, pCreateParams, modal);
    // A procedure that dismisses and then destroys its dialog in WM_INITDLG still delivers its
    // result.
    if (!hwnd) return modal->fDismissed ? modal->ulResult : ULONG(MBID_ERROR);
    ULONG result;
    {
        // The block ends before WinDestroyWindow, so the owner is enabled and activated again
        // while the dialog window still exists.
        OwnerDisabler disabler(hwndOwner);
        if (!modal->fDismissed) WinShowWindow(hwnd, TRUE);
        result = RunModalLoop(hwnd, modal, DialogIdle(hwnd));
    }
    WinDestroyWindow(hwnd);
    return result;
}

// Works on modeless dialogs too, but then only hides them; destroying them is left to the caller.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    Window* pwnd = FindWindow(hwndDlg);
    if (!pwnd || !pwnd->dialog) return FALSE;
    pwnd->dialog->state->fDismissed = true;
    pwnd->dialog->state->ulResult = usResult;
    WinShowWindow(hwndDlg, FALSE);
    return TRUE;
}
