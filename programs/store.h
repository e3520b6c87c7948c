// The storage behind the server programs: one interface, one file per
// backend. Each program has its own store, named by its program name; every
// operation is one transaction, committed before the call returns.
#ifndef PROGRAMS_STORE_H
#define PROGRAMS_STORE_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace programs {

struct Customer {
    std::string accountNo;  // five digits, "00001" upwards
    std::string surname;    // without trailing blanks
    std::string firstName;  // without trailing blanks
    std::string address[3]; // each without trailing blanks
    int balance = 0;
};

enum class StoreResult {
    Ok,
    NotFound,  // no record with that surname (and account number)
    Duplicate, // create: that surname is already in the store
    Full,      // create: no free account number left
    Busy,      // the database stayed locked for longer than the busy time-out
    Late,      // the operation's time ran out before its change could commit; nothing changed
    DiskFull,  // the disk (or the file size allowed) is full; nothing changed
    Failed,    // any other database failure; its reason has gone to standard error
};

// What bounds one operation: the latest moment until which it may wait for a
// lock, and the last word before a change commits. A change whose mayCommit
// says no is rolled back and answered Late, so that the caller that has
// given up on it (and told its user so) is never contradicted by the store.
struct Bounds {
    std::chrono::steady_clock::time_point lockUntil = std::chrono::steady_clock::time_point::max();
    std::function<bool()> mayCommit; // null: always commit
};

class Store {
public:
    virtual ~Store() = default;
    // Gives c the next free account number and stores it.
    virtual StoreResult Create(const std::string& store, Customer& c, const Bounds& bounds) = 0;
    virtual StoreResult Read(const std::string& store, const std::string& surname, Customer& out,
                             const Bounds& bounds) = 0;
    // Stores first name, address and balance of the record with c's account
    // number and surname.
    virtual StoreResult Update(const std::string& store, const Customer& c,
                               const Bounds& bounds) = 0;
    virtual StoreResult Delete(const std::string& store, const std::string& accountNo,
                               const std::string& surname, const Bounds& bounds) = 0;
};

// The customers every store holds when the database is first created.
const std::vector<Customer>& SampleCustomers();

// How a database without the record schema is treated when it is opened.
enum class SchemaSetup {
    CreateWithSamples, // create the schema and the sample customers (the embedded default)
    Create,            // create the schema alone; the stores start empty
    Require,           // refuse it: error then ends with kNoSchema
};
inline constexpr const char* kNoSchema = "holds no record schema";

// The SQLite backend on the database file at path (created with mode 0600,
// its missing parent folders with 0700, and, as setup says, given its
// schema on first use). A lock is waited for at most busyTimeoutMs, and
// within an operation no longer than its bounds allow.
// Null, with the reason in error, when the database cannot be opened.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, int busyTimeoutMs,
                                       std::string& error,
                                       SchemaSetup setup = SchemaSetup::CreateWithSamples);

}  // namespace programs

#endif
