/* ps.cpp — presentation spaces, painting and the drawing queue. */
#include "pm/draw/ps.h"

#include "pm/core/window.h"
#include "pm/draw/colors.h"
#include "pm/core/handles.h"

#include <QPainter>

#include <deque>
#include <map>

namespace pm {

namespace {

using DrawOp = std::function<void(QPainter&)>;

// One kept drawing step. rcDirty does not clip it; it only decides when an invalidation may drop
// it.
struct KeptOp {
    QRect rcDirty;
    DrawOp op;
};

/* What presentation spaces without a painter drew; a window keeps only the
 * newest ones. */
constexpr size_t kMaxQueued = 256;

HandleTable<PresSpace>& Spaces() {
    static HandleTable<PresSpace> table(kHandlePs);
    return table;
}

// Kept steps by window. The first call also registers a notice that erases a window's queue when
// the window is destroyed, so entries do not outlive it.
std::map<HWND, std::deque<KeptOp>>& Queues() {
    static std::map<HWND, std::deque<KeptOp>> queues;
    static bool fWatching = false;
    if (!fWatching) {
        // Stores the result, so a failed registration is tried again on the next call.
        fWatching = PmAddNotice(
            [](ULONG ulKind, const QMSG* pqmsg, void*) {
                if (ulKind == PMN_WINDOWDESTROYED && pqmsg) Queues().erase(pqmsg->hwnd);
            },
            nullptr);
    }
    return queues;
}

// Save and restore keep one step's clip, pen and font from leaking into the next. The field is
// intersected, so it can only narrow a clip already set.
void RunClipped(QPainter& painter, const std::optional<QRect>& field, const DrawOp& op) {
    painter.save();
    if (field) painter.setClipRect(*field, Qt::IntersectClip);
    op(painter);
    painter.restore();
}

}  // namespace

HPS CreatePresSpace(HWND hwnd, QPainter* painter, QPoint offset) {
    QWidget* w = WidgetOf(hwnd);
    if (!w) return NULLHANDLE;
    auto ps = std::make_unique<PresSpace>();
    ps->hwnd = hwnd;
    ps->painter = painter;
    ps->offset = offset;
    // Copied now: a later font change of the widget does not reach this space.
    ps->font = w->font();
    return Spaces().Add(std::move(ps));
}

PresSpace* FindPresSpace(HPS hps) { return Spaces().Find(hps); }

bool DestroyPresSpace(HPS hps) { return Spaces().Remove(hps); }

QRect DeviceRect(const PresSpace& ps, const RECTL& rcl) {
    return QtRectFromRectl(ps.hwnd, rcl).translated(ps.offset);
}

QRect DeviceWindowRect(const PresSpace& ps) {
    QWidget* w = WidgetOf(ps.hwnd);
    return w ? w->rect().translated(ps.offset) : QRect();
}

namespace {

/* Qt paints a window's children over it in the pass that paints the window,
 * so a child asked to repaint from inside its parent's WM_PAINT, within the
 * area being painted, is painted in that pass anyway. Asking Qt once more
 * would paint the parent again beneath the child (a control does not cover
 * all its pixels), whose WM_PAINT would ask again, without end. */
bool PaintedInThisPass(HWND hwnd, QWidget* w, const QRect& rc) {
    const Window* pwnd = FindWindow(hwnd);
    // The search starts at the parent, so the window's own paint does not count.
    HWND hwndAncestor = FindAncestor(pwnd ? pwnd->hwndParent : NULLHANDLE, [](const Window& a) {
        return CurrentPaint(a.hwnd) != nullptr;
    });
    if (!hwndAncestor) return false;
    const PaintContext* ctx = CurrentPaint(hwndAncestor);
    QWidget* ancestor = WidgetOf(hwndAncestor);
    // mapTo below is valid only for a widget beneath this ancestor, so this check has to come
    // first.
    if (!ancestor || !ancestor->isAncestorOf(w)) return false;
    // The rectangle must lie wholly inside the painted area; if part sticks out, a normal update
    // is still requested.
    return ctx->rect.contains(QRect(w->mapTo(ancestor, rc.topLeft()), rc.size()));
}

void RequestRepaint(HWND hwnd, QWidget* w, const QRect& rc) {
    if (!PaintedInThisPass(hwnd, w, rc)) w->update(rc);
}

}  // namespace

void DrawThrough(PresSpace& ps, const QRect& rcDirty, DrawOp op) {
    if (ps.painter) {
        RunClipped(*ps.painter, ps.field, op);
        return;
    }
    QWidget* w = WidgetOf(ps.hwnd);
    if (!w) return;
    // Narrowed to the graphics field, because the step cannot touch pixels outside it.
    QRect rc = ps.field ? rcDirty.intersected(*ps.field) : rcDirty;
    auto& queue = Queues()[ps.hwnd];
    // The oldest step makes way: queuing a 257th drops the first.
    if (queue.size() >= kMaxQueued) queue.pop_front();
    // The field is captured by value, since the presentation space may be released or get another
    // field before the step runs.
    queue.push_back(
        {rc, [field = ps.field, op = std::move(op)](QPainter& p) { RunClipped(p, field, op); }});
    RequestRepaint(ps.hwnd, w, rc);
}

void DrawQueued(HWND hwnd, QPainter& painter) {
    auto it = Queues().find(hwnd);
    if (it == Queues().end()) return;
    // Oldest first, so later drawing covers earlier. The steps stay queued and run again in later
    // paints.
    for (const KeptOp& kept : it->second) kept.op(painter);
}

void ForgetQueued(HWND hwnd, const QRect* prc) {
    auto it = Queues().find(hwnd);
    if (it == Queues().end()) return;
    // Only steps wholly inside the rectangle go. Invalidating x 0 to 50 keeps a step that spans 0
    // to 80, which is then drawn again in full.
    std::erase_if(it->second, [prc](const KeptOp& k) { return !prc || prc->contains(k.rcDirty); });
    if (it->second.empty()) Queues().erase(it);
}

}  // namespace pm

