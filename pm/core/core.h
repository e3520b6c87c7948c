/*
 * core.h — what the files of the core share among themselves (not part of
 * the seam to the controls).
 */
#ifndef PM_CORE_CORE_H
#define PM_CORE_CORE_H

#include "pm/core/window.h"

#include <QApplication>

#include <chrono>
#include <functional>
#include <memory>

class QEvent;
class QPainter;
class QStyle;
class QStyleOptionSlider;

namespace pm {

/* ---- start-up (app.cpp) ---- */
/* Checks the fonts the first time a window has been exposed. */
void CheckFontsOnce();
constexpr HAB kHab = 0x0100;
constexpr HMQ kHmq = 0x0200;
bool IsInitialized();
bool HasQueue();
/* TRUE when PM_FAIL names this start-up step. */
bool FailOnPurpose(const char* step);
/* Milliseconds since the queue was created. */
ULONG QueueTime();

/* ---- work left until paint (settle.cpp) ---- */
/* Runs what DeferUntilPaint holds; called before a window paints. */
void SettleBeforePaint();

/* ---- window table (table.cpp) ---- */
/* Puts a new record into the table and sets its handle; NULLHANDLE (and
 * the record freed) when the table is full. */
HWND NewWindow(std::unique_ptr<Window> pwnd);
/* Takes a record out of the table: its handle names nothing from now on. */
std::unique_ptr<Window> TakeWindow(HWND hwnd);
bool IsLiveHandle(HWND hwnd); /* any thread */
Window* Desktop();
void MapWidget(QWidget* widget, HWND hwnd);
/* All live windows (for tear-down and tests). */
std::vector<HWND> AllWindows();

/* ---- classes and creation (create.cpp) ---- */
const WindowClass* FindClass(const char* name);
struct CreateExtras {
    std::map<ULONG, std::vector<BYTE>> presParams;
    PFNWP pfnwpOverride = nullptr;      /* a dialog's procedure */
    std::unique_ptr<DialogData> dialog; /* the window's once it has a record */
    std::unique_ptr<FrameData> frame;
    bool fSendCreate = true;
};
HWND CreateWindowEx(HWND hwndParent, const char* pszClass, const char* pszName, ULONG flStyle,
                    LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                    ULONG id, PVOID pCtlData, CreateExtras* extras);
/* The widget children of hwnd are created in (a frame's inner host). */
QWidget* ChildHost(HWND hwnd);
/* Deletes widgets and records of destroyed windows once nothing uses them. */
void FlushGraveyard();

/* ---- calling procedures (dispatch.cpp) ---- */
MRESULT CallProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
const QMSG* CurrentDispatch();
/* Called before a window procedure is given a message: sent, or dispatched
 * from the queue (fPosted). The test driver records message sequences with it. */
using CallWatcher = std::function<void(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool fPosted)>;
void SetCallWatcher(CallWatcher fn);

/* ---- ancestors (relations.cpp, by FindAncestor) ---- */
/* The top-level window that holds hwnd (its ancestor whose parent is the
 * desktop), the nearest frame, the nearest dialog; hwnd itself counts. */
HWND TopLevelOf(HWND hwnd);
HWND NearestFrame(HWND hwnd);
HWND DialogOf(HWND hwnd);
/* The child of hwndParent that is hwnd or holds it; NULLHANDLE if none. */
HWND ChildHolding(HWND hwndParent, HWND hwnd);
bool IsDescendant(HWND hwnd, HWND hwndAncestor);

/* ---- geometry (geometry.cpp) ---- */
void ApplyGeometry(Window* pwnd);
void SetGeometry(Window* pwnd, LONG x, LONG y, LONG cx, LONG cy, bool fSendSize);
/* Places the children's widgets again (and a frame's action bar and client). */
void LayOutChildren(Window* pwnd);
struct Flip {
    LONG offX, offY, height;
};
Flip FlipOf(const Window* pwnd); /* how the children of pwnd map to Qt */
LONG ScreenWidth();
LONG ScreenHeight();
/* A top-level window's position moved just enough to lie fully on screen. */
void KeepOnScreen(LONG& x, LONG& y, LONG cx, LONG cy);
/* A point on the screen (Qt's global coordinates) in hwnd's coordinates. */
POINTL WindowPointFromGlobal(HWND hwnd, const QPoint& global);

/* ---- showing and stacking (showing.cpp) ---- */
/* Moves the widget under its new parent's widget (or makes it top-level). */
void ReparentWidget(Window* pwnd);
/* Shows a window's widget the way its state asks (a minimised top-level
 * frame shows minimised). */
void ShowWidget(Window* pwnd);
void KeepAboveOwner(Window* pwnd);
/* Top-level windows, topmost first. */
std::vector<HWND>& TopLevelOrder();
void BringToTop(HWND hwnd);

/* ---- focus and activation (focus.cpp) ---- */
/* Follows Qt's focus changes (called once Qt is up). */
void TrackFocus();
/* hwnd is to be the active window once it is shown (a restored frame, a
 * loaded dialog), unless the focus was put inside its top-level already. */
void ExpectActivation(HWND hwnd);
/* The top-level window that stays active when hwndShown is shown: the one
 * the focus was put in last, when it is another shown, enabled window. */
HWND KeepsActivation(HWND hwndShown);
/* On activation: the frame's last focus window gets the focus back. */
void GiveBackFocus(HWND hwndFrame);

/* ---- queue (queue.cpp) ---- */
struct InputRecord;
void EnqueueInput(std::unique_ptr<QEvent> event, QWidget* receiver, bool fSilent);
bool InputPending();
void WakeQueue();
/* True when the update request for receiver is held back because posted
 * messages wait (see queue.cpp); the caller then drops the event. */
bool HoldPaint(QObject* receiver);
/* How long held paint waits at most for posted and announced messages (a
 * frame, 16 ms); returns the old length. Tests whose other thread must post
 * within it lengthen it so that a loaded machine cannot change the order. */
std::chrono::milliseconds SetPaintFrame(std::chrono::milliseconds frame);
void ClearQueue();
/* Removes the next message that matches; waits when fWait. FALSE: none. */
bool TakeMessage(QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, bool fRemove,
                 bool fWait);
void NotifyAll(ULONG ulKind, const QMSG* pqmsg);
/* Loop nesting: our loops run input through the queue only at this Qt loop level. */
int QueueLoopLevel();
struct LoopScope {
    LoopScope();
    ~LoopScope();
    int savedLevel;
    bool savedReplaying;
};

/* ---- input (input.cpp) ---- */
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    static int Depth();
};
/* Qt's style, with a menu bar's extension icons loaded when first drawn and
 * flat scroll bars (style.cpp). */
