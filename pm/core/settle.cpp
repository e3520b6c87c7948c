/*
 * settle.cpp — work a control leaves until the next paint.
 *
 * A control that the program changes many times a frame may keep the
 * costly half of each change (laying out a text, setting a scroll bar's
 * range) for later; the core runs what waits before any window paints, so
 * that the frame shows every change, and drops what a widget deleted since
 * left behind.
 */
#include "pm/core/core.h"

#include <utility>
#include <vector>

namespace pm {
namespace {

struct Deferred {
    QPointer<QWidget> widget;
    std::function<void()> settle;
};

std::vector<Deferred>& Waiting() {
    static auto* waiting = new std::vector<Deferred>;
    return *waiting;
}

}  // namespace

void DeferUntilPaint(QWidget* widget, std::function<void()> settle) {
    Waiting().push_back({widget, std::move(settle)});
}

/* What is deferred while this runs waits for the next paint. */
void SettleBeforePaint() {
    for (const Deferred& d : std::exchange(Waiting(), {}))
        if (d.widget) d.settle();
}

}  // namespace pm
