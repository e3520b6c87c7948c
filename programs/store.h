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
};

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
};

// The customers every store holds when the database is first created.
const std::vector<Customer>& SampleCustomers();

// How a database without the record schema is treated when it is opened.
enum class SchemaSetup {
    CreateWithSamples,  // create the schema and the sample customers (the embedded default)
    Create,             // create the schema alone; the stores start empty
    Require,            // refuse it: error then ends with kNoSchema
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

// The PostgreSQL backend on the database named by a libpq connection URI
// (postgresql://... or postgres://...). The record tables must be there at
// the version this program knows (InitPostgresSchema makes them); the role
// need not own them. A lock is waited for at most busyTimeoutMs. Null, with
// the reason in error, when the database cannot be used; the reason names
// the server and database, never the URI (it may hold a password).
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, int busyTimeoutMs,
                                         std::string& error);
inline constexpr const char* kNoPostgresTables =
    "there are no record tables (make them with store init)";

// Makes the record tables (with the sample customers in every store when
// withSamples), or finds them there at this program's version; run as the
// role that is to own them. Several at once take turns. When serveRole is
// not empty, that role is granted what serving needs (no right to change the
// tables' shape). False, with the reason in error, when that cannot be done;
// tables of a newer version are refused and left unchanged.
bool InitPostgresSchema(const std::string& uri, const std::string& serveRole, bool withSamples,
                        std::string& error);

// Whether url names a PostgreSQL store (postgresql:// or postgres://).
bool IsPostgresUrl(const std::string& url);
// Whether a PostgreSQL store URL carries a password (or cannot be read, so
// that it might).
bool PostgresUrlHasPassword(const std::string& url);
// The database and server a PostgreSQL store URL names, for messages: never
// the URL itself, which may carry a password.
std::string PostgresUrlName(const std::string& url);

}  // namespace programs

#endif
