// Times as velmsrv's audit commands take and print them: ISO 8601 in UTC,
// to the microsecond.
#ifndef SERVER_UTCTIME_H
#define SERVER_UTCTIME_H

#include <cstdint>
#include <string>

namespace velmsrv {

// Parses YYYY-MM-DD (midnight), YYYY-MM-DDTHH:MM[:SS[.ffffff]] followed by
// Z or +00:00, into microseconds since 1970. False for anything else,
// local times among them (they would be read in whichever zone the
// operator's shell is in).
bool ParseUtc(const std::string& text, int64_t& micros);

// YYYY-MM-DDTHH:MM:SS.ffffffZ.
std::string FormatUtc(int64_t micros);

}  // namespace velmsrv

#endif
