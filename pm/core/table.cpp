/*
 * table.cpp — the window table. A handle is (generation << 16) | slot, so a
 * handle of a destroyed window never names the window that reuses its slot,
 * and no handle collides with the special windows 1 to 4.
 */
#include "pm/core/core.h"

#include <mutex>

namespace pm {
namespace {

struct Slot {
    Window* pwnd = nullptr;
    uint16_t generation = 1;
};

std::mutex g_lock;  // WinPostMsg checks handles from other threads
std::vector<Slot> g_slots(1);  // slot 0 is never used
std::vector<uint16_t> g_free;
Window g_desktop;

const char* kHwndProperty = "pmhwnd";

}  // namespace

HWND NewHandle(Window* pwnd) {
    std::lock_guard<std::mutex> lock(g_lock);
    uint16_t index;
    if (!g_free.empty()) {
        index = g_free.back();
        g_free.pop_back();
    } else {
        if (g_slots.size() >= 0xFFFF) return NULLHANDLE;
        index = uint16_t(g_slots.size());
        g_slots.emplace_back();
    }
    g_slots[index].pwnd = pwnd;
    return (HWND(g_slots[index].generation) << 16) | index;
}

void FreeHandle(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_lock);
    uint16_t index = uint16_t(hwnd & 0xFFFF);
    if (index == 0 || index >= g_slots.size()) return;
    Slot& slot = g_slots[index];
    if (slot.generation != (hwnd >> 16)) return;
    slot.pwnd = nullptr;
    slot.generation = uint16_t(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
    g_free.push_back(index);
}

bool IsLiveHandle(HWND hwnd) {
    if (hwnd == HWND_DESKTOP) return true;
    std::lock_guard<std::mutex> lock(g_lock);
    uint16_t index = uint16_t(hwnd & 0xFFFF);
    if (index == 0 || index >= g_slots.size()) return false;
    const Slot& slot = g_slots[index];
    return slot.pwnd && slot.generation == (hwnd >> 16);
}

Window* Desktop() {
    g_desktop.hwnd = HWND_DESKTOP;
    g_desktop.style = WS_VISIBLE;
    g_desktop.cx = IsInitialized() ? ScreenWidth() : 0;
    g_desktop.cy = IsInitialized() ? ScreenHeight() : 0;
    return &g_desktop;
}

Window* FindWindow(HWND hwnd) {
    if (hwnd == HWND_DESKTOP) return Desktop();
    std::lock_guard<std::mutex> lock(g_lock);
    uint16_t index = uint16_t(hwnd & 0xFFFF);
    if (index == 0 || index >= g_slots.size()) return nullptr;
    const Slot& slot = g_slots[index];
    if (!slot.pwnd || slot.generation != (hwnd >> 16)) return nullptr;
    return slot.pwnd->fDestroying ? nullptr : slot.pwnd;
}

std::vector<HWND> AllWindows() {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<HWND> all;
    for (size_t i = 1; i < g_slots.size(); ++i)
        if (g_slots[i].pwnd) all.push_back((HWND(g_slots[i].generation) << 16) | HWND(i));
    return all;
}

QWidget* WidgetOf(HWND hwnd) {
    Window* pwnd = FindWindow(hwnd);
    return pwnd ? pwnd->widget.data() : nullptr;
}

void MapWidget(QWidget* widget, HWND hwnd) {
    widget->setProperty(kHwndProperty, QVariant::fromValue<uint>(hwnd));
}

HWND WindowFromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kHwndProperty);
        if (v.isValid()) {
            HWND hwnd = v.toUInt();
            return FindWindow(hwnd) ? hwnd : NULLHANDLE;
        }
        if (w->isWindow()) break;  // Qt's own popups and dialogs are not ours
    }
    return NULLHANDLE;
}

}  // namespace pm
