// The bare side of the start-up figure: the least a Qt Widgets program does
// to show a window. Prints "exposed RSS_KB" at its first expose and ends.
#include "bench/exposewatch.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::WatchFirstExpose(QStringLiteral("bare"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(400, 300);
    window.show();
    return app.exec();
}
