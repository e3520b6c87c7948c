// echo_bench in a process of its own, for the benchmarks that interleave
// their rounds with its: its standard input and output on pipes, closed
// (which ends it) and waited for with this object.
#ifndef BENCH_ECHOPROCESS_H
#define BENCH_ECHOPROCESS_H

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

class EchoProcess {
public:
    EchoProcess() = default;
    EchoProcess(const EchoProcess&) = delete;
    EchoProcess& operator=(const EchoProcess&) = delete;
    ~EchoProcess() {
        if (to) std::fclose(to);
        if (from) std::fclose(from);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }

    // Runs echo_bench (of this build's benchmarks) with args.
    bool Start(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        std::string program = std::string(PELMIC_BENCH_DIR) + "/echo_bench";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = fdopen(in[1], "w");
        from = fdopen(out[0], "r");
        return pid > 0 && to && from;
    }

    pid_t pid = -1;
    FILE* to = nullptr;    // its standard input
    FILE* from = nullptr;  // its standard output
};

}  // namespace bench

#endif
