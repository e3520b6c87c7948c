// Opening a velmsrv store through the table of backends: its records and
// its users, with messages an operator can act on.
#ifndef SERVER_STOREOPEN_H
#define SERVER_STOREOPEN_H

#include "programs/audit.h"
#include "programs/store.h"
#include "programs/users.h"
#include "stores/backends.h"

#include <memory>
#include <string>

namespace velmsrv {

// A lock is waited for at most this long; a call's own deadline is checked
// before it starts.
inline constexpr int kBusyTimeoutMs = 5000;

using OpenedStore = stores::Served;

// Opens the store of url for serving or for the user commands: it must
// exist, belong to this user and hold the schema. False, with the reason
// in error, otherwise.
bool OpenStore(const std::string& url, OpenedStore& out, std::string& error);

// The audit trail of the store of url, with the same checks as OpenStore.
std::unique_ptr<programs::Audit> OpenAudit(const std::string& url, std::string& error);

// Copies the store of url, an existing one of this user, to the file to
// (replacing one there only when replace says so). False, with the reason
// in error, when no copy was made or the backend makes none.
bool BackupStore(const std::string& url, const std::string& to, bool replace, std::string& error);

// Creates the store's schema, or adds what an older one lacks; nothing
// changes in a store that has it all. On PostgreSQL, run as the role that
// is to own the tables; grantTo (when not empty) is the role that serves,
// given what it needs and no more. False, with the reason in error.
bool InitStore(const std::string& url, const std::string& grantTo, std::string& error);

}  // namespace velmsrv

#endif
