// The user accounts of a record server, kept in its store beside the
// records so that every server on one database agrees on them. The store
// keeps a password hash string per user ID and never sees a password.
#ifndef PROGRAMS_USERS_H
#define PROGRAMS_USERS_H

#include <memory>
#include <string>
#include <vector>

namespace programs {

enum class UserResult {
    Ok,
    NotFound,  // no user with that ID
    Exists,    // add: that user ID is already there
    Failed,    // the database could not be used; the reason is in Users::Error()
};

class Users {
public:
    virtual ~Users() = default;
    virtual UserResult Add(const std::string& userid, const std::string& hash) = 0;
    virtual UserResult Remove(const std::string& userid) = 0;
    virtual UserResult SetHash(const std::string& userid, const std::string& hash) = 0;
    virtual UserResult Hash(const std::string& userid, std::string& hash) = 0;
    virtual UserResult List(std::vector<std::string>& userids) = 0;
    // The reason of the last Failed result, never a hash.
    virtual std::string Error() = 0;
};

inline constexpr const char* kNoUserTable = "holds no user table";

// Creates the user table of the SQLite database at path unless it is
// there (one transaction, so two at once do not race).
bool InitSqliteUsers(const std::string& path, int busyTimeoutMs, std::string& error);

// The users of the SQLite database at path; null, with the reason in error
// (ending with kNoUserTable when the table is missing), when they cannot be
// read.
std::unique_ptr<Users> OpenSqliteUsers(const std::string& path, int busyTimeoutMs,
                                       std::string& error);

// The users in the PostgreSQL database of uri (its tables made by
// InitPostgresSchema); null, with the reason in error (naming the server and
// database, never the URI), when they cannot be read.
std::unique_ptr<Users> OpenPostgresUsers(const std::string& uri, int busyTimeoutMs,
                                         std::string& error);

class Store;
// A record server's store and users on one PostgreSQL database, sharing one
// pool of connections: the credential check of a call and the call itself
// then use the same database sessions, not a set each. False, with the
// reason in error (as OpenPostgresStore gives it), when the database cannot
// be used.
bool OpenPostgresStoreAndUsers(const std::string& uri, int busyTimeoutMs,
                               std::unique_ptr<Store>& store, std::unique_ptr<Users>& users,
                               std::string& error);

}  // namespace programs

#endif