void UseAppStyle();
/* A scroll bar in flat solid colours, in the geometry style gives its parts
 * (flatscrollbar.cpp). */
void DrawFlatScrollBar(const QStyle& style, const QStyleOptionSlider& option, QPainter& painter,
                       const QWidget* widget);
bool IsReplaying();
void SetReplaying(bool f);
/* Builds the queue message for a Qt input event addressed to hwnd. */
bool MessageFromEvent(const QEvent* event, QWidget* target, QMSG* pqmsg);
/* The stored input events of retrieved messages, by serial (QMSG::reserved). */
void StoreRetrievedInput(ULONG serial, std::unique_ptr<QEvent> event, QWidget* target);
void ForgetRetrievedInput(ULONG serial);
/* Replays an event to Qt as it came (spontaneous); TRUE when accepted. */
bool ReplayEvent(QWidget* target, QEvent* event);

/* ---- frames (frame.cpp) ---- */
struct FrameData {
    ULONG flCreate = 0; /* FCF_* */
    HPOINTER hptrIcon = NULLHANDLE;
    HACCEL haccel = NULLHANDLE;
    bool fMinimized = false;
    bool fMaximized = false;
    bool fSyncingNative = false; /* we are changing the native state ourselves */
    /* Where it stood before it was minimised. */
    HWND hwndRestoreParent = NULLHANDLE;
    LONG xRestore = 0, yRestore = 0, cxRestore = 0, cyRestore = 0;
    bool fRestorePending = false;
    LONG cyMenu = 0;             /* room the action bar takes at the top */
    HWND hwndFocus = NULLHANDLE; /* the window inside that had the focus last */
};
MRESULT EXPENTRY FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void RegisterFrameClass();
LONG FrameBorder(const Window* pwnd);
Qt::WindowFlags FrameWindowFlags(const Window* pwnd);
/* Places a frame's inner host (hidden while a child frame is minimised). */
void SyncFrameWidget(Window* pwnd);
LONG FrameTitle(const Window* pwnd);
void MinimizeFrame(HWND hwnd);
void RestoreFrame(HWND hwnd);
void NativeStateChanged(HWND hwnd, bool fMinimized);
void SendActivate(HWND hwnd, bool fActive);
QSize MinimizedSize();
/* After a frame came back to hwndParent: its restore position, if one waits. */
void ApplyPendingRestore(Window* pwnd);

