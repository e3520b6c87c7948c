// The commands of velmsrv; each returns the process's exit code.
#ifndef SERVER_COMMANDS_H
#define SERVER_COMMANDS_H

#include "server/options.h"

namespace velmsrv {

int RunServe(const Options& options);
int RunUser(const Options& options);
int RunStoreInit(const Options& options);
int RunAudit(const Options& options);
int RunAuditPrune(const Options& options);
int RunBackup(const Options& options);
int RunCheck(const Options& options);

}  // namespace velmsrv

#endif
