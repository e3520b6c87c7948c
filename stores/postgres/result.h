// What every file of the PostgreSQL backend sends and gets: statements
// with bound parameters, never spliced into the text, and their results,
// freed when they go out of scope.
#ifndef STORES_POSTGRES_RESULT_H
#define STORES_POSTGRES_RESULT_H

#include <libpq-fe.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stores::pg {

// One statement's result.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    Result& operator=(Result&& other) noexcept {
        std::swap(r_, other.r_);
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool Ok() const {
        ExecStatusType s = PQresultStatus(r_);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    PGresult* Get() const { return r_; }
    int Rows() const { return PQntuples(r_); }
    std::string Text(int row, int column) const { return PQgetvalue(r_, row, column); }
    bool Null(int row, int column) const { return PQgetisnull(r_, row, column); }
    int Int(int row, int column) const { return std::atoi(PQgetvalue(r_, row, column)); }
    long long Int64(int row, int column) const {
        return std::strtoll(PQgetvalue(r_, row, column), nullptr, 10);
    }
    std::string Command() const { return PQcmdStatus(r_); }
    long long Changed() const { return std::strtoll(PQcmdTuples(r_), nullptr, 10); }
    std::string State() const { return Field(PG_DIAG_SQLSTATE); }
    std::string Constraint() const { return Field(PG_DIAG_CONSTRAINT_NAME); }
    std::string Message() const { return Field(PG_DIAG_MESSAGE_PRIMARY); }

private:
    std::string Field(int code) const {
        const char* p = r_ ? PQresultErrorField(r_, code) : nullptr;
        return p ? p : "";
    }
    PGresult* r_;
};

// The parameters of one statement, in order. Plain ones go as C strings.
// Exact ones (a user ID to look up) go as their bytes with their lengths,
// in binary form, which for text is the bytes themselves: a zero byte does
// not end one early. A text value in the database cannot hold a zero byte,
// so an exact parameter holding one goes as null, which equals nothing:
// such a user ID is no user, as on SQLite.
class Params {
public:
    Params() = default;
    Params(std::initializer_list<std::string> texts) {
        for (const std::string& t : texts) Add(t);
    }
    Params(const std::vector<std::string>& texts, bool exact) {
        for (const std::string& t : texts) Add(t, exact);
    }
    Params& Add(const std::string& text, bool exact = false) {
        bool unstorable = exact && text.find('\0') != std::string::npos;
        values_.push_back(unstorable ? std::nullopt : std::optional<std::string>(text));
        formats_.push_back(exact ? 1 : 0);
        return *this;
    }
    Params& AddNull() {
        values_.emplace_back(std::nullopt);
        formats_.push_back(0);
        return *this;
    }
    int Count() const { return static_cast<int>(values_.size()); }

    // The statement sent on db with these parameters, and its result.
    PGresult* Exec(PGconn* db, const char* sql) const;
    // The same, sent without waiting for its result (a pipeline's); false
    // when it could not be sent.
    bool Send(PGconn* db, const char* sql) const;
    // The same for the statement prepared on db under name.
    bool SendPrepared(PGconn* db, const char* name) const;

private:
    struct Arrays {
        std::vector<const char*> values;
        std::vector<int> lengths;
    };
    Arrays ForLibpq() const;

    std::vector<std::optional<std::string>> values_;
    std::vector<int> formats_;
};

// Runs sql on db with params bound.
inline Result Exec(PGconn* db, const char* sql, const Params& params = {}) {
    return Result(params.Exec(db, sql));
}
inline Result Exec(PGconn* db, const std::string& sql, const Params& params = {}) {
    return Exec(db, sql.c_str(), params);
}

// libpq's messages span lines; a log line and an error are one line.
std::string OneLine(const char* message);

}  // namespace stores::pg

#endif
