/*
 * inspect.h — what the test driver (libpmtest) tells of a window beyond its
 * pixels: what a screen reader learns of it (through Qt's accessibility
 * interfaces, in process), where its widget stands, and how wide a title is
 * in the title font. Nothing here includes Qt.
 */
#ifndef PM_TESTING_INSPECT_H
#define PM_TESTING_INSPECT_H

#include "pm/pm.h"

#include <string>
#include <vector>

namespace pmtest {

struct Accessible {
    std::string role; /* the QAccessible::Role name: "StaticText", "EditableText" ... */
    std::string name;
    std::string description;
    bool fDisabled = false;
    bool fReadOnly = false;
    bool fPassword = false;
    bool fChecked = false;
    bool fFound = false; /* FALSE: no interface */
};
/* The accessible interface of hwnd's widget. */
Accessible AccessibleOf(HWND hwnd);
/* Its children in accessible order; a frame's are those of its client
 * area (the widget its child windows live in). */
std::vector<Accessible> AccessibleChildren(HWND hwnd);

/* Where hwnd's widget stands on the screen now, in pixels from the screen's
 * lower-left corner. FALSE when it has no widget. */
BOOL WidgetScreenRect(HWND hwnd, PRECTL prcl);

/* The width in pixels of text in the system's window-title font. */
LONG TitleTextWidth(const std::string& text);

/* The width in pixels of hwnd's text (its mnemonic marks left out) in the
 * font its widget draws with; -1 when it has no widget. */
LONG TextWidth(HWND hwnd);

/* Makes family at points the application's font, as a platform theme does
 * with the desktop's font setting; windows made afterwards use it. */
void UseApplicationFont(const std::string& family, int points);

/* Makes a dark palette (light text on dark windows and buttons) the
 * application's, as a dark desktop theme does. */
void UseDarkPalette();

/* The contrast ratio (1 to 21) between the background of hwnd's widget as
 * drawn (its most common pixel) and the pixel of its middle third that
 * differs most from it: its text, for a button or a label. */
double DrawnTextContrast(HWND hwnd);

/* Of the opaque pixels of the icon shown by the icon control hwnd in its
 * form of pixels x pixels, the share that its widget draws exactly so on
 * the screen's device pixels (1: that form, drawn one to one). */
double IconArtDrawn(HWND hwnd, int pixels);

}  // namespace pmtest

#endif /* PM_TESTING_INSPECT_H */
