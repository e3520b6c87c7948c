// What each window was last told a record's balance is, so that an update
// can say which balance its new one was computed from: the store then
// refuses it when another user changed the record meanwhile, instead of
// overwriting that change. Kept per requesting window and record (program
// and account number), from the replies delivered to the window (a read's
// or an update's balance; a create's, the balance it sent). A window that
// has none for a record takes its owner's (the auto-update dialog's first
// transaction, from the record dialog that opened it), and from then on
// what it is told is its owner's too: the owner shows the balances it
// confirms. Used on the GUI thread, which makes and collects requests.
#ifndef QORVELM_BALANCES_H
#define QORVELM_BALANCES_H

#include "commarea/commarea.h"

#include <cstdint>
#include <optional>

namespace qorvelm {

// The balance an update request from hwnd for its program was computed
// from; nothing when hwnd (and its owner) were never told one for the
// record: the update is then sent without an expectation.
std::optional<int> ExpectedBalance(uint32_t hwnd, int programIndex, const _COMMAREA& request);

// A request under way for hwnd: its reply, when collected, is told to it.
void BalanceRequested(uint64_t token, uint32_t hwnd, int programIndex);

// The reply of token has been handed to its window.
void BalanceDelivered(uint64_t token, const _COMMAREA& reply);

// The request of token ended without a reply handed over.
void BalanceForgotten(uint64_t token);

// A destroyed window: everything it was told goes.
void BalancesOfWindowGone(uint32_t hwnd);

}  // namespace qorvelm

#endif
