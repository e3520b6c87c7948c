// velmsrv's lines on standard error, one write per line. Never given a
// password; texts that came from the network go through Printable first.
#ifndef SERVER_LOG_H
#define SERVER_LOG_H

#include <string>

namespace velmsrv {

// A line said once: the start, the stop, a change of state.
void Log(const std::string& line);

// A line that each call (or each of gRPC's events) may say, which anyone
// who can connect could otherwise repeat until the log fills. The first of
// a text in 10 s is written; its repeats are counted and said in one line
// when the 10 s are over ("... (repeated 2,313 times in the last 10 s)");
// beyond 200 different texts in 10 s the rest are only counted.
void LogRepeating(const std::string& line);

// Says the counts whose 10 s are over; all of them with everything true.
// The health watch calls it every second, the stop once more at its end.
void FlushRepeats(bool everything = false);

// gRPC's own log lines from now on go through LogRepeating, one line each
// ("grpc: ..."), in velmsrv's format. Call before gRPC starts.
void RouteGrpcLog();

// text with every byte outside printable ASCII shown as \xNN, cut to max
// bytes, so that a peer's input cannot forge or break a log line.
std::string Printable(const std::string& text, size_t max = 32);

}  // namespace velmsrv

#endif
