// velmsrv's bash completion as bash runs it, against the command table:
// every command word, every option of each command and the values of an
// option that takes words or a file are offered, and nothing else.
#include "server/commands.h"
#include "server/usage.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Offered = std::set<std::string>;

// What the completion offers for words as bash splits them, the last one
// being the word the cursor is in.
Offered Complete(const std::vector<std::string>& words) {
    std::vector<std::string> argv = {
        "/bin/bash",
        "--norc",
        "-c",
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _velmsrv; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        PELMIC_COMPLETION_FILE};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    Offered offered;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (end > at) offered.insert(text.substr(at, end - at));
    return offered;
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view word : velmsrv::Split(text)) words.emplace_back(word);
    return words;
}

// The words that follow prefix in the table's commands.
Offered NextWords(const std::vector<std::string>& prefix) {
    Offered next;
    for (const velmsrv::Command& command : velmsrv::AllCommands()) {
        std::vector<std::string> words = Words(command.words);
        if (words.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), words.begin()))
            next.insert(words[prefix.size()]);
    }
    return next;
}

TEST(Completion, OffersEveryCommandWordOfTheTable) {
    Offered first = NextWords({});
    EXPECT_EQ(Complete({"velmsrv", ""}), [&] {
        Offered withHelp = first;
        withHelp.insert("help");
        return withHelp;
    }());
    EXPECT_EQ(Complete({"velmsrv", "help", ""}), first);
    for (const std::string& word : first) {
        Offered next = NextWords({word});
        if (next.empty()) continue;
        EXPECT_EQ(Complete({"velmsrv", word, ""}), next) << word;
        EXPECT_EQ(Complete({"velmsrv", "help", word, ""}), next) << word;
    }
    EXPECT_EQ(Complete({"velmsrv", "us"}), Offered{"user"});
    EXPECT_EQ(Complete({"velmsrv", "--"}), (Offered{"--help", "--version"}));
}

TEST(Completion, OffersEachCommandItsOwnOptionsAndNoOther) {
    for (const velmsrv::Command& command : velmsrv::AllCommands()) {
        Offered options = {"--help"};
        for (std::string_view group : velmsrv::Split(command.options))
            for (std::string_view name : velmsrv::Split(group, '|')) options.emplace(name);
        std::vector<std::string> words = Words(command.words);
        words.insert(words.begin(), "velmsrv");
        if (!command.operand.empty()) words.push_back("OPER1");
        words.push_back("--");
        EXPECT_EQ(Complete(words), options) << command.words;
        // After an option and its value as well.
        words.back() = "--help";
        words.push_back("--");
        EXPECT_EQ(Complete(words), options) << command.words;
    }
}

TEST(Completion, OffersTheValuesOfAnOptionThatTakesWordsOrAFile) {
    std::string dir = testenv::MakeTempDir("pelmic-complete");
    std::ofstream(dir + "/ca.pem").close();
    struct Case {
        std::vector<std::string> words;
        Offered offered;
    };
    // clang-format off
    const Case cases[] = {
        {{"velmsrv", "audit", "--format", ""}, {"text", "csv", "json"}},
        {{"velmsrv", "user", "list", "--format", "c"}, {"csv"}},
        {{"velmsrv", "audit", "--format", "=", ""}, {"text", "csv", "json"}},
        {{"velmsrv", "audit", "--format", "=", "js"}, {"json"}},
        {{"velmsrv", "check", "--tls-ca", dir + "/c"}, {dir + "/ca.pem"}},
        {{"velmsrv", "serve", "--store-file", "=", dir + "/ca"}, {dir + "/ca.pem"}},
        {{"velmsrv", "serve", "--listen", ""}, {}},
        {{"velmsrv", "user", "add", ""}, {}},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(Complete(c.words), c.offered) << c.words[2];
}

}  // namespace
