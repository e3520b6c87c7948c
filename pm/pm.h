/*
 * pm.h — the window layer's whole public contract.
 *
 * A classic message-based window API (anchor block, queue, window classes,
 * frames, dialogs from templates, controls, menus, accelerators, input hook,
 * message boxes, a small drawing subset), realised over Qt 6 inside libpm.so.
 * The client and libqorvelm.so include only this header; Qt never appears
 * outside pm/.
 *
 * Handles are 32-bit numbers with a generation part: a call on a destroyed or
 * unknown handle fails (FALSE / 0 / NULLHANDLE) and never crashes.
 * Message parameters, results and window pointers are pointer-sized.
 * Coordinates are in pixels, y growing upwards from the parent's lower-left
 * corner; dialog templates are in dialog units.
 */
#ifndef PM_PM_H
#define PM_PM_H

#include <cstddef>
#include <cstdint>

/* ------------------------------------------------------------------ types */

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef ULONG BOOL;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef void* PVOID;
typedef char* PSZ;
typedef const char* PCSZ;
typedef char* PCH;
typedef const char* PCCH;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define NULLHANDLE 0u
#define EXPENTRY

typedef ULONG LHANDLE;
typedef LHANDLE HWND;
typedef HWND* PHWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HPS;
typedef LHANDLE HPOINTER;
typedef LHANDLE HBITMAP;
typedef LHANDLE HACCEL;
typedef LHANDLE HMODULE;
typedef LHANDLE HSWITCH;
typedef ULONG PID;
typedef ULONG TID;
typedef PID* PPID;
typedef TID* PTID;
typedef ULONG ERRORID;

/* Pointer-sized message parameters and results. */
typedef void* MPARAM;
typedef void* MRESULT;

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Packing and unpacking of message parameters. */
#define MPVOID         ((MPARAM)0)
#define MPFROMP(p)     ((MPARAM)(p))
#define MPFROMHWND(h)  ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMLONG(l)  ((MPARAM)(intptr_t)(LONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2)                                                                       \
    ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define PVOIDFROMMP(mp)  ((PVOID)(mp))
#define HWNDFROMMP(mp)   ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp)   ((LONG)(intptr_t)(mp))
#define ULONGFROMMP(mp)  ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((uintptr_t)(mp)) >> 16))
#define MRFROMLONG(l)    ((MRESULT)(intptr_t)(LONG)(l))
#define MRFROMSHORT(s)   ((MRESULT)(intptr_t)(SHORT)(s))
#define MRFROMP(p)       ((MRESULT)(p))
#define LONGFROMMR(mr)   ((LONG)(intptr_t)(mr))
#define ULONGFROMMR(mr)  ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
    LONG xLeft;   /* inclusive */
    LONG yBottom; /* inclusive */
    LONG xRight;  /* exclusive */
    LONG yTop;    /* exclusive */
} RECTL, *PRECTL;

typedef struct _QMSG {
    HWND hwnd;  /* window the message is addressed to */
    ULONG msg;  /* message number */
    MPARAM mp1; /* first parameter */
    MPARAM mp2; /* second parameter */
    ULONG time; /* milliseconds since the queue was created */
    POINTL ptl; /* pointer position, desktop coordinates */
    ULONG reserved;
} QMSG, *PQMSG;

typedef struct _SWP {
    union {
        ULONG fl; /* SWP_* flags */
        ULONG fs; /* the same flags, under their older name */
    };
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
} SWP, *PSWP;

typedef struct _POINTERINFO {
    ULONG fPointer; /* TRUE for a pointer, FALSE for an icon */
    LONG xHotspot;
    LONG yHotspot;
    HBITMAP hbmPointer; /* AND and XOR masks one above the other: height doubled */
    HBITMAP hbmColor;
    HBITMAP hbmMiniPointer;
    HBITMAP hbmMiniColor;
} POINTERINFO, *PPOINTERINFO;

typedef struct _BITMAPINFOHEADER {
    ULONG cbFix; /* size of this record */
    USHORT cx;
    USHORT cy;
    USHORT cPlanes;
    USHORT cBitCount;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct _SWCNTRL {
    HWND hwnd;
    HWND hwndIcon;
    ULONG hprog;
    PID idProcess;
    ULONG idSession;
    UCHAR uchVisibility;
    UCHAR fbJump;
    CHAR szSwtitle[61];
    UCHAR fReserved;
} SWCNTRL, *PSWCNTRL;

typedef struct _MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
} MENUITEM, *PMENUITEM;

