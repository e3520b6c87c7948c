// The storage behind the server programs, as they use it: the record, the
// results and the operations. The backends (stores/) implement it. Each
// program has its own store, named by its program name; every operation is
// one transaction, committed before the call returns.
#ifndef PROGRAMS_STORE_H
#define PROGRAMS_STORE_H

#include "commarea/commarea.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace programs {

struct Customer {
    std::string accountNo;   // five digits, "00001" upwards
    std::string surname;     // without trailing blanks
    std::string firstName;   // without trailing blanks
    std::string address[3];  // each without trailing blanks
    int balance = 0;
};

enum class StoreResult {
    Ok,
    NotFound,     // no record with that surname (and account number)
    Duplicate,    // create: that surname is already in the store
    Full,         // create: no free account number left
    Busy,         // the database stayed locked for longer than the busy time-out
    Late,         // the operation's time ran out before its change could commit; nothing changed
    DiskFull,     // the disk (or the file size allowed) is full; nothing changed
    Unavailable,  // the database server cannot be reached; nothing was changed
    NotAdmitted,  // the bounds' admission said no; nothing was read or changed
    Unknown,      // the connection broke while the change was being committed and
                  // the database could not be asked before the operation's time was
                  // up: it may be applied (never reported as a refusal)
    Failed,       // any other database failure; its reason has gone to standard error
    Conflict,     // update: the record no longer holds the expected balance; nothing changed
    Repeated,     // the change's request id was remembered: nothing changed, and the
                  // reply made the first time is in Once::remembered
};

// A change's request id and the reply to remember with it. A store looks
// the id up first, within the change's own transaction: when it is there,
// nothing is changed and the result is Repeated, with the reply remembered
// in remembered. Otherwise the change's transaction also writes the id and
// reply() (made as the change is about to commit, from the customer as the
// change left it), so that a later sending of the same request, to any
// server of the same database, finds it; a refusal writes none. Ids are
// kept for kRememberRequests and then forgotten (Store::ForgetRequests).
struct Once {
    std::string requestId;               // 16 bytes
    std::function<std::string()> reply;  // the 131 bytes of the reply when the change is done
    std::string remembered;              // out: the reply found under the id
};

// How long a request id is remembered: longer than any client waits for a
// request (the longest time-out it may set) with room to spare.
inline constexpr std::chrono::seconds kRememberRequests{2 * COMM_TIMEOUT_MAX_SECONDS};
// How many ids one pruning step forgets at most, so that it holds the
// database's write lock only briefly.
inline constexpr int kForgetBatch = 200;

// What bounds one operation: the latest moment until which it may wait for a
// lock, and the last word before a change commits. A change whose mayCommit
// says no is rolled back and answered Late, so that the caller that has
// given up on it (and told its user so) is never contradicted by the store.
// A check of who asks that a store may make within the operation's own
// transaction, in the same exchange with its database server as the
// operation's first statements, before the operation reads or changes
// anything on the caller's behalf: admit gets the stored password hash of
// userid (null when there is no such user) and says whether the operation
// may go on. A record server saves a round trip per call so; only a store
// whose AdmitsWithin says so makes the check.
struct Admission {
    std::string userid;
    std::function<bool(const std::string* hash)> admit;
};

struct Bounds {
    std::chrono::steady_clock::time_point lockUntil = std::chrono::steady_clock::time_point::max();
    std::function<bool()> mayCommit;       // null: always commit
    const Admission* admission = nullptr;  // null: no check
    // An update's expectation: the balance its new one was computed from.
    // A record that holds another balance is left as it is (Conflict).
    std::optional<int> expectedBalance;
    Once* once = nullptr;  // a change's request id; null: not remembered
};

// Who asks for a change, for the audit trail: the user ID the request
// carried (the local user name in the embedded store) and where it came
// from (the peer's address, or "embedded").
struct Caller {
    std::string userid;
    std::string peer;
};

// Every applied change writes one audit row in its own transaction (see
// programs/audit.h); a change that is refused or rolled back writes none.
class Store {
public:
    virtual ~Store() = default;
    // Gives c the next free account number and stores it.
    virtual StoreResult Create(const std::string& store, Customer& c, const Caller& caller,
                               const Bounds& bounds) = 0;
    virtual StoreResult Read(const std::string& store, const std::string& surname, Customer& out,
                             const Bounds& bounds) = 0;
    // Stores first name, address and balance of the record with c's account
    // number and surname.
    virtual StoreResult Update(const std::string& store, const Customer& c, const Caller& caller,
                               const Bounds& bounds) = 0;
    virtual StoreResult Delete(const std::string& store, const std::string& accountNo,
                               const std::string& surname, const Caller& caller,
                               const Bounds& bounds) = 0;
    // Whether the database can be reached and read now, for the health
    // service, which asks often: Ok, or the kind of failure.
    virtual StoreResult Check() = 0;
    // Whether the store makes the check of Bounds::admission; one that does
    // not ignores it.
    virtual bool AdmitsWithin() const { return false; }
    // Forgets at most batch request ids remembered before before; the number
    // forgotten (fewer than batch: no more are that old), or -1 when the
    // database could not be used.
    virtual int ForgetRequests(std::chrono::system_clock::time_point before, int batch) = 0;
};

// The customers every store holds when the database is first created.
const std::vector<Customer>& SampleCustomers();

}  // namespace programs

#endif
