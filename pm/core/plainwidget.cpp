/*
 * plainwidget.cpp — painting of plain windows through WM_PAINT.
 */
#include "pm/core/plainwidget.h"

#include "pm/core/core.h"
#include "pm/draw/ps.h"

#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>

namespace pm {

// Routes Qt's paint events to the window procedure as WM_PAINT and reports moves and resizes that
// come from the window system.
PlainWidget::PlainWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    setAutoFillBackground(true);
}

void PlainWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    DrawQueued(hwnd_, painter);
    // Must live across the call: it makes the painter available to the procedure handling
    // WM_PAINT.
    PaintScope scope(hwnd_, &painter, event->rect());
    CallProc(hwnd_, WM_PAINT, MPVOID, MPVOID);
}

void PlainWidget::moveEvent(QMoveEvent* event) {
    if (event->spontaneous() && isWindow()) NativeGeometryChanged(hwnd_);
}

void PlainWidget::resizeEvent(QResizeEvent* event) {
    if (event->spontaneous() && isWindow()) NativeGeometryChanged(hwnd_);
}

}  // namespace pm