typedef struct _OWNERITEM {
    HWND hwnd; /* the control */
    HPS hps;   /* presentation space to draw in */
    ULONG fsState;
    ULONG fsAttribute;
    ULONG fsStateOld;
    ULONG fsAttributeOld;
    RECTL rclItem; /* the item's rectangle in the control */
    LONG idItem;   /* the item's index */
    ULONG hItem;   /* the item handle */
} OWNERITEM, *POWNERITEM;

/* Font metrics of a presentation space; 208 bytes, the fields the layer fills
 * first and the rest reserved. Values in pixels. */
typedef struct _FONTMETRICS {
    CHAR szFamilyname[32];
    CHAR szFacename[32];
    LONG lEmHeight; /* ascent + descent of the em box */
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lInternalLeading;
    LONG lExternalLeading;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lMaxBaselineExt;    /* line spacing */
    SHORT sNominalPointSize; /* decipoints */
    SHORT sReserved;
    BYTE abReserved[104];
} FONTMETRICS, *PFONTMETRICS;
static_assert(sizeof(FONTMETRICS) == 208, "FONTMETRICS is 208 bytes");

typedef struct _ACCEL {
    USHORT fs;  /* AF_* */
    USHORT key; /* character or VK_* */
    USHORT cmd; /* command id sent as WM_COMMAND */
} ACCEL, *PACCEL;

/* Input hook: called inside WinGetMsg for every message taken from the queue,
 * before it is dispatched. TRUE consumes the message. */
typedef BOOL (*PFNINPUTHOOK)(HAB hab, PQMSG pqmsg, ULONG fs);

/* ------------------------------------------------------------ resources */

/* Dialog templates, menus, accelerator tables, strings and icons are plain
 * constant tables of the program, handed to the layer once with
 * PmSetProgramResources; module handle NULLHANDLE names them. */

typedef struct _PMDLGITEM {
    PCSZ pszClass; /* WC_STATIC, WC_ENTRYFIELD, WC_BUTTON, WC_LISTBOX */
    ULONG id;
    PCSZ pszText;
    ULONG flStyle;
    SHORT x, y, cx, cy;   /* dialog units, from the dialog's lower-left corner */
    PCSZ pszFontNameSize; /* PP_FONTNAMESIZE presentation parameter, or null */
} PMDLGITEM;

typedef struct _PMDLGTEMPLATE {
    ULONG id;
    PCSZ pszTitle;
    ULONG flStyle;           /* frame style, WS_* | FS_* */
    ULONG flCreateFlags;     /* FCF_* */
    SHORT x, y, cx, cy;      /* dialog units, from the parent's lower-left corner */
    const PMDLGITEM* pItems; /* in template (and tab) order */
    ULONG cItems;
} PMDLGTEMPLATE;

typedef struct _PMMENUITEMT {
    USHORT id;
    USHORT afStyle;                  /* MIS_* */
    USHORT afAttribute;              /* MIA_* */
    PCSZ pszText;                    /* '~' marks the mnemonic */
    const struct _PMMENUITEMT* pSub; /* submenu items for MIS_SUBMENU */
    ULONG cSub;
} PMMENUITEMT;

typedef struct _PMMENUTEMPLATE {
    ULONG id;
    const PMMENUITEMT* pItems;
    ULONG cItems;
} PMMENUTEMPLATE;

typedef struct _PMACCELTEMPLATE {
    ULONG id;
    const ACCEL* aaccel;
    ULONG cAccel;
} PMACCELTEMPLATE;

typedef struct _PMSTRINGT {
    ULONG id;
    PCSZ psz;
} PMSTRINGT;

/* An icon: two forms in XPM text (16 colours, transparent mask colour "None").
 * WinLoadPointer picks the form nearest the system icon size. */
typedef struct _PMICONT {
    ULONG id;
    const char* const* xpm32; /* 32 x 32 */
    const char* const* xpm64; /* 64 x 64 */
} PMICONT;

typedef struct _PMRESOURCES {
    const PMDLGTEMPLATE* const* apDlg;
    ULONG cDlg;
    const PMMENUTEMPLATE* const* apMenu;
    ULONG cMenu;
    const PMACCELTEMPLATE* const* apAccel;
    ULONG cAccel;
    const PMSTRINGT* aString;
    ULONG cString;
    const PMICONT* aIcon;
    ULONG cIcon;
} PMRESOURCES;

/* ------------------------------------------------------------ constants */

