/*
 * pmtest.h — the test driver of the window layer (libpmtest, linked only into
 * tests). It drives windows through real Qt input events, so input goes the
 * same road as a user's: queue, input hook, dispatch, default processing.
 * Nothing here includes Qt.
 *
 * Tests run on Qt's offscreen platform. A test process calls WinInitialize
 * and WinCreateMsgQueue itself (or PmTestStart), and then uses these helpers
 * on the GUI thread.
 */
#ifndef PM_TESTING_PMTEST_H
#define PM_TESTING_PMTEST_H

#include "pm/pm.h"

#include <functional>
#include <string>
#include <vector>

namespace pmtest {

/* Sets QT_QPA_PLATFORM=offscreen unless set, a private XDG_RUNTIME_DIR, then
 * WinInitialize and WinCreateMsgQueue once per process. Returns the anchor
 * block (NULLHANDLE when the layer cannot start). */
HAB Start();

/* ---- input, as real Qt events (press, release, double-click ...) ---- */
/* Clicks at (x, y) in window coordinates (pixels from the lower-left corner);
 * the default (-1, -1) is the window's centre. button: 1 left, 2 right, 3 middle. */
void Click(HWND hwnd, int button = 1, int x = -1, int y = -1);
void DoubleClick(HWND hwnd, int button = 1, int x = -1, int y = -1);
/* Types text into the window that has the focus in hwnd's top-level window,
 * after focusing hwnd (when it is not the desktop). */
void Type(HWND hwnd, const std::string& text);
/* Presses and releases one key: a VK_* code, with KC_SHIFT/KC_CTRL/KC_ALT
 * in fsModifiers. The key goes to the focus window of hwnd's top-level window. */
void Key(HWND hwnd, USHORT vk, ULONG fsModifiers = 0);
/* Alt+letter, for mnemonics. */
void AltKey(HWND hwnd, char letter);
/* Chooses a menu item of hwnd's frame menu the way a user does (opens the
 * action bar item, then clicks the item). Returns FALSE if it is not there
 * or disabled. */
BOOL ChooseMenu(HWND hwndFrame, USHORT idActionBarItem, USHORT idItem);
/* Presses the native close button of a top-level frame (a spontaneous close). */
void CloseNative(HWND hwndFrame);
/* Minimises a top-level frame through the native path. */
void MinimizeNative(HWND hwndFrame);

/* ---- the queue ---- */
/* Runs WinGetMsg/WinDispatchMsg until the queue holds nothing more and no
 * Qt event is pending (at most ms milliseconds). Returns FALSE on time-out
 * or when WM_QUIT was retrieved (see QuitSeen). */
BOOL WaitIdle(int ms = 5000);
/* Runs the loop until pred() is true or ms pass; TRUE when pred() held.
 * Between messages it sleeps until something arrives on the queue (a post
 * from any thread wakes it) or the time is up: pred() is asked again after
 * every message, so it should depend on what the messages do. */
BOOL RunUntil(const std::function<bool()>& pred, int ms = 5000);
/* Dispatches whatever arrives within ms milliseconds. */
void RunFor(int ms);
/* TRUE once WaitIdle/RunUntil retrieved WM_QUIT; Reset clears it. */
BOOL QuitSeen();
void ResetQuit();

/* ---- windows ---- */
std::string Text(HWND hwnd);
BOOL IsVisible(HWND hwnd);
BOOL IsEnabled(HWND hwnd);
HWND Focus();
/* Top-level windows (children of the desktop) whose title is pszTitle. */
std::vector<HWND> TopLevelWindows(const std::string& title = std::string());
/* The rgb (0xRRGGBB) of the pixel at (x, y) of the window as drawn now
 * (window coordinates, from the lower-left corner). */
ULONG Pixel(HWND hwnd, int x, int y);
/* The rgb of every pixel of a rectangle of the window as drawn now (window
 * coordinates, xLeft..xRight-1, yBottom..yTop-1), row by row from the top,
 * from one picture of the window. */
std::vector<ULONG> Pixels(HWND hwnd, const RECTL& rcl);
/* Where a shown top-level window stands natively, in screen pixels from the
 * screen's lower-left corner: its content, and the frame the window manager
 * (or the platform) draws around it. FALSE when it is not shown. */
BOOL NativeRects(HWND hwnd, PRECTL prclContent, PRECTL prclFrame);
/* Saves a picture of the window to a PNG file. */
BOOL Grab(HWND hwnd, const std::string& pngPath);
/* Attribute bits of a menu item (MIA_*), searched in submenus too; 0xFFFF
 * when the item does not exist. */
USHORT MenuItemAttr(HWND hwndFrame, USHORT idItem);

/* ---- message boxes ---- */
struct Box {
    std::string text;
    std::string caption;
    ULONG flStyle;
    HWND hwndParent;
    HWND hwndOwner;
    ULONG idWindow;
    BOOL fOwnerDisabled; /* whether the owner was disabled while the box was up */
};
/* From now on every WinMessageBox is recorded, really shown (owner disabled,
 * its own nested loop running) and answered as soon as that loop is idle,
 * with the next scripted answer (the box's first button when the script is
 * empty). OnBox, when set, runs while the box is up and returns the answer
 * (0: take the script). */
void RecordBoxes(BOOL fOn = TRUE);
void ScriptBoxAnswers(const std::vector<ULONG>& answers);
void OnBox(const std::function<ULONG(const Box&)>& fn);
std::vector<Box> TakeBoxes(); /* the boxes recorded so far, oldest first; clears */

/* ---- paint ---- */
/* While it lives, held paint waits up to ms (not a frame) for posted and
 * announced messages: a test whose other thread posts while paint is held
 * then sees the same order on a loaded machine as on an idle one. */
class PaintFrame {
public:
    explicit PaintFrame(int ms);
    ~PaintFrame();
    PaintFrame(const PaintFrame&) = delete;
    PaintFrame& operator=(const PaintFrame&) = delete;

private:
    int msSaved_;
};

/* ---- windows that appear ---- */
/* Runs fn(hwnd) once, as soon as a visible top-level window titled title
 * exists while a loop is idle: WaitIdle's and RunUntil's, and the nested
 * loop of a modal dialog, which a test cannot otherwise reach while the
 * command that opened the dialog has not returned. A later call replaces
 * it; a null fn forgets it. */
void OnShown(const std::string& title, const std::function<void(HWND)>& fn);

}  // namespace pmtest

#endif /* PM_TESTING_PMTEST_H */
