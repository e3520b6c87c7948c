/*
 * handles.h — a table of objects reached through 32-bit handles.
 *
 * A handle packs a kind (top four bits), a generation (twelve bits) and a
 * slot number (low sixteen bits, from 1). A handle of another kind, of a
 * freed slot or of an older generation finds nothing, so a stale handle
 * fails cleanly instead of reaching a reused slot. GUI thread only.
 */
#ifndef PM_DRAW_HANDLES_H
#define PM_DRAW_HANDLES_H

#include "pm/pm.h"

#include <memory>
#include <vector>

namespace pm {

template <class T>
class HandleTable {
public:
    explicit HandleTable(ULONG kind) : kind_(kind & 0xF) {}

    /* Takes the object; NULLHANDLE when the table is full. */
    LHANDLE Add(std::unique_ptr<T> obj) {
        size_t i = FreeSlot();
        if (i >= kMaxSlots) return NULLHANDLE;
        slots_[i].obj = std::move(obj);
        return (kind_ << 28) | ((slots_[i].gen & 0xFFFu) << 16) | ULONG(i + 1);
    }

    T* Find(LHANDLE h) const {
        const Slot* s = SlotOf(h);
        return s ? s->obj.get() : nullptr;
    }

    /* Frees the object; FALSE for a handle that names nothing. */
    bool Remove(LHANDLE h) {
        Slot* s = const_cast<Slot*>(SlotOf(h));
        if (!s) return false;
        s->obj.reset();
        s->gen++;
        return true;
    }

    template <class F>
    void ForEach(F fn) const {
        for (const Slot& s : slots_)
            if (s.obj) fn(*s.obj);
    }

private:
    static constexpr size_t kMaxSlots = 0xFFFF;
    struct Slot {
        std::unique_ptr<T> obj;
        ULONG gen = 1;
    };

    size_t FreeSlot() {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i].obj) return i;
        if (slots_.size() >= kMaxSlots) return kMaxSlots;
        slots_.emplace_back();
        return slots_.size() - 1;
    }

    const Slot* SlotOf(LHANDLE h) const {
        if ((h >> 28) != kind_) return nullptr;
        size_t i = (h & 0xFFFFu);
        if (i == 0 || i > slots_.size()) return nullptr;
        const Slot& s = slots_[i - 1];
        if (!s.obj || (s.gen & 0xFFFu) != ((h >> 16) & 0xFFFu)) return nullptr;
        return &s;
    }

    ULONG kind_;
    std::vector<Slot> slots_;
};

/* The kinds of handle the drawing side hands out. */
constexpr ULONG kHandlePs = 0x5;
constexpr ULONG kHandlePointer = 0x6;
constexpr ULONG kHandleBitmap = 0x7;

}  // namespace pm

#endif /* PM_DRAW_HANDLES_H */