/* ---- dialogs (dialog.cpp) ---- */
/* Whether a dialog was dismissed, and with what. A modal loop shares it
 * with its dialog, so that the loop still has the result once the dialog
 * is gone. */
struct ModalState {
    bool fDismissed = false;
    ULONG ulResult = 0;
};
struct DialogData {
    std::shared_ptr<ModalState> state = std::make_shared<ModalState>();
};
const PMDLGTEMPLATE* FindDialogTemplate(ULONG id);
HWND CreateDialogFromTemplate(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc,
                              const PMDLGTEMPLATE* ptmpl, PVOID pCreateParams,
                              std::shared_ptr<ModalState> modal);
/* Disables the owner's top-level window while a modal loop runs. */
class OwnerDisabler {
public:
    explicit OwnerDisabler(HWND hwndOwner);
    ~OwnerDisabler();
    OwnerDisabler(const OwnerDisabler&) = delete;
    OwnerDisabler& operator=(const OwnerDisabler&) = delete;

private:
    HWND hwnd_ = NULLHANDLE;
};
/* Runs a modal loop until the dialog is dismissed or gone; onIdle, when
 * set, is asked whenever the queue is empty and may return a result. A
 * WM_QUIT ends it as cancelled and is posted again. */
ULONG RunModalLoop(HWND hwndDlg, const std::shared_ptr<ModalState>& modal,
                   const std::function<ULONG()>& onIdle);
/* Called whenever the loop of a modal dialog (WinDlgBox) is idle, with the
 * dialog. The test driver acts on windows shown inside that loop with it. */
void SetModalDialogWatcher(std::function<void(HWND hwndDlg)> fn);
void FocusFirstTabStop(HWND hwndDlg);
bool IsDialogKey(HWND hwnd, MPARAM mp1, MPARAM mp2);

/* ---- accelerators (accel.cpp) ---- */
bool TranslateAccel(QMSG* pqmsg);

/* ---- message boxes (msgbox.cpp) ---- */
struct MessageBoxInfo {
    std::string text, caption;
    ULONG flStyle;
    HWND hwndParent, hwndOwner, hwndBox;
    ULONG idWindow;
    bool fOwnerDisabled;
    ULONG idFirstButton; /* the MBID of the box's first button */
};
/* Called whenever the loop of a message box is idle; a nonzero result is
 * the button chosen. The test driver answers boxes with it. */
void SetMessageBoxWatcher(std::function<ULONG(const MessageBoxInfo&)> fn);

}  // namespace pm

#endif /* PM_CORE_CORE_H */
