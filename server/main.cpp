// velmsrv — the record server: serves the server programs over gRPC.
#include "server/commands.h"
#include "server/process.h"
#include "wire/grpcprocess.h"

int main(int argc, char** argv) {
    velmsrv::ProtectProcess();
    wire::PrepareGrpcProcess();  // before any command starts gRPC or OpenSSL (libpq's too)
    return velmsrv::RunCommandLine(argc, argv);
}
