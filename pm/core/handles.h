/*
 * handles.h — the one table of objects reached through 32-bit handles:
 * windows, accelerator tables, presentation spaces, pointers and bitmaps.
 *
 * A handle packs a kind (top four bits), a generation (twelve bits) and a
 * slot number (low sixteen bits, from 1). A handle of another kind, of a
 * freed slot or of an older generation finds nothing, so a stale handle
 * fails cleanly instead of reaching a reused slot, and no handle is one of
 * the small special values (HWND_DESKTOP ... HWND_BOTTOM). The table owns
 * its objects. Its lookups lock, so other threads may ask whether a handle
 * is live (WinPostMsg does); everything else stays on the GUI thread.
 */
#ifndef PM_CORE_HANDLES_H
#define PM_CORE_HANDLES_H

#include "pm/pm.h"

#include <memory>
#include <mutex>
#include <vector>

namespace pm {

template <class T> class HandleTable {
public:
    explicit HandleTable(ULONG kind) : kind_(kind & 0xF) {}

    /* Takes the object; NULLHANDLE when the table is full. */
    LHANDLE Add(std::unique_ptr<T> obj) {
        std::lock_guard<std::mutex> lock(lock_);
        size_t i;
        if (!free_.empty()) {
            i = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots) return NULLHANDLE;
            i = slots_.size();
            slots_.emplace_back();
        }
        slots_[i].obj = std::move(obj);
        return HandleOf(i);
    }

    T* Find(LHANDLE h) const {
        std::lock_guard<std::mutex> lock(lock_);
        const Slot* s = SlotOf(h);
        return s ? s->obj.get() : nullptr;
    }

    /* Takes the object out of the table (the handle names nothing from now
     * on); null for a handle that names nothing. */
    std::unique_ptr<T> Take(LHANDLE h) {
        std::lock_guard<std::mutex> lock(lock_);
        Slot* s = const_cast<Slot*>(SlotOf(h));
        if (!s) return nullptr;
        std::unique_ptr<T> obj = std::move(s->obj);
        s->gen = (s->gen + 1) & kGenMask;
        if (s->gen == 0) s->gen = 1;
        free_.push_back(size_t(s - slots_.data()));
        return obj;
    }

    /* Frees the object; FALSE for a handle that names nothing. */
    bool Remove(LHANDLE h) { return Take(h) != nullptr; }

    /* The handles of all objects, in slot order. */
    std::vector<LHANDLE> Handles() const {
        std::lock_guard<std::mutex> lock(lock_);
        std::vector<LHANDLE> all;
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].obj) all.push_back(HandleOf(i));
        return all;
    }

private:
    static constexpr size_t kMaxSlots = 0xFFFF;
    static constexpr ULONG kGenMask = 0xFFF;
    struct Slot {
        std::unique_ptr<T> obj;
        ULONG gen = 1;
    };

    LHANDLE HandleOf(size_t i) const {
        return (kind_ << 28) | (slots_[i].gen << 16) | ULONG(i + 1);
    }

    const Slot* SlotOf(LHANDLE h) const {
        if ((h >> 28) != kind_) return nullptr;
        size_t i = (h & 0xFFFFu);
        if (i == 0 || i > slots_.size()) return nullptr;
        const Slot& s = slots_[i - 1];
        if (!s.obj || s.gen != ((h >> 16) & kGenMask)) return nullptr;
        return &s;
    }

    ULONG kind_;
    mutable std::mutex lock_;
    std::vector<Slot> slots_;
    std::vector<size_t> free_;
};

/* The kinds of handle. */
constexpr ULONG kHandleWindow = 0x1;
constexpr ULONG kHandleAccel = 0x3;
constexpr ULONG kHandlePs = 0x5;
constexpr ULONG kHandlePointer = 0x6;
constexpr ULONG kHandleBitmap = 0x7;

}  // namespace pm

#endif /* PM_CORE_HANDLES_H */
