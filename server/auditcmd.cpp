// velmsrv audit, velmsrv audit prune and velmsrv backup: the operator's
// commands on a store's trail and file.
#include "programs/names.h"
#include "server/auditprint.h"
#include "server/commands.h"
#include "server/log.h"
#include "server/storeopen.h"
#include "server/utctime.h"

#include <cstdio>
#include <cstring>

namespace velmsrv {
namespace {

int Fail(const std::string& error) {
    Log(error);
    return 1;
}

// An option that was not given leaves out untouched and counts as success, so an empty optional
// means no bound. Text that doesn't parse also leaves out as it was.
bool TakeTime(const char* option, const std::string& text, std::optional<int64_t>& out,
              std::string& error) {
    if (text.empty()) return true;
    int64_t micros = 0;
    if (!ParseUtc(text, micros)) {
        error = std::string(option) + " '" + Printable(text) +
                "' is not an ISO 8601 time in UTC (2026-03-01 or 2026-03-01T09:30:00Z)";
        return false;
    }
    out = micros;
    return true;
}

// Account numbers are five digits; fewer are filled with leading zeros.
bool TakeAccount(const std::string& text, std::string& out, std::string& error) {
    bool digits = !text.empty() && text.size() <= 5 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        error = "--account '" + Printable(text) + "' is not an account number of 1 to 5 digits";
        return false;
    }
    // "42" becomes "00042". The length test above keeps 5 - size() from wrapping around to a huge
    // count.
    out = std::string(5 - text.size(), '0') + text;
    return true;
}

bool TakeProgram(const std::string& text, std::string& out, std::string& error) {
    // Zero-filled, so a shorter name is padded to the 8-byte field, while one of exactly 8
    // characters has no terminator. A longer name is cut for the copy, but the size test below
    // rejects it before the lookup.
    char name[8] = {};
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name));
    if (text.size() <= sizeof name && programs::FindProgram(name) >= 0) return out = text, true;
    error = "--program '" + Printable(text) + "' is not one of the server programs";
    return false;
}

// Stops at the first option that is wrong, with error naming it. The user ID is taken as given,
// without a check.
bool Filter(const Options& o, programs::AuditFilter& f, std::string& error) {
    if (!TakeTime("--since", o.since, f.sinceMicros, error) ||
        !TakeTime("--until", o.until, f.untilMicros, error))
        return false;
    if (!o.account.empty() && !TakeAccount(o.account, f.accountNo, error)) return false;
    if (!o.program.empty() && !TakeProgram(o.program, f.program, error)) return false;
    f.userid = o.user;
    return true;
}

}  // namespace

int RunAudit(const Options& o) {
    programs::AuditFilter filter;
    std::string error;
    // Options are checked before the store is opened, and before the header, so a mistyped one
    // prints nothing to stdout.
    if (!Filter(o, filter, error)) return Fail(error);
    auto audit = OpenAudit(o.store, error);
    if (!audit) return Fail(error);
    std::fputs(AuditHeader(o.format).c_str(), stdout);
    // Rows are printed as they arrive rather than collected, so a listing that fails midway may
    // already have written the header and some rows; only the return value tells it from a
    // complete one.
    bool ok = audit->List(
        filter,
        [&](const programs::AuditEntry& e) { std::fputs(AuditLine(e, o.format).c_str(), stdout); },
        error);
    // Tested before ok, so when both writing and reading fail, the write failure is the one
    // reported.
    if (std::fflush(stdout) != 0) return Fail("the audit trail could not be written out");
    return ok ? 0 : Fail("the audit trail could not be read: " + error);
}

int RunAuditPrune(const Options& o) {
    std::optional<int64_t> before;
    std::string error;
    if (!TakeTime("--before", o.before, before, error)) return Fail(error);
    auto audit = OpenAudit(o.store, error);
    if (!audit) return Fail(error);
    int64_t removed = 0;
    if (!audit->Prune(*before, removed, error))
        return Fail("the audit trail could not be pruned: " + error);
    // The time is logged in its parsed form, which shows the operator how the given text was
    // understood.
    Log("removed " + std::to_string(removed) + " audit rows made before " + FormatUtc(*before));
    return 0;
}

int RunBackup(const Options& o) {
    std::string error;
    // An existing target is left to BackupStore, which gets the force option; success is logged
    // only once it has returned true.
    if (!BackupStore(o.store, o.to, o.force, error)) return Fail(error);
    Log("store " + o.store + " copied to " + o.to);
    return 0;
}

}  // namespace velmsrv
