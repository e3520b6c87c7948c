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
    Unknown,   // a change's commit went out unanswered: it may have been made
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

}  // namespace programs

#endif