using namespace pm;

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
    PaintContext* ctx = CurrentPaint(hwnd);
    QWidget* w = WidgetOf(hwnd);
    if (!w) return NULLHANDLE;
    // Outside a paint there is no painter: the space then queues its drawing, and the rectangle
    // reported is the whole widget.
    HPS hpsNew = CreatePresSpace(hwnd, ctx ? ctx->painter : nullptr);
    PresSpace* ps = FindPresSpace(hpsNew);
    if (!ps) return NULLHANDLE;
    // Ties the space to its closing call: WinEndPaint accepts only marked spaces, WinReleasePS
    // only unmarked ones.
    ps->fPaint = true;
    if (prclPaint) *prclPaint = RectlFromQtRect(hwnd, ctx ? ctx->rect : w->rect());
    return hpsNew;
}

BOOL WinEndPaint(HPS hps) {
    PresSpace* ps = FindPresSpace(hps);
    if (!ps || !ps->fPaint) return FALSE;
    return DestroyPresSpace(hps);
}

HPS WinGetPS(HWND hwnd) { return CreatePresSpace(hwnd, nullptr); }

BOOL WinReleasePS(HPS hps) {
    PresSpace* ps = FindPresSpace(hps);
    if (!ps || ps->fPaint) return FALSE;
    return DestroyPresSpace(hps);
}

BOOL GpiSetGraphicsField(HPS hps, PRECTL prclField) {
    PresSpace* ps = FindPresSpace(hps);
    if (!ps) return FALSE;
    if (prclField)
        ps->field = DeviceRect(*ps, *prclField);
    else
        ps->field.reset();
    return TRUE;
}

BOOL GpiErase(HPS hps) {
    PresSpace* ps = FindPresSpace(hps);
    if (!ps) return FALSE;
    QRect rc = DeviceWindowRect(*ps);
    QColor clr = WindowBackground(ps->hwnd);
    // Rectangle and colour are fixed at the time of the call; a replay does not pick up a later
    // background change.
    DrawThrough(*ps, rc, [rc, clr](QPainter& p) { p.fillRect(rc, clr); });
    return TRUE;
}

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
    PresSpace* ps = FindPresSpace(hps);
    if (!ps || !prcl) return FALSE;
    auto clr = ColorFromIndex(lColor, WindowBackground(ps->hwnd), WindowForeground(ps->hwnd));
    // An index without a colour fails before anything is drawn or queued.
    if (!clr) return FALSE;
    QRect rc = DeviceRect(*ps, *prcl);
    DrawThrough(*ps, rc, [rc, c = *clr](QPainter& p) { p.fillRect(rc, c); });
    return TRUE;
}

namespace {

/* The children repaint with their parent: what was drawn into them goes. */
void ForgetQueuedOfChildren(HWND hwnd) {
    const Window* pwnd = FindWindow(hwnd);
    if (!pwnd) return;
    for (HWND hwndChild : pwnd->children) {
        ForgetQueued(hwndChild, nullptr);
        ForgetQueuedOfChildren(hwndChild);
    }
}

}  // namespace

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
    QWidget* w = WidgetOf(hwnd);
    if (!w) return FALSE;
    // Children lose everything kept for them, even when only a rectangle of the parent is
    // invalidated.
    if (fIncludeChildren) ForgetQueuedOfChildren(hwnd);
    if (!prcl) {
        ForgetQueued(hwnd, nullptr);
        RequestRepaint(hwnd, w, w->rect());
        return TRUE;
    }
    QRect rc = QtRectFromRectl(hwnd, *prcl);
    // Forget before asking for the repaint, so that the coming paint does not replay the old
    // drawing. Steps from WinGetPS have no offset, so both rectangles are in widget coordinates.
    ForgetQueued(hwnd, &rc);
    RequestRepaint(hwnd, w, rc);
    return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
    QWidget* w = WidgetOf(hwnd);
    if (!w) return FALSE;
    ApplyUpdatesOff();
    // repaint paints before it returns, whereas update waits for the event loop. A hidden widget
    // is skipped, yet the call still succeeds.
    if (w->isVisible()) w->repaint();
    return TRUE;
}
