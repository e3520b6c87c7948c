// velmsrv's commands as one table: each row names a command's words, its
// operand, its options and the function that runs it. Parsing, the checks
// of what a command needs, --help, the bash completion and main all read
// this table (its rows are in commandtable.cpp), so adding an option is one
// row of kOptions and its name in its command's row; adding a command is
// one row of kCommands, the declaration of its function below and the file
// of that function.
#ifndef SERVER_COMMANDS_H
#define SERVER_COMMANDS_H

#include "server/options.h"

#include <span>
#include <string>
#include <string_view>

namespace velmsrv {

struct Option {
    std::string_view name = {};  // "--listen"
    // What it takes: "HOST:PORT"; "a|b|c": one of those; empty: it is a flag.
    std::string_view value = {};
    // Where its value goes: exactly one of these.
    std::string Options::*text = nullptr;
    bool Options::*flag = nullptr;
    int Options::*number = nullptr;
    int least = 0, most = 0;         // a number's range
    std::string_view env = {};       // a variable that gives the value when the option is not given
    std::string_view goesWith = {};  // an option that must be given with this one
    // Runs on a value from the command line once it is stored; may refuse
    // it, or derive other values from it.
    bool (*check)(const std::string& value, Options& o, std::string& error) = nullptr;
    std::string_view help = {};  // what it does, one line for --help
};

struct Command {
    std::string_view words;    // "user add"
    std::string_view operand;  // "NAME": one word it takes beside its options; empty: none
    // Its options by name in usage order; "--a|--b": one or the other.
    std::string_view options;
    std::string_view required;  // the options (or alternatives) it cannot do without
    std::string_view summary;   // what it does, one line for --help
    int (*run)(const Options& options);
};

std::span<const Option> AllOptions();
std::span<const Command> AllCommands();

// The option of that name, or null.
const Option* FindOption(std::string_view name);

// Whether command cannot do without group, one of its options'
// groups ("--store|--store-file").
bool Requires(const Command& command, std::string_view group);

// The whole command line: prints help or the version (exit 0), refuses a
// command line that is not understood with one line and a hint (exit 2),
// or runs the command and returns its exit code.
int RunCommandLine(int argc, char** argv);

// For a command that finds its options do not go together: writes error
// and the hint as a command line not understood does; returns 2.
int WrongCommandLine(const std::string& error);

// The functions of the rows; each returns the process's exit code.
int RunServe(const Options& options);
int RunUserAdd(const Options& options);
int RunUserRemove(const Options& options);
int RunUserPasswd(const Options& options);
int RunUserList(const Options& options);
int RunStoreInit(const Options& options);
int RunAudit(const Options& options);
int RunAuditPrune(const Options& options);
int RunBackup(const Options& options);
int RunCheck(const Options& options);

}  // namespace velmsrv

#endif
