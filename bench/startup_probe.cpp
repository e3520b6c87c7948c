// The pelmic side of the start-up figure: pelmic's own start-up, which
// prints "exposed RSS_KB" at the first expose of its main window and ends.
// The window layer is initialised first (pelmic's start-up then finds it
// up) only so that the watch can be installed before any window exists.
#include "bench/exposewatch.h"
#include "shell/pelmic.h"

int main(int argc, char** argv) {
    if (!WinInitialize(0)) return 1;
    bench::WatchFirstExpose(QStringLiteral("VELM OS/2 Version 2 PM Client"));
    return PelmicMain(argc, argv) ? 0 : 1;
}
