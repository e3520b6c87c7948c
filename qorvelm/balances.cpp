/*
 * Remembers the balance last reported to a window for a program and account number, so that an
 * update can state the balance it was computed from. BalanceRequested files a request under its
 * token; BalanceDelivered later uses that token to credit the reply to the right window, unless
 * BalanceForgotten dropped it first. ExpectedBalance reads the result. One mutex guards the three
 * maps, and the helpers that change them expect it to be held.
 */
#include "qorvelm/balances.h"

#include "commarea/commfield.h"
#include "qorvelm/pmglue.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace qorvelm {
namespace {

using Record = std::tuple<uint32_t, int, std::string>;  // window, program, account number

struct Pending {
    uint32_t hwnd;
    int programIndex;
};

struct Memory {
    std::mutex mutex;
    std::map<Record, int> told;
    // Windows whose balances of a record are their owner's as well.
    std::map<Record, uint32_t> tellsOwner;
    std::map<uint64_t, Pending> pending;
};

Memory& TheMemory() {
    static auto* memory = new Memory;  // never destroyed: workers may outlive exit
    return *memory;
}

// The field may be filled to its last byte with no terminator, so the scan is bounded by its size.
std::string AccountNo(const _COMMAREA& area) {
    size_t cch = 0;
    while (cch < sizeof area.szAccountNo && area.szAccountNo[cch]) ++cch;
    return std::string(area.szAccountNo, cch);
}

// If window 7 borrowed its balance from owner 3, a reply of 50 to window 7 sets both entries to
// 50.
void Tell(Memory& m, const Record& record, int balance) {
    m.told[record] = balance;
    auto owner = m.tellsOwner.find(record);
    if (owner != m.tellsOwner.end())
        m.told[{owner->second, std::get<1>(record), std::get<2>(record)}] = balance;
}

void Forget(Memory& m, const Record& record) {
    m.told.erase(record);
    m.tellsOwner.erase(record);
}

template <class Map> void EraseWindow(Map& map, uint32_t hwnd) {
    for (auto it = map.begin(); it != map.end();)
        it = std::get<0>(it->first) == hwnd ? map.erase(it) : std::next(it);
}

}  // namespace

std::optional<int> ExpectedBalance(uint32_t hwnd, int programIndex, const _COMMAREA& request) {
    if (request.chServerState != COMM_REQ_UPDATE) return std::nullopt;
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    Record record{hwnd, programIndex, AccountNo(request)};
    auto own = m.told.find(record);
    if (own != m.told.end()) return own->second;
    uint32_t owner = OwnerOf(hwnd);
    auto owners = m.told.find({owner, programIndex, std::get<2>(record)});
    if (owner == 0 || owners == m.told.end()) return std::nullopt;
    // From now on Tell passes this window's balances for the record to the owner too.
    m.tellsOwner[record] = owner;
    return owners->second;
}

void BalanceRequested(uint64_t token, uint32_t hwnd, int programIndex) {
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.pending[token] = {hwnd, programIndex};
}

void BalanceDelivered(uint64_t token, const _COMMAREA& reply) {
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.pending.find(token);
    if (it == m.pending.end()) return;
    Record record{it->second.hwnd, it->second.programIndex, AccountNo(reply)};
    m.pending.erase(it);
    // A refusal leaves the earlier balance standing, but its token is already used up.
    if (reply.chReturnValue == COMM_VERDICT_REFUSED) return;
    switch (reply.chServerState) {
    case COMM_REQ_CREATE:
    case COMM_REQ_READ:
    case COMM_REQ_UPDATE: Tell(m, record, CommQueryBalance(&reply)); break;
    case COMM_REQ_DELETE: Forget(m, record); break;
    default: break;
    }
}

void BalanceForgotten(uint64_t token) {
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.pending.erase(token);
}

void BalancesOfWindowGone(uint32_t hwnd) {
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    EraseWindow(m.told, hwnd);
    EraseWindow(m.tellsOwner, hwnd);
    // The window is in the value here, not the key, so EraseWindow does not fit. Without this, a
    // late reply would add balances for a window that is gone.
    for (auto it = m.pending.begin(); it != m.pending.end();)
        it = it->second.hwnd == hwnd ? m.pending.erase(it) : std::next(it);
}

}  // namespace qorvelm
