/*
 * platformcheck.cpp — a display that answers a connection is one Qt can open.
 */
#include "pm/core/platformcheck.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pm {
namespace {

// Finds out whether a display server accepts connections, and picks a Qt platform from the
// environment. ChoosePlatform() may set QT_QPA_PLATFORM, which PlatformCanStart() then reads, so
// it has to run first, and both before the QApplication is constructed. Each platform named there
// is probed by connecting to its socket and closing it at once; no protocol data is sent.
bool ConnectUnix(const std::string& path, bool fAbstract) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    size_t off = fAbstract ? 1 : 0;
    // The >= keeps one byte free for the terminating zero of a file path.
    if (path.size() + off >= sizeof(addr.sun_path)) {
        close(fd);
        return false;
    }
    std::memcpy(addr.sun_path + off, path.data(), path.size());
    // An abstract name begins with a zero byte and is delimited by this length alone, so the
    // length must be exact: "/tmp/.X11-unix/X0" counts 17 bytes as a file and 18 as an abstract
    // name.
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + off + path.size());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    close(fd);
    return ok;
}

// A host can resolve to several addresses, such as IPv6 and IPv4; they are tried in turn until one
// connects.
bool ConnectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return false;
    bool ok = false;
    for (addrinfo* ai = res; ai && !ok; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) continue;
        ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        close(fd);
    }
    freeaddrinfo(res);
    return ok;
}

bool XDisplayAnswers(std::string* pwhy) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        *pwhy = "DISPLAY is not set";
        return false;
    }
    std::string d = display;
    // The last colon, since the host part may contain colons itself.
    size_t colon = d.rfind(':');
    if (colon == std::string::npos) {
        *pwhy = "DISPLAY \"" + d + "\" is not a display name";
        return false;
    }
    std::string host = d.substr(0, colon);
    // atoi() stops at the dot, so the screen number is ignored: "localhost:10.0" gives 10 and port
    // 6010.
    int number = std::atoi(d.c_str() + colon + 1);
    bool ok;
    if (host.empty() || host == "unix") {
        std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        ok = ConnectUnix(path, false) || ConnectUnix(path, true);
    } else {
        ok = ConnectTcp(host, 6000 + number);
    }
    if (!ok) *pwhy = "no X server answers on DISPLAY " + d;
    return ok;
}

bool WaylandAnswers(std::string* pwhy) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::string socketName = name && *name ? name : "wayland-0";
    std::string path = socketName;
    // An absolute name is used as it stands; otherwise "wayland-0" under /run/user/1000 becomes
    // /run/user/1000/wayland-0.
    if (socketName[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime) {
            *pwhy = "XDG_RUNTIME_DIR is not set for Wayland";
            return false;
        }
        path = std::string(runtime) + "/" + socketName;
    }
    if (ConnectUnix(path, false)) return true;
    *pwhy = "no Wayland compositor answers at " + path;
    return false;
}

bool OnePlatformCanStart(const std::string& spec, std::string* pwhy) {
    // Cuts off plugin options after the colon. The prefix test below also takes in names such as
    // wayland-egl.
    std::string name = spec.substr(0, spec.find(':'));
    if (name == "xcb") return XDisplayAnswers(pwhy);
    if (name.rfind("wayland", 0) == 0) return WaylandAnswers(pwhy);
    return true;  // offscreen, minimal, vnc, eglfs ... need no display server
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

/* Under Wayland a window cannot place itself: the template positions and
 * the parking slots would be lost. With an X display there (XWayland, or a
 * plain X session) the X platform is used; with Wayland alone the program
 * starts on it all the same and says once what it cannot do. */
void ChoosePlatform() {
    if (IsSet("QT_QPA_PLATFORM")) return;
    if (IsSet("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return;
    }
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // With no sign of either display the variable stays unset, and PlatformCanStart() then tests
    // xcb.
    if (!IsSet("WAYLAND_DISPLAY") && !(session && std::strcmp(session, "wayland") == 0)) return;
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    std::fprintf(stderr, "pm: a Wayland session without an X display: window positions are left "
                         "to the compositor\n");
}

// The value may list several platforms separated by ';' and one that can start is enough:
// "xcb;offscreen" passes without an X server. *pwhy is written only on failure, with the reason of
// the last platform tried.
bool PlatformCanStart(std::string* pwhy) {
    const char* env = std::getenv("QT_QPA_PLATFORM");
    std::string specs = env && *env ? env : "xcb";
    size_t start = 0;
    std::string why;
    while (start <= specs.size()) {
        size_t end = specs.find(';', start);
        if (end == std::string::npos) end = specs.size();
        if (OnePlatformCanStart(specs.substr(start, end - start), &why)) return true;
        start = end + 1;
    }
    *pwhy = why;
    return false;
}

}  // namespace pm