/* Special windows */
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT  ((HWND)2)
#define HWND_TOP     ((HWND)3)
#define HWND_BOTTOM  ((HWND)4)

/* Messages */
#define WM_NULL              0x0000
#define WM_CREATE            0x0001
#define WM_DESTROY           0x0002
#define WM_ENABLE            0x0004
#define WM_SHOW              0x0005
#define WM_MOVE              0x0006
#define WM_SIZE              0x0007
#define WM_ACTIVATE          0x000D
#define WM_SETFOCUS          0x000F
#define WM_SETWINDOWPARAMS   0x001E
#define WM_QUERYWINDOWPARAMS 0x001F
#define WM_COMMAND           0x0020
#define WM_SYSCOMMAND        0x0021
#define WM_PAINT             0x0023
#define WM_CLOSE             0x0029
#define WM_QUIT              0x002A
#define WM_CONTROL           0x0030
#define WM_DRAWITEM          0x0036
#define WM_MEASUREITEM       0x0037
#define WM_INITDLG           0x003B
#define WM_UPDATEFRAME       0x0042
#define WM_MINMAXFRAME       0x0046
#define WM_SETICON           0x0047
#define WM_QUERYICON         0x0048
#define WM_MOUSEMOVE         0x0070
#define WM_BUTTON1DOWN       0x0071
#define WM_BUTTON1UP         0x0072
#define WM_BUTTON1DBLCLK     0x0073
#define WM_BUTTON2DOWN       0x0074
#define WM_BUTTON2UP         0x0075
#define WM_BUTTON2DBLCLK     0x0076
#define WM_BUTTON3DOWN       0x0077
#define WM_BUTTON3UP         0x0078
#define WM_BUTTON3DBLCLK     0x0079
#define WM_CHAR              0x007A
#define WM_PRESPARAMCHANGED  0x01F6
#define WM_USER              0x1000

/* WM_CHAR: mp1 = flags (KC_*) low word, repeat count byte 2, scan code byte 3;
 * mp2 = character low word, virtual key high word. */
#define KC_CHAR       0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE   0x0004
#define KC_SHIFT      0x0008
#define KC_CTRL       0x0010
#define KC_ALT        0x0020
#define KC_KEYUP      0x0040

/* Virtual keys */
#define VK_BACKSPACE 0x05
#define VK_TAB       0x06
#define VK_BACKTAB   0x07
#define VK_NEWLINE   0x08
#define VK_SHIFT     0x09
#define VK_CTRL      0x0A
#define VK_SPACE     0x0B
#define VK_ALT       0x0C
#define VK_ESC       0x0F
#define VK_PAGEUP    0x11
#define VK_PAGEDOWN  0x12
#define VK_END       0x13
#define VK_HOME      0x14
#define VK_LEFT      0x15
#define VK_UP        0x16
#define VK_RIGHT     0x17
#define VK_DOWN      0x18
#define VK_INSERT    0x1A
#define VK_DELETE    0x1B
#define VK_ENTER     0x1E
#define VK_F1        0x20
#define VK_F2        0x21
#define VK_F3        0x22
#define VK_F4        0x23
#define VK_F10       0x29

/* Window styles */
#define WS_VISIBLE      0x80000000u
#define WS_DISABLED     0x40000000u
#define WS_CLIPCHILDREN 0x20000000u
#define WS_CLIPSIBLINGS 0x10000000u
#define WS_PARENTCLIP   0x08000000u
#define WS_SAVEBITS     0x04000000u
#define WS_SYNCPAINT    0x02000000u
#define WS_MINIMIZED    0x01000000u
#define WS_MAXIMIZED    0x00800000u
#define WS_GROUP        0x00010000u
#define WS_TABSTOP      0x00020000u

/* Class styles */
#define CS_MOVENOTIFY   0x00000001u
#define CS_SIZEREDRAW   0x00000004u
#define CS_PARENTCLIP   0x08000000u
#define CS_CLIPSIBLINGS 0x10000000u
#define CS_CLIPCHILDREN 0x20000000u

/* Frame styles and creation flags */
#define FS_NOBYTEALIGN    0x00000010u
#define FS_DLGBORDER      0x00000080u
#define FCF_TITLEBAR      0x00000001u
#define FCF_SYSMENU       0x00000002u
#define FCF_MENU          0x00000004u
#define FCF_SIZEBORDER    0x00000008u
#define FCF_MINBUTTON     0x00000010u
#define FCF_MAXBUTTON     0x00000020u
#define FCF_MINMAX        0x00000030u
#define FCF_DLGBORDER     0x00000100u
#define FCF_BORDER        0x00000200u
#define FCF_SHELLPOSITION 0x00000400u
#define FCF_TASKLIST      0x00000800u

