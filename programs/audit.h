// The audit trail of a store: one row per applied create, update and
// delete, written in the change's own transaction, so that there is never a
// change without its row nor a row without its change. The serving side
// only appends; rows go only by Prune, an operator's command.
#ifndef PROGRAMS_AUDIT_H
#define PROGRAMS_AUDIT_H

#include "programs/store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace programs {

struct AuditEntry {
    // When the change was made: microseconds since 1970, UTC (the PostgreSQL
    // store writes its database's clock, one for every server on it).
    int64_t atMicros = 0;
    std::string userid;
    std::string peer;     // the caller's address, or "embedded"
    std::string program;  // the store's program name
    char code = 0;        // COMM_REQ_CREATE, COMM_REQ_UPDATE or COMM_REQ_DELETE
    std::string accountNo;
    std::string surname;
    // First name, address and balance before and after the change: no
    // before for a create, no after for a delete.
    std::optional<Customer> before, after;
};

// Which rows to list; empty fields do not filter.
struct AuditFilter {
    std::optional<int64_t> sinceMicros{};  // at or after
    std::optional<int64_t> untilMicros{};  // before
    std::string program{};
    std::string accountNo{};
    std::string userid{};
};

class Audit {
public:
    virtual ~Audit() = default;
    // Calls each for every row that filter lets through, oldest first.
    // False, with the reason in error, when the trail cannot be read.
    virtual bool List(const AuditFilter& filter, const std::function<void(const AuditEntry&)>& each,
                      std::string& error) = 0;
    // Removes the rows made before beforeMicros, in one transaction;
    // removed says how many.
    virtual bool Prune(int64_t beforeMicros, int64_t& removed, std::string& error) = 0;
};

inline constexpr const char* kNoAuditTable = "holds no audit table";

// The time now as the audit trail keeps it.
int64_t AuditNowMicros();

// The row of a change by caller in store (its program name), made now; the
// fields before and after are the store's to fill in.
AuditEntry NewAuditEntry(const Caller& caller, const std::string& store, char code,
                         const std::string& accountNo, const std::string& surname);

}  // namespace programs

#endif
