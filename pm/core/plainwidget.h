/*
 * plainwidget.h — the widget of a window whose class brings none (client
 * windows, the layer's own windows): it paints by sending WM_PAINT.
 */
#ifndef PM_CORE_PLAINWIDGET_H
#define PM_CORE_PLAINWIDGET_H

#include "pm/pm.h"

#include <QWidget>

namespace pm {

class PlainWidget : public QWidget {
public:
    PlainWidget(HWND hwnd, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HWND hwnd_;
};

/* Reads back a top-level window's native position and size after the user
 * moved or sized it. */
void NativeGeometryChanged(HWND hwnd);

}  // namespace pm

#endif /* PM_CORE_PLAINWIDGET_H */
