#include "conf/dirwatch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace conf {
namespace {

// Whatever can change a file of the folder: its content, its mode or
// owner, its creation, removal or renaming; and the folder's own removal.
constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                              IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;
// Events after which the watch itself is gone or incomplete.
constexpr uint32_t kWatchLost = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW;

}  // namespace

DirWatch::~DirWatch() {
    if (fd_ >= 0) close(fd_);
}

bool DirWatch::Watch(const std::string& dir) {
    active_ = false;
    if (fd_ < 0) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    if (wd_ >= 0) inotify_rm_watch(fd_, wd_);
    wd_ = inotify_add_watch(fd_, dir.c_str(), kChanges);
    if (wd_ < 0) return false;
    Unchanged();  // what the folder before left behind
    active_ = true;
    return true;
}

bool DirWatch::Unchanged() {
    if (fd_ < 0) return false;
    bool quiet = true;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more is pending
        quiet = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->wd == wd_ && (event->mask & kWatchLost)) active_ = false;
            if (event->mask & IN_Q_OVERFLOW) active_ = false;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return quiet && active_;
}

}  // namespace conf
