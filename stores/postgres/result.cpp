/*
 * Turns bound parameters into the parallel arrays libpq takes, for waiting and pipelined sends
 * alike, and folds its messages into one line.
 */
#include "stores/postgres/result.h"

namespace stores::pg {

Params::Arrays Params::ForLibpq() const {
    Arrays a;
    // Taken by reference: the arrays point into values_, and pointers into a copy would dangle.
    for (const std::optional<std::string>& v : values_) {
        a.values.push_back(v ? v->c_str() : nullptr);
        a.lengths.push_back(v ? static_cast<int>(v->size()) : 0);
    }
    return a;
}

PGresult* Params::Exec(PGconn* db, const char* sql) const {
    Arrays a = ForLibpq();
    // No parameter types are given, so the server infers them; the last 0 asks for text results,
    // which Result parses.
    return PQexecParams(db, sql, Count(), nullptr, a.values.data(), a.lengths.data(),
                        formats_.data(), 0);
}

bool Params::Send(PGconn* db, const char* sql) const {
    Arrays a = ForLibpq();
    return PQsendQueryParams(db, sql, Count(), nullptr, a.values.data(), a.lengths.data(),
                             formats_.data(), 0) == 1;
}

bool Params::SendPrepared(PGconn* db, const char* name) const {
    Arrays a = ForLibpq();
    return PQsendQueryPrepared(db, name, Count(), a.values.data(), a.lengths.data(),
                               formats_.data(), 0) == 1;
}

std::string OneLine(const char* message) {
    std::string line;
    for (const char* p = message ? message : ""; *p; ++p) {
        bool blank = *p == '\n' || *p == '\t' || *p == ' ';
        // A run of blanks becomes one space, with none at either end: "ERROR:  a\n\tb\n" gives
        // "ERROR: a b".
        if (!blank)
            line += *p;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace stores::pg
