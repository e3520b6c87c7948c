// Start-up probes: on the first expose of the top-level window with the
// given title, print "exposed RSS_KB" (resident memory at that moment) and
// end the process at once, so that only start-up is measured.
#ifndef BENCH_EXPOSEWATCH_H
#define BENCH_EXPOSEWATCH_H

#include <QString>

namespace bench {

// Needs the application object.
void WatchFirstExpose(const QString& title);

}  // namespace bench

#endif