/* Frame control ids */
#define FID_SYSMENU  0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX   0x8004
#define FID_MENU     0x8005
#define FID_CLIENT   0x8008

/* Standard dialog ids */
#define DID_OK     1
#define DID_CANCEL 2

/* Window classes */
#define WC_FRAME      ((PCSZ) "#1")
#define WC_BUTTON     ((PCSZ) "#3")
#define WC_MENU       ((PCSZ) "#4")
#define WC_STATIC     ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_LISTBOX    ((PCSZ) "#7")
#define WC_TITLEBAR   ((PCSZ) "#9")

/* Static control styles (with DT_* for text alignment) */
#define SS_TEXT        0x0001u
#define SS_GROUPBOX    0x0002u
#define SS_ICON        0x0003u
#define SS_BITMAP      0x0004u
#define SM_SETHANDLE   0x0100
#define SM_QUERYHANDLE 0x0101

/* Text drawing flags */
#define DT_LEFT      0x0000u
#define DT_CENTER    0x0100u
#define DT_RIGHT     0x0200u
#define DT_TOP       0x0000u
#define DT_VCENTER   0x0400u
#define DT_BOTTOM    0x0800u
#define DT_WORDBREAK 0x4000u
#define DT_ERASERECT 0x8000u

/* Entry fields */
#define ES_LEFT          0x0000u
#define ES_CENTER        0x0001u
#define ES_RIGHT         0x0002u
#define ES_AUTOSCROLL    0x0004u
#define ES_MARGIN        0x0008u
#define ES_READONLY      0x0020u
#define ES_UNREADABLE    0x0080u
#define EM_QUERYCHANGED  0x0140
#define EM_QUERYSEL      0x0141
#define EM_SETSEL        0x0142
#define EM_SETTEXTLIMIT  0x0143
#define EM_QUERYREADONLY 0x014A
#define EM_SETREADONLY   0x014B
#define EN_SETFOCUS      0x0001
#define EN_KILLFOCUS     0x0002
#define EN_CHANGE        0x0004

/* Buttons */
#define BS_PUSHBUTTON      0x0000u
#define BS_CHECKBOX        0x0001u
#define BS_AUTOCHECKBOX    0x0002u
#define BS_RADIOBUTTON     0x0003u
#define BS_AUTORADIOBUTTON 0x0004u
#define BS_DEFAULT         0x0400u
#define BM_CLICK           0x0120
#define BM_QUERYCHECK      0x0124
#define BM_SETCHECK        0x0125
#define BM_SETDEFAULT      0x0126
#define BN_CLICKED         1
#define BN_DBLCLICKED      2

/* List boxes */
#define LS_MULTIPLESEL         0x0001u
#define LS_OWNERDRAW           0x0002u
#define LS_NOADJUSTPOS         0x0004u
#define LS_HORZSCROLL          0x0008u
#define LM_QUERYITEMCOUNT      0x0160
#define LM_INSERTITEM          0x0161
#define LM_SETTOPINDEX         0x0162
#define LM_DELETEITEM          0x0163
#define LM_SELECTITEM          0x0164
#define LM_QUERYSELECTION      0x0165
#define LM_SETITEMTEXT         0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT       0x0168
#define LM_SETITEMHANDLE       0x0169
#define LM_QUERYITEMHANDLE     0x016A
#define LM_QUERYTOPINDEX       0x016D
#define LM_DELETEALL           0x016E
#define LIT_END                (-1)
#define LIT_NONE               (-1)
#define LIT_FIRST              (-1)
#define LIT_MEMERROR           (-2)
#define LIT_ERROR              (-3)
#define LIT_SORTASCENDING      (-2)
#define LIT_SORTDESCENDING     (-3)
#define LN_SELECT              1
#define LN_ENTER               5

/* Menus */
#define MS_ACTIONBAR     0x0001u
#define MIS_TEXT         0x0001u
#define MIS_BITMAP       0x0002u
#define MIS_SEPARATOR    0x0004u
#define MIS_SUBMENU      0x0010u
#define MIA_NODISMISS    0x0020u
#define MIA_CHECKED      0x2000u
#define MIA_DISABLED     0x4000u
#define MIA_HILITED      0x8000u
#define MIT_END          (-1)
#define MIT_NONE         (-1)
#define MM_INSERTITEM    0x0180
#define MM_DELETEITEM    0x0181
#define MM_QUERYITEM     0x0182
#define MM_QUERYITEMTEXT 0x018B
#define MM_SETITEMTEXT   0x018E
#define MM_SETITEMATTR   0x0192
#define MM_QUERYITEMATTR 0x0193

