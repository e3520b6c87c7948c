/*
 * ps.h — presentation spaces.
 *
 * A presentation space draws for one window. One from WinBeginPaint or from
 * an owner-draw message holds the painter of that window's paint and draws
 * at once; one from WinGetPS has no painter: what is drawn through it is
 * kept and drawn at the start of each paint of the window (DrawQueued),
 * beneath what the window paints itself, until the program invalidates
 * that part of the window (WinInvalidateRect), as a repaint would cover it.
 *
 * Coordinates given to a presentation space are window coordinates (y up
 * from the lower-left corner); `offset` moves them into the painter's
 * device when it paints a child widget (a list box's viewport).
 */
#ifndef PM_DRAW_PS_H
#define PM_DRAW_PS_H

#include "pm/pm.h"

#include <QFont>
#include <QRect>

#include <functional>
#include <optional>

class QPainter;

namespace pm {

struct PresSpace {
    HWND hwnd = NULLHANDLE;
    QPainter* painter = nullptr; /* null: queued for the next paint */
    QPoint offset;               /* added to the window's Qt coordinates */
    std::optional<QRect> field;  /* the graphics field, in device coordinates */
    QFont font;
    bool fPaint = false; /* from WinBeginPaint: WinEndPaint ends it */
};

/* A new presentation space for hwnd drawing through painter (null: queued). */
HPS CreatePresSpace(HWND hwnd, QPainter* painter, QPoint offset = QPoint());
PresSpace* FindPresSpace(HPS hps);
bool DestroyPresSpace(HPS hps);

/* A rectangle of the window in the presentation space's device. */
QRect DeviceRect(const PresSpace& ps, const RECTL& rcl);
/* The whole window in the device. */
QRect DeviceWindowRect(const PresSpace& ps);

/* Draws through the presentation space: at once into its painter, or queued
 * for the window's next paint. The clip is the graphics field, if set. */
void DrawThrough(PresSpace& ps, const QRect& rcDirty, std::function<void(QPainter&)> op);

/* Draws what is kept for hwnd. Every widget that realises a window calls it
 * first in its paintEvent. */
void DrawQueued(HWND hwnd, QPainter& painter);
/* Forgets what is kept for hwnd inside rc (widget coordinates; null: all). */
void ForgetQueued(HWND hwnd, const QRect* prc);

}  // namespace pm

#endif /* PM_DRAW_PS_H */
