/*
 * Stamps a change with the wall clock and copies in who made it and to which record, leaving
 * before and after empty.
 */
#include "programs/audit.h"

#include <chrono>

namespace programs {

int64_t AuditNowMicros() {
    using namespace std::chrono;
    // The system clock can be set back, so later rows may carry earlier times.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

AuditEntry NewAuditEntry(const Caller& caller, const std::string& store, char code,
                         const std::string& accountNo, const std::string& surname) {
    AuditEntry e;
    e.atMicros = AuditNowMicros();
    e.userid = caller.userid;
    e.peer = caller.peer;
    e.program = store;
    e.code = code;
    e.accountNo = accountNo;
    e.surname = surname;
    return e;
}

}  // namespace programs
