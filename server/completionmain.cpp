// Writes velmsrv's bash completion on standard output, at build time.
#include "server/completion.h"

#include <cstdio>

int main() {
    std::fputs(velmsrv::BashCompletion().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
