// velmsrv — the record server: serves the server programs over gRPC.
#include "server/commands.h"
#include "server/log.h"
#include "wire/grpcprocess.h"

#include <cstdio>

int main(int argc, char** argv) {
    wire::PrepareGrpcProcess();  // before any command starts gRPC or OpenSSL (libpq's too)
    velmsrv::Options options;
    std::string error;
    if (!velmsrv::ParseOptions(argc, argv, options, error)) {
        velmsrv::Log(error);
        std::fputs(velmsrv::kUsage, stderr);
        return 2;
    }
    if (options.command == "serve") return velmsrv::RunServe(options);
    if (options.command == "store init") return velmsrv::RunStoreInit(options);
    if (options.command == "audit") return velmsrv::RunAudit(options);
    if (options.command == "audit prune") return velmsrv::RunAuditPrune(options);
    if (options.command == "backup") return velmsrv::RunBackup(options);
    if (options.command == "check") return velmsrv::RunCheck(options);
    return velmsrv::RunUser(options);
}
