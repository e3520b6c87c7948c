/*
 * An event filter on the application object sees events before their receivers and passes them on
 * until an Expose reaches an exposed window whose title matches. It then prints the resident size
 * taken from /proc and ends the process from inside the filter, so nothing after that point runs.
 */
#include "bench/exposewatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace bench {
namespace {

// The kernel gives VmRSS in kB; atol skips the blanks after the label and stops at the unit. The
// result is 0 if the file cannot be opened.
long ResidentKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(const QString& title) : title_(title) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Expose) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed() || window->title() != title_) return false;
        std::printf("exposed %ld\n", ResidentKb());
        // _exit does not flush stdio, so without this flush a line written to a pipe would be
        // lost.
        std::fflush(stdout);
        _exit(0);
    }

private:
    QString title_;
};

}  // namespace

void WatchFirstExpose(const QString& title) {
    QCoreApplication::instance()->installEventFilter(new ExposeWatch(title));
}

}  // namespace bench
