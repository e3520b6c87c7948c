// Requests: create, read (by surname), update and delete (by account
// number and surname). Surnames are compared without
// their trailing blanks, because the client strips them when it shows a
// record and sends them back that way.
#include "programs/serve.h"

#include "programs/names.h"
#include "commarea/commfield.h"

#include <cctype>
#include <cstring>
#include <string>

namespace programs {
namespace {

// Turns one communication area into a store call and writes the outcome back into the same area.
// Serve runs the steps in order: Parse checks the area and fills a Request, Perform hands its
// customer to the store, and Answer or Refuse writes the reply. The Request is the shared state:
// the store writes its results into the customer there, and the reply is built from it. The
// parsing helpers return a refusal text, or null when their part is well formed.
struct Request {
    char code = 0;
    Customer customer;
};

// Only blanks at the end go: "SMITH  " becomes "SMITH", while a text of blanks alone becomes
// empty.
std::string StripTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The text of a zero-filled field; false when a non-zero byte follows the
// first zero byte.
bool ReadZeroFilled(const char* pch, size_t cb, std::string& text) {
    size_t cch = 0;
    while (cch < cb && pch[cch]) ++cch;
    // A field filled to its last byte has no zero byte at all; this loop then checks nothing and
    // the whole field is the text.
    for (size_t i = cch; i < cb; ++i)
        if (pch[i]) return false;
    text.assign(pch, cch);
    return true;
}

bool ReadAddress(const _COMMAREA& area, std::string lines[3]) {
    // The three lines lie end to end without terminators, so a zero byte anywhere refuses the
    // address. A line of blanks alone is accepted and becomes an empty string.
    for (size_t i = 0; i < sizeof area.szAddress; ++i)
        if (area.szAddress[i] == '\0') return false;
    for (int i = 0; i < 3; ++i)
        lines[i] = StripTrailingBlanks(
            std::string(area.szAddress + i * ADDRESS_LINE_WIDTH, ADDRESS_LINE_WIDTH));
    return true;
}

bool FiveDigits(const std::string& text) {
    if (text.size() != 5) return false;
    // The cast matters: isdigit is undefined for the negative values a plain char can hold.
    for (char ch : text)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

const char* ParseSurname(const _COMMAREA& area, Request& r) {
    std::string surname;
    if (!ReadZeroFilled(area.szSurname, sizeof area.szSurname, surname))
        return "Surname is not zero-filled";
    // Compared before the trailing blanks are stripped, so "SMITH " must come with a length of 6,
    // not 5. The request code takes part in reading the length, so r.code must be set by now.
    if (CommQueryKeySize(&area, CommKeySizeOrder(r.code)) != static_cast<int>(surname.size()))
        return "Surname length does not match the surname";
    r.customer.surname = StripTrailingBlanks(surname);
    if (r.customer.surname.empty()) return "A surname is needed";
    return nullptr;
}

const char* ParseDetails(const _COMMAREA& area, Request& r) {
    std::string firstName;
    if (!ReadZeroFilled(area.szFirstName, sizeof area.szFirstName, firstName))
        return "First name is not zero-filled";
    r.customer.firstName = StripTrailingBlanks(firstName);
    if (!ReadAddress(area, r.customer.address)) return "Address is not blank-filled";
    r.customer.balance = CommQueryBalance(&area);
    return nullptr;
}

const char* ParseAccountNo(const _COMMAREA& area, Request& r) {
    if (!ReadZeroFilled(area.szAccountNo, sizeof area.szAccountNo, r.customer.accountNo) ||
        !FiveDigits(r.customer.accountNo))
        return "Account number must be 5 digits";
    return nullptr;
}

// The refusal text of a malformed area, or null when r holds the request.
const char* Parse(const _COMMAREA& area, Request& r) {
    // Set and range-checked first, because ParseSurname uses the code and the checks below depend
    // on it.
    r.code = area.chServerState;
    if (r.code < COMM_REQ_CREATE || r.code > COMM_REQ_DELETE) return "Unknown request code";
    if (const char* refusal = ParseSurname(area, r)) return refusal;
    // A create gets its number from the store and a read looks up by surname alone, so for these
    // the number sent is not checked.
    if (r.code == COMM_REQ_UPDATE || r.code == COMM_REQ_DELETE)
        if (const char* refusal = ParseAccountNo(area, r)) return refusal;
    if (r.code == COMM_REQ_CREATE || r.code == COMM_REQ_UPDATE)
        if (const char* refusal = ParseDetails(area, r)) return refusal;
    return nullptr;
}

const char* RefusalOf(StoreResult result, char code) {
    switch (result) {
    case StoreResult::NotFound:
        return code == COMM_REQ_READ ? "No customer record with that surname"
                                     : "No record with that account number and surname";
    case StoreResult::Duplicate: return "A record with that surname already exists";
    case StoreResult::Full: return "No free account number left in this database";
    case StoreResult::Busy: return "The record database is busy; try again later";
    case StoreResult::Late: return "The request ran out of time; nothing was changed";
    case StoreResult::DiskFull: return "The record database is full";
    case StoreResult::Unavailable: return "The record database is not available";
    case StoreResult::NotAdmitted: return "The user ID and password were refused";
    case StoreResult::Conflict: return "Another user changed the record; read it again";
    // These share the general text below. Repeated gets here only when the remembered reply does
    // not have the length of an area.
    case StoreResult::Ok:
    case StoreResult::Repeated:  // answered with the reply remembered
    case StoreResult::Unknown:   // never a refusal: Serve says so to its caller
    case StoreResult::Failed: break;
    }
    return "The record database could not be used";
}

void PutDetails(_COMMAREA& area, const Customer& c) {
    CommCopyZeroFilled(area.szFirstName, c.firstName.c_str());
    CommPlaceAddress(&area, c.address[0].c_str(), c.address[1].c_str(), c.address[2].c_str());
    CommSetBalance(&area, static_cast<int16_t>(c.balance));
}

void Done(_COMMAREA& area, const char* pszResponse) {
    area.chReturnValue = COMM_VERDICT_DONE;
    CommSetResponse(&area, pszResponse);
}

// The reply of a request done, from the customer as the store left it.
void Answer(char code, const Customer& c, _COMMAREA& area) {
    // Only what the client may not know yet is written: a create adds the new account number, a
    // read fills in the whole record, and a delete changes no customer field.
    switch (code) {
    case COMM_REQ_CREATE:
        CommCopyZeroFilled(area.szAccountNo, c.accountNo.c_str());
        return Done(area, "Customer record created");
    case COMM_REQ_READ:
        CommCopyZeroFilled(area.szAccountNo, c.accountNo.c_str());
        CommCopyZeroFilled(area.szSurname, c.surname.c_str());
        PutDetails(area, c);
        return Done(area, "Customer record read");
    case COMM_REQ_UPDATE: PutDetails(area, c); return Done(area, "Customer record updated");
    case COMM_REQ_DELETE: return Done(area, "Customer record deleted");
    }
}

// The request is not const because the store writes into its customer: Create sets the account
// number and Read fills every field. Read gets the surname from the same object it fills, so a
// store must be done with the key before it writes the result.
StoreResult Perform(Store& store, const std::string& name, Request& r, const Caller& caller,
                    const Bounds& bounds) {
    Customer& c = r.customer;
    switch (r.code) {
    case COMM_REQ_CREATE: return store.Create(name, c, caller, bounds);
    case COMM_REQ_READ: return store.Read(name, c.surname, c, bounds);
    case COMM_REQ_UPDATE: return store.Update(name, c, caller, bounds);
    case COMM_REQ_DELETE: return store.Delete(name, c.accountNo, c.surname, caller, bounds);
    }
    return StoreResult::Failed;
}

// Refusals the store decides from what it holds, after the request id was
// looked up in the same transaction: every sending would get the same.
bool DecidedByTheRecords(StoreResult result) {
    // Results such as Busy or Late stay out, since a later sending may fare better.
    return result == StoreResult::NotFound || result == StoreResult::Duplicate ||
           result == StoreResult::Full || result == StoreResult::Conflict;
}

}  // namespace

void Refuse(_COMMAREA& area, const char* pszResponse) {
    area.chReturnValue = COMM_VERDICT_REFUSED;
    CommSetResponse(&area, pszResponse);
}

bool Serve(Store& store, int programIndex, _COMMAREA& area, const Caller& caller,
           const Bounds& bounds, Sending* sending) {
    const char* name = ProgramName(programIndex);
    if (!name) return Refuse(area, "Unknown server program"), true;
    Request r;
    // These early returns leave sending->settled as the caller set it.
    if (const char* refusal = Parse(area, r)) return Refuse(area, refusal), true;
    bool change = r.code != COMM_REQ_READ;
    Once once;
    // A copy, since bounds is const and the pointer to once must be added. That pointer refers to
    // a local of this call, so a store must not keep it.
    Bounds within = bounds;
    if (change && sending && !sending->requestId.empty()) {
        once.requestId = sending->requestId;
        // Builds the reply in a copy, so area still holds the request if the change fails
        // afterwards. The captures are references, so a reply made after the store has filled in
        // the customer carries a create's new account number.
        once.reply = [&r, &area] {
            _COMMAREA reply = area;
            Answer(r.code, r.customer, reply);
            return std::string(reinterpret_cast<const char*>(&reply), COMMAREA_LENGTH);
        };
        within.once = &once;
    }
    StoreResult result = Perform(store, name, r, caller, within);
    // The area still holds the request here, not a reply.
    if (result == StoreResult::Unknown) return false;
    // The size check keeps the copy below from reading past the end of a shorter remembered reply.
    bool remembered = result == StoreResult::Repeated && once.remembered.size() == COMMAREA_LENGTH;
    if (remembered)
        std::memcpy(&area, once.remembered.data(), COMMAREA_LENGTH);
    else if (result == StoreResult::Ok)
        Answer(r.code, r.customer, area);
    else
        Refuse(area, RefusalOf(result, r.code));
    // For example, a create refused as Duplicate is settled if it had a request id, but not
    // without one. A change answered Busy is not settled either way, while a read is settled
    // whatever its result.
    if (sending)
        sending->settled = !change || result == StoreResult::Ok || remembered ||
                           (within.once && DecidedByTheRecords(result));
    return true;
}

}  // namespace programs
