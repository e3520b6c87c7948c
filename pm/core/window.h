/*
 * window.h — the window record and the seam between the core of the layer
 * and its controls and drawing.
 *
 * Every window is one Window record in the window table, found from its
 * handle with FindWindow. A QWidget realises it; the record keeps it as a
 * QPointer, so a widget that Qt deleted is never touched.
 *
 * A built-in control class registers a name, its default procedure and a
 * widget factory. The core creates the record, fills it (class, id, style,
 * parent, owner, text, presentation parameters, control data), calls the
 * factory for the widget, places and shows it, and then sends WM_CREATE.
 * On destruction the core sends WM_DESTROY, unmaps the widget and deletes it
 * once no Qt event handler is running; a control never deletes its widget.
 *
 * Messages that reach a control (all through its default procedure):
 *   WM_SETWINDOWPARAMS  mp1 = WNDPARAMS* (WPM_TEXT: set pszText)
 *   WM_QUERYWINDOWPARAMS mp1 = WNDPARAMS* (WPM_CCHTEXT: fill cchText;
 *                       WPM_TEXT: copy at most cchText-1 chars + zero to pszText
 *                       and set cchText to the count copied)
 *   WM_ENABLE           mp1 = new state (the core already enabled the widget)
 *   WM_SHOW             mp1 = new state (the core already showed the widget)
 *   WM_PRESPARAMCHANGED mp1 = PP_* id (the value is in Window::presParams)
 *   PMM_STYLECHANGED    mp1 = old style, mp2 = new style (WinSetWindowBits /
 *                       WinSetWindowULong on QWL_STYLE)
 *   input (WM_BUTTONxxx, WM_CHAR, WM_MOUSEMOVE): pass them on to
 *   WinDefWindowProc, which gives the Qt event back to the widget (and sends
 *   dialog keys to the dialog); ReplayInput does it and tells whether Qt
 *   accepted the event.
 * Anything a control does not handle goes to WinDefWindowProc. A WM_CHAR
 * that no one used climbs to the owner; a frame's default processing hands
 * Alt+letter and F10 to its FID_MENU window (the menu's procedure answers
 * TRUE when it used the key).
 *
 * A control notifies its owner the classic way: WM_CONTROL is sent
 * (mp1 = MPFROM2SHORT(id, code), mp2 = the control's handle); WM_COMMAND from
 * a push button or a menu is posted (mp1 = id, mp2 = MPFROM2SHORT(CMDSRC_*,
 * TRUE when from the mouse)).
 */
#ifndef PM_CORE_WINDOW_H
#define PM_CORE_WINDOW_H

#include "pm/pm.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QFont;

/* Messages of the layer itself (below WM_USER, unused by the classic set). */
#define PMM_STYLECHANGED 0x0F01

/* WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS */
#define WPM_TEXT       0x0001
#define WPM_CTLDATA    0x0002
#define WPM_PRESPARAMS 0x0004
#define WPM_CCHTEXT    0x0008
typedef struct _WNDPARAMS {
    ULONG fsStatus; /* WPM_* : what to set or query */
    ULONG cchText;  /* text length, or the buffer size on a query */
    PSZ pszText;    /* the text, or the buffer on a query */
    ULONG cbPresParams;
    PVOID pPresParams;
    ULONG cbCtlData;
    PVOID pCtlData;
} WNDPARAMS, *PWNDPARAMS;

namespace pm {

struct Window;
struct FrameData;
struct DialogData;

/* Creates the widget that realises a new window of a class, as a child of
 * parentWidget (null for a top-level window). The record is filled already. */
using WidgetFactory = QWidget* (*)(Window* pwnd, QWidget* parentWidget);

struct WindowClass {
    std::string name;                /* "MAIN_WND_CLASS_NAME", or "#3" for WC_BUTTON ... */
    PFNWP pfnwp = nullptr;           /* the class procedure */
    ULONG flStyle = 0;               /* CS_* */
    ULONG cbWindowData = 0;          /* window words beyond QWL_USER */
    WidgetFactory factory = nullptr; /* null: a plain window widget (client windows) */
};

struct Window {
    Window();
    ~Window(); /* where FrameData and DialogData are known */
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND hwnd = NULLHANDLE;
    const WindowClass* cls = nullptr;
    PFNWP pfnwp = nullptr; /* the window's procedure (a dialog's: its dialog procedure) */
    ULONG id = 0;
    ULONG style = 0;              /* QWL_STYLE: WS_* | class-specific bits */
    HWND hwndParent = NULLHANDLE; /* HWND_DESKTOP for a top-level window */
    HWND hwndOwner = NULLHANDLE;
    std::string text;        /* kept by WinDefWindowProc; a control may keep its own */
    void* pUser = nullptr;   /* QWL_USER, a whole pointer */
    std::vector<BYTE> words; /* further window words, cbWindowData bytes */
    std::map<ULONG, std::vector<BYTE>> presParams; /* PP_* -> value bytes */
    QPointer<QWidget> widget;                      /* realises the window */

    /* Geometry in pixels in the parent's coordinates, y up from its lower-left. */
    LONG x = 0, y = 0, cx = 0, cy = 0;
    std::vector<HWND> children; /* in creation order (the tab order of a dialog) */

