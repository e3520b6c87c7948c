// The library's only contact with the window layer: posting a
// notification, the message being dispatched now, and the notices of
// destroyed windows and dropped messages.
#ifndef QORVELM_PMGLUE_H
#define QORVELM_PMGLUE_H

#include <cstdint>

namespace qorvelm {

bool WindowExists(uint32_t hwnd);

// The owner of hwnd; 0 when it has none.
uint32_t OwnerOf(uint32_t hwnd);

// Posts msg to hwnd with the reply token in the first parameter (any thread).
bool PostNotification(uint32_t hwnd, uint32_t msg, uint64_t token);

// The window, message and token of the message WinDispatchMsg is handling
// now on the calling thread; false outside any dispatch.
bool DispatchedNotification(uint32_t& hwnd, uint32_t& msg, uint64_t& token);

// Tells the window layer that a notification is coming (expect) or no
// longer is, so that paint waits for it at most a frame.
void ExpectNotification(bool expect);

// Asks the window layer, once, to tell the reply table of destroyed windows
// and dropped notifications.
void WatchWindows();

}  // namespace qorvelm

#endif
