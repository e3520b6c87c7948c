/*
 * Writes log lines to standard error and thins out those that repeat. One table under one mutex,
 * keyed by the whole text, holds when each text was first written and how often it came back. A
 * repeating line first closes the windows that are over, writing their counts, and is then
 * written, counted on its own entry or, with the table full, added to one common count. Plain
 * lines bypass the table; gRPC's pass through it once made printable.
 */
#include "server/log.h"

#include <grpc/support/log.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace velmsrv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWindow = std::chrono::seconds(10);
constexpr size_t kMostTexts = 200;
// gRPC's messages can quote what a peer sent; more than this is cut.
constexpr size_t kMostGrpcBytes = 300;

void Write(const std::string& line) {
    std::string text = "velmsrv: " + line + "\n";
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

// 2313 -> "2,313"
std::string Thousands(unsigned long long n) {
    std::string digits = std::to_string(n);
    // Goes from the right, so an insertion leaves the positions still to come valid: 1234567 gets
    // commas at 4 and then 1. Stopping above 0 keeps 123 from becoming ",123".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

std::string Times(unsigned long long n) { return Thousands(n) + (n == 1 ? " time" : " times"); }

class Repeats {
public:
    void Say(const std::string& line) {
        std::lock_guard lock(mutex_);
        Clock::time_point now = Clock::now();
        // Must come before the lookup: a text whose window has just ended is then written anew
        // instead of counted as a repeat.
        FlushLocked(now, false);
        if (auto it = texts_.find(line); it != texts_.end()) {
            ++it->second.repeats;
            return;
        }
        if (texts_.size() >= kMostTexts) {
            // The common window starts at the first line left out, not at each one.
            if (unsaid_++ == 0) unsaidSince_ = now;
            return;
        }
        texts_.emplace(line, Seen{now, 0});
        Write(line);
    }
    void Flush(bool everything) {
        std::lock_guard lock(mutex_);
        FlushLocked(Clock::now(), everything);
    }

private:
    struct Seen {
        Clock::time_point since;
        unsigned long long repeats;
    };
    void FlushLocked(Clock::time_point now, bool everything) {
        for (auto it = texts_.begin(); it != texts_.end();) {
            // Measured from the first writing, not the last repeat, so a text that never pauses
            // still gets its count reported.
            if (!everything && now - it->second.since < kWindow) {
                ++it;
                continue;
            }
            if (it->second.repeats > 0)
                Write(it->first + " (repeated " + Times(it->second.repeats) + " in the last 10 s)");
            it = texts_.erase(it);
        }
        if (unsaid_ > 0 && (everything || now - unsaidSince_ >= kWindow)) {
            Write("(" + Thousands(unsaid_) + " more lines of other texts in the last 10 s)");
            unsaid_ = 0;
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Seen> texts_;
    unsigned long long unsaid_ = 0;
    Clock::time_point unsaidSince_;
};

// Never destroyed: gRPC's threads may still log while the process exits.
Repeats& TheRepeats() {
    static Repeats* repeats = new Repeats;
    return *repeats;
}

void FromGrpc(gpr_log_func_args* args) {
    if (!args || !args->message) return;
    TheRepeats().Say("grpc: " + Printable(args->message, kMostGrpcBytes));
}

}  // namespace

void Log(const std::string& line) { Write(line); }

void LogRepeating(const std::string& line) { TheRepeats().Say(line); }

void FlushRepeats(bool everything) { TheRepeats().Flush(everything); }

void RouteGrpcLog() { gpr_set_log_function(FromGrpc); }

std::string Printable(const std::string& text, size_t max) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < max; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, so a peer that sends the four characters \x0A cannot pass
        // them off as an escaped line feed.
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            out += static_cast<char>(ch);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", ch);
        out += hex;
    }
    if (text.size() > max) out += "...";
    return out;
}

}  // namespace velmsrv