    std::unique_ptr<FrameData> frame;   /* frames only */
    std::unique_ptr<DialogData> dialog; /* dialogs only */
    bool fUpdatesOff = false;           /* WinEnableWindowUpdate(FALSE) ... */
    bool fUpdatesOffInQt = false;       /* ... and its widget was told so (ApplyUpdatesOff) */
    bool fUpdatesOffListed = false;     /* waits in ApplyUpdatesOff's list */
    int cInProc = 0;                    /* calls into its procedure running now */
    bool fDestroyStarted = false;       /* WM_DESTROY is on its way; the handle still works */
    bool fDestroying = false;           /* torn down; the handle no longer works */
};

/* The record of a live window, or null for a destroyed or unknown handle. */
Window* FindWindow(HWND hwnd);
/* The window a widget realises (itself or its nearest mapped ancestor). */
HWND WindowFromWidget(const QWidget* widget);
/* The widget that realises hwnd, or null. */
QWidget* WidgetOf(HWND hwnd);
/* Registers a built-in control class (name "#3" ...). */
bool RegisterControlClass(const char* name, PFNWP pfnDefault, WidgetFactory factory,
                          ULONG cbWindowData = 0);
/* Implemented by the controls (pm/controls/register.cpp); the core calls it
 * in WinInitialize. */
bool RegisterControlClasses();

/* Work a control leaves until the next paint (settle.cpp): settle runs
 * once, before any window of the layer next paints (or the test driver
 * looks at what a screen reader would find), unless widget is gone by then.
 * It is the control's part to ask once for a run of changes (a flag of its
 * own) and to settle at once whenever something asks for the state it
 * keeps waiting. */
void DeferUntilPaint(QWidget* widget, std::function<void()> settle);

/* Whether the updates of hwnd or of an ancestor are off (showing.cpp). */
bool UpdatesOff(HWND hwnd);
/* Tells the widgets of the windows whose updates were switched off since
 * that they are; called before anything paints. */
void ApplyUpdatesOff();

/* Relations (relations.cpp). The nearest of hwnd and its ancestors below
 * the desktop whose record satisfies pred; NULLHANDLE when none does. */
HWND FindAncestor(HWND hwnd, const std::function<bool(const Window&)>& pred);
/* The siblings of hwnd's group: from the nearest one with WS_GROUP at or
 * before it up to the next one with WS_GROUP, in sibling (template) order. */
std::vector<HWND> GroupOf(HWND hwnd);

/* Button kinds: the low four bits of a WC_BUTTON's style. */
constexpr ULONG kButtonKindMask = 0x000F;
constexpr ULONG ButtonKind(ULONG flStyle) { return flStyle & kButtonKindMask; }
bool IsButton(const Window* pwnd);
bool IsPushButton(const Window* pwnd);
bool IsRadioButton(const Window* pwnd);
/* The radio buttons of hwnd's group, hwnd among them, in sibling order. */
std::vector<HWND> RadioGroupOf(HWND hwnd);

/* Gives the Qt input event of the message being dispatched back to its
 * widget. TRUE when the widget accepted it; FALSE when hwnd is not the
 * target of the dispatched input message or the widget is gone. */
bool ReplayInput(HWND hwnd);

/* Geometry: the Qt rectangle of a window in its parent widget, and the
 * flip of a rectangle inside a window (window coordinates, y up) to the
 * widget's coordinates (y down) and back. */
QRect QtRectOf(const Window* pwnd);
QRect QtRectFromRectl(HWND hwnd, const RECTL& rcl);
RECTL RectlFromQtRect(HWND hwnd, const QRect& rc);

/* Fonts and dialog units: DejaVu Sans 9 pt; x * average char width / 4,
 * y * char height / 8 (rounded down). */
const QFont& DialogFont();
LONG DialogUnitsToPixelsX(LONG x);
LONG DialogUnitsToPixelsY(LONG y);
/* The font of a presentation parameter text "10.System Monospaced",
 * "9.WarpSans" ...: the point size, then the face (mapped onto the DejaVu
 * families). */
QFont FontFromNameSize(const char* pszNameSize);

/* The paint being made now for hwnd (WM_PAINT from its widget's paintEvent,
 * or an owner-draw message); null outside one. WinBeginPaint draws into it. */
struct PaintContext {
    HWND hwnd;
    QPainter* painter;
    QRect rect; /* widget coordinates */
};
PaintContext* CurrentPaint(HWND hwnd);
class PaintScope {
public:
    PaintScope(HWND hwnd, QPainter* painter, const QRect& rect);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

private:
    PaintContext ctx_;
};

/* The program's resources (PmSetProgramResources), or null. */
const PMRESOURCES* ProgramResources();

/* Lays out a frame's controls again (after FID_MENU came or went): the
 * action bar at the top, the client below it. */
void UpdateFrameLayout(HWND hwndFrame);

/* Implemented by the controls: names a dialog's entry fields for screen
 * readers after the labels around them, once its items are made and
 * initialised. */
void NameDialogFields(HWND hwndDlg);

/* Implemented by the drawing side: the picture of an icon at size x size
 * pixels (the icon of a minimised frame) on a screen of device pixel ratio
 * dpr, made from the form with the nearest number of device pixels (the
 * 64-pixel art at a ratio of 2, never the 32-pixel one blown up); an empty
 * pixmap for an unknown handle. */
QPixmap PointerPixmap(HPOINTER hptr, int size, qreal dpr = 1.0);

}  // namespace pm

#endif /* PM_CORE_WINDOW_H */
