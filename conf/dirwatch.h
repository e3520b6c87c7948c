// Tells whether anything in one folder changed since it was last asked,
// through inotify: asking costs one read that finds nothing, where a stat
// of a file in the folder walks its whole path. The answer is exact, not
// eventual: the kernel queues an event before the call that made the
// change returns.
#ifndef CONF_DIRWATCH_H
#define CONF_DIRWATCH_H

#include <string>

namespace conf {

class DirWatch {
public:
    DirWatch() = default;
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;
    ~DirWatch();

    // Watches dir from now on instead of the folder before; false when it
    // cannot be watched (it does not exist, say), and then Unchanged is
    // false until a watch succeeds.
    bool Watch(const std::string& dir);
    // True when the folder is watched and nothing in it (nor the folder
    // itself) changed since Watch or the last call; every pending change is
    // consumed.
    bool Unchanged();
    bool Active() const { return active_; }

private:
    int fd_ = -1;
    int wd_ = -1;
    bool active_ = false;
};

}  // namespace conf

#endif
