/*
 * Converts between UTC text and microseconds since 1970. ParseUtc moves one position through the
 * text with small helpers that advance it past what they matched, then checks ranges and lets
 * timegm do the calendar arithmetic. FormatUtc goes the other way and always prints six fraction
 * digits.
 */
#include "server/utctime.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace velmsrv {
namespace {

// Reads exactly n digits at pos.
bool Digits(const std::string& t, size_t& pos, size_t n, int& value) {
    // On failure pos stays where it was, though value may already hold part of the number.
    if (pos + n > t.size()) return false;
    value = 0;
    for (size_t k = 0; k < n; ++k) {
        char ch = t[pos + k];
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        value = value * 10 + (ch - '0');
    }
    pos += n;
    return true;
}

bool Char(const std::string& t, size_t& pos, char ch) {
    if (pos >= t.size() || t[pos] != ch) return false;
    ++pos;
    return true;
}

// The seconds and their fraction after HH:MM, when there are any.
bool Seconds(const std::string& t, size_t& pos, int& sec, int& micros) {
    // No colon means no seconds: that is success with sec and micros left at zero, and UtcSuffix
    // judges what follows.
    if (!Char(t, pos, ':')) return true;
    if (!Digits(t, pos, 2, sec) || sec > 60) return false;
    if (!Char(t, pos, '.')) return true;
    size_t start = pos;
    int digit = 0;
    for (int scale = 100000; pos < t.size() && std::isdigit(static_cast<unsigned char>(t[pos]));
         scale /= 10) {
        // A seventh digit is refused rather than rounded. Each digit adds its place value: ".25"
        // gives 2 * 100000 + 5 * 10000 = 250000.
        if (pos - start == 6) return false;
        Digits(t, pos, 1, digit);
        micros += digit * scale;
    }
    // A point with no digit after it is refused.
    return pos > start;
}

bool UtcSuffix(const std::string& t, size_t pos) {
    // The whole remainder is compared, so a missing zone and trailing text both fail.
    std::string rest = t.substr(pos);
    return rest == "Z" || rest == "z" || rest == "+00:00";
}

}  // namespace

bool ParseUtc(const std::string& t, int64_t& out) {
    size_t pos = 0;
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, sec = 0, micros = 0;
    if (!Digits(t, pos, 4, year) || !Char(t, pos, '-') || !Digits(t, pos, 2, month) ||
        !Char(t, pos, '-') || !Digits(t, pos, 2, day))
        return false;
    if (pos < t.size()) {
        if (!(Char(t, pos, 'T') || Char(t, pos, 't')) || !Digits(t, pos, 2, hour) ||
            !Char(t, pos, ':') || !Digits(t, pos, 2, minute) || !Seconds(t, pos, sec, micros) ||
            !UtcSuffix(t, pos))
            return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = sec;
    time_t seconds = timegm(&tm);
    if (tm.tm_mday != day) return false;  // 31 April and the like were moved on
    out = static_cast<int64_t>(seconds) * 1000000 + micros;
    return true;
}

std::string FormatUtc(int64_t micros) {
    int64_t seconds = micros / 1000000, fraction = micros % 1000000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives 0 and -1, which
    // becomes second -1 and fraction 999999, printed as 1969-12-31T23:59:59.999999Z.
    if (fraction < 0) fraction += 1000000, --seconds;
    time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long long>(fraction));
    return text;
}

}  // namespace velmsrv