/* Accelerators */
#define AF_CHAR       0x0001u
#define AF_VIRTUALKEY 0x0002u
#define AF_SCANCODE   0x0004u
#define AF_SHIFT      0x0008u
#define AF_CONTROL    0x0010u
#define AF_ALT        0x0020u

/* WM_COMMAND sources (low word of mp2) */
#define CMDSRC_OTHER       0
#define CMDSRC_PUSHBUTTON  1
#define CMDSRC_MENU        2
#define CMDSRC_ACCELERATOR 3

/* Window words and relations */
#define QWL_USER  0
#define QWL_STYLE (-2)
#define QWS_ID    (-1)
#define QW_NEXT   0
#define QW_PREV   1
#define QW_TOP    2
#define QW_BOTTOM 3
#define QW_OWNER  4
#define QW_PARENT 5

/* Window positioning */
#define SWP_SIZE       0x0001u
#define SWP_MOVE       0x0002u
#define SWP_ZORDER     0x0004u
#define SWP_SHOW       0x0008u
#define SWP_HIDE       0x0010u
#define SWP_NOREDRAW   0x0020u
#define SWP_ACTIVATE   0x0080u
#define SWP_DEACTIVATE 0x0100u
#define SWP_MINIMIZE   0x0400u
#define SWP_MAXIMIZE   0x0800u
#define SWP_RESTORE    0x1000u

/* System commands */
#define SC_SIZE     0x8000
#define SC_MOVE     0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE    0x8004
#define SC_RESTORE  0x8008

/* System values */
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXICON   38
#define SV_CYICON   39

/* Presentation parameters */
#define PP_FOREGROUNDCOLOR      1
#define PP_FOREGROUNDCOLORINDEX 2
#define PP_BACKGROUNDCOLOR      3
#define PP_BACKGROUNDCOLORINDEX 4
#define PP_FONTNAMESIZE         15

/* Colour indexes */
#define CLR_ERROR      (-255)
#define CLR_DEFAULT    (-3)
#define CLR_WHITE      (-2)
#define CLR_BLACK      (-1)
#define CLR_BACKGROUND 0
#define CLR_BLUE       1
#define CLR_RED        2
#define CLR_PINK       3
#define CLR_GREEN      4
#define CLR_CYAN       5
#define CLR_YELLOW     6
#define CLR_NEUTRAL    7
#define CLR_DARKGRAY   8
#define CLR_DARKBLUE   9
#define CLR_DARKRED    10
#define CLR_DARKPINK   11
#define CLR_DARKGREEN  12
#define CLR_DARKCYAN   13
#define CLR_BROWN      14
#define CLR_PALEGRAY   15

/* Message boxes */
#define MB_OK               0x0000u
#define MB_OKCANCEL         0x0001u
#define MB_RETRYCANCEL      0x0002u
#define MB_ABORTRETRYIGNORE 0x0003u
#define MB_YESNO            0x0004u
#define MB_YESNOCANCEL      0x0005u
#define MB_CANCEL           0x0006u
#define MB_ENTER            0x0007u
#define MB_ENTERCANCEL      0x0008u
#define MB_NOICON           0x0000u
#define MB_ICONQUESTION     0x0010u
#define MB_ICONEXCLAMATION  0x0020u
#define MB_ICONASTERISK     0x0030u
#define MB_ICONHAND         0x0040u
#define MB_DEFBUTTON2       0x0100u
#define MB_DEFBUTTON3       0x0200u
#define MB_SYSTEMMODAL      0x1000u
#define MB_MOVEABLE         0x4000u
#define MBID_OK             1
#define MBID_CANCEL         2
#define MBID_ABORT          3
#define MBID_RETRY          4
#define MBID_IGNORE         5
#define MBID_YES            6
#define MBID_NO             7
#define MBID_ENTER          9
#define MBID_ERROR          0xFFFF

/* Hooks */
#define HMQ_CURRENT ((HMQ)1)
#define HK_INPUT    1

