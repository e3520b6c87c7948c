// velmsrv's lines on standard error, one write per line. Never given a
// password; texts that came from the network go through Printable first.
#ifndef SERVER_LOG_H
#define SERVER_LOG_H

#include <string>

namespace velmsrv {

void Log(const std::string& line);

// text with every byte outside printable ASCII shown as \xNN, cut to max
// bytes, so that a peer's input cannot forge or break a log line.
std::string Printable(const std::string& text, size_t max = 32);

}  // namespace velmsrv

#endif