/* Switch list */
#define SWL_INVISIBLE   0x01
#define SWL_GRAYED      0x02
#define SWL_VISIBLE     0x04
#define SWL_NOTJUMPABLE 0x01
#define SWL_JUMPABLE    0x02

/* Semaphores */
typedef void* HSEM; /* the address of a 32-bit RAM semaphore word */
#define SEM_INDEFINITE_WAIT  (-1L)
#define SEM_IMMEDIATE_RETURN 0L
#define ERROR_SEM_TIMEOUT    121

/* ------------------------------------------------------------ functions */

#ifdef __cplusplus
extern "C" {
#endif

/* Anchor block and queue. WinInitialize fails (NULLHANDLE) when no display
 * can be opened (the reason goes to standard error).
 * Environment read by the layer:
 *   PM_FAIL       start-up steps to fail on purpose, for tests: names joined by
 *                 '|' or ',' out of WinInitialize, WinCreateMsgQueue,
 *                 WinRegisterClass, WinCreateStdWindow.
 *   PM_ICON_SIZE  SV_CXICON / SV_CYICON in pixels (16 to 256; default 32). */
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
ERRORID WinGetLastError(HAB hab);

/* Classes and windows */
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);

/* Messages */
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2); /* any thread */
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetHook(HAB hab, HMQ hmq, LONG iHook, PFNINPUTHOOK pfnHook, HMODULE hmod);
BOOL WinReleaseHook(HAB hab, HMQ hmq, LONG iHook, PFNINPUTHOOK pfnHook, HMODULE hmod);
#define PM_REMOVE   0x0001
#define PM_NOREMOVE 0x0000

/* Dialogs */
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Relations, position, state */
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd, BOOL fLock = FALSE);
BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
BOOL WinQueryWindowProcess(HWND hwnd, PPID ppid, PTID ptid);

/* Text */
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

/* Window words: QWL_USER holds a whole pointer; WinQueryWindowULong returns
 * its low 32 bits. QWL_STYLE is the window's style. */
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask);

/* Presentation parameters */
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf,
                        ULONG fs);

/* Resources */
BOOL PmSetProgramResources(const PMRESOURCES* pres);
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
BOOL WinDestroyAccelTable(HACCEL haccel);
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
BOOL WinDestroyPointer(HPOINTER hptr);
BOOL WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO pptri);
BOOL GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData);

/* System */
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl);
BOOL WinRemoveSwitchEntry(HSWITCH hsw);
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);

/* Drawing. A presentation space from WinBeginPaint or an owner-draw message
 * draws into the widget's current paint; one from WinGetPS gives font metrics
 * and queues what is drawn through it for the window's next paint. */
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack,
                 ULONG flCmd);
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
BOOL GpiSetGraphicsField(HPS hps, PRECTL prclField);
BOOL GpiErase(HPS hps);
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);

/* Kernel: RAM semaphore on a 32-bit word (0 clear, nonzero owned). */
USHORT DosSemRequest(HSEM hsem, LONG lTimeout);
USHORT DosSemClear(HSEM hsem);

/* ----------------------------------------------- for the call library */

/* The message that WinDispatchMsg is handling now on the GUI thread (the
 * innermost dispatch), or null outside any dispatch. */
const QMSG* PmQueryDispatchedMsg(void);

/* A message another thread will post to the queue soon (fExpect TRUE), or
 * no longer will (FALSE; once for each TRUE, from any thread). While any is
 * expected, paint waits for it as for a posted message, at most a frame, so
 * that a stream of quick replies is not held up by a repaint after each. */
BOOL PmExpectPost(BOOL fExpect);

/* Notices: the layer calls every registered function on the GUI thread when
 * a window is destroyed (kind PMN_WINDOWDESTROYED, pqmsg->hwnd the window, the
 * rest zero), when it drops a posted message because its window is gone
 * (PMN_MSGDROPPED, pqmsg the dropped message) and when WinCreateMsgQueue has
 * made the queue (PMN_QUEUEMADE, pqmsg null): a library loaded with the
 * program can so start work of its own as the program starts. */
#define PMN_WINDOWDESTROYED 1
#define PMN_MSGDROPPED      2
#define PMN_QUEUEMADE       3
typedef void (*PFNPMNOTICE)(ULONG ulKind, const QMSG* pqmsg, void* pUser);
BOOL PmAddNotice(PFNPMNOTICE pfn, void* pUser);
BOOL PmRemoveNotice(PFNPMNOTICE pfn, void* pUser);

#ifdef __cplusplus
}
#endif

#endif /* PM_PM_H */
