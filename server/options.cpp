// Reading a velmsrv command line against the command table.
#include "server/commands.h"
#include "server/process.h"
#include "server/usage.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace velmsrv {
namespace {

using Args = std::vector<std::string>;

// The row whose words begin args, the longest such one; used is the
// number of words.
const Command* MatchCommand(const Args& args, size_t& used) {
    // Rows match only as a prefix of args, and the size test comes first because std::equal reads
    // as many elements of args as the row has words. used means something only when a row is
    // returned.
    const Command* best = nullptr;
    for (const Command& command : AllCommands()) {
        std::vector<std::string_view> words = Split(command.words);
        bool match =
            words.size() <= args.size() && std::equal(words.begin(), words.end(), args.begin());
        if (match && (!best || words.size() > used)) best = &command, used = words.size();
    }
    return best;
}

// "text, csv or json"
std::string OrList(const std::vector<std::string_view>& items) {
    std::string out;
    // Three items get ", " and then " or "; with two, the second is already the last, so only " or
    // " appears.
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + std::string(items[i]);
    return out;
}

// "add, remove, passwd or list": the second words of the commands that
// begin with first.
std::string SecondWords(std::string_view first) {
    std::vector<std::string_view> seconds;
    for (const Command& command : AllCommands()) {
        std::vector<std::string_view> words = Split(command.words);
        // One-word commands have no second word and are passed over, so an empty result also tells
        // NoSuchCommand that no longer command begins with first.
        if (words.size() > 1 && words[0] == first) seconds.push_back(words[1]);
    }
    return OrList(seconds);
}

// Picks the most specific message for words that matched no row, for both RunCommandLine and Help.
// With rows "user add" and "user list" alone, "user" gives "user needs add or list", while "user
// frob" names the pair and then says what user takes.
std::string NoSuchCommand(const Args& args) {
    if (args.empty()) return "no command given";
    if (args[0].starts_with("-")) return "unknown option '" + args[0] + "'";
    std::string seconds = SecondWords(args[0]);
    if (seconds.empty()) return "unknown command '" + args[0] + "'";
    // An option in second place counts as a missing word, so the message lists the words that
    // could stand there.
    if (args.size() < 2 || args[1].starts_with("-")) return args[0] + " needs " + seconds;
    return "unknown command '" + args[0] + " " + args[1] + "'; " + args[0] + " takes " + seconds;
}

// Checks value against the option's row and writes it through the row's member pointers. The
// option's own check runs last, when o already holds the value, so a false return can leave o
// changed; callers must not go on with it.
bool Store(const Option& option, const std::string& value, Options& o, std::string& error) {
    std::string name(option.name);
    // A '|' in the row's value makes it a list of the accepted words, not a placeholder for the
    // help text.
    if (option.value.find('|') != std::string_view::npos) {
        std::vector<std::string_view> choices = Split(option.value, '|');
        if (std::find(choices.begin(), choices.end(), value) == choices.end())
            return error = name + " '" + value + "' is not " + OrList(choices), false;
    }
    if (option.number) {
        int n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // from_chars stops at the first character that is no digit: "12x" yields 12 with end short
        // of the text's end, so both tests are needed. Empty or overflowing text sets ec.
        bool whole = ec == std::errc() && end == value.data() + value.size();
        if (!whole || n < option.least || n > option.most)
            return error = name + " '" + value + "' is not a number from " +
                           std::to_string(option.least) + " to " + std::to_string(option.most),
                   false;
        o.*option.number = n;
    }
    if (option.text) o.*option.text = value;
    return !option.check || option.check(value, o, error);
}

// Fills o_ from the arguments after the command's words. given_ records which options have a
// value, first from the command line and then from the environment, and the checks after the loop
// rely on it. given_ and endOfOptions_ are not reset, so a Parser serves one command line.
class Parser {
public:
    Parser(const Command& command, Options& o) : command_(command), o_(o) {}

    bool Parse(const Args& args, size_t from, std::string& error) {
        for (size_t i = from; i < args.size(); ++i)
            if (!Take(args, i, error)) return false;
        // The order matters: OneOfEachGroup fills gaps from the environment, and Required and
        // GoTogether must see those options as given. The chain stops at the first failure, so
        // error holds one message.
        return Operand(error) && OneOfEachGroup(error) && Required(error) && GoTogether(error);
    }

private:
    // One argument, and for an option with a value the next one unless it
    // was given as --option=value.
    bool Take(const Args& args, size_t& i, std::string& error) {
        const std::string& arg = args[i];
        // The assignment is also the result: the first "--" is swallowed and reported as success.
        // A second one falls through and is taken as an operand.
        if (arg == "--" && !endOfOptions_) return endOfOptions_ = true;
        if (endOfOptions_ || !arg.starts_with("-")) return TakeOperand(arg, error);
        // Only the first '=' divides: "--store=a=b" gives the name "--store" and the value "a=b".
        // Without one, substr takes the whole argument.
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        const Option* option = Known(name);
        if (!option) return error = "unknown option '" + name + "' for " + o_.command, false;
        // The table's own name goes in, not the local string: given_ holds views, and one of the
        // local name would dangle once Take returns.
        given_.insert(option->name);
        std::optional<std::string> value;
        // An optional keeps "--option=" (an empty value, given) apart from "--option" (the value
        // is the next argument).
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        if (option->flag) {
            if (value) return error = name + " takes no value", false;
            o_.*option->flag = true;
            return true;
        }
        if (!value && i + 1 >= args.size())
            return error = name + " needs a value (" + std::string(option->value) + ")", false;
        // Advancing i here makes Parse's loop skip the value. It is taken as it stands, even when
        // it begins with a dash.
        if (!value) value = args[++i];
        return Store(*option, *value, o_, error);
    }

    // An empty o_.name means that no operand has been seen yet, so a second one is refused, as is
    // the first for a command whose row has no operand.
    bool TakeOperand(const std::string& arg, std::string& error) {
        if (command_.operand.empty() || !o_.name.empty())
            return error = "unexpected argument '" + arg + "' for " + o_.command, false;
        o_.name = arg;
        return true;
    }

    // The option of this command by that name, or null.
    const Option* Known(std::string_view name) const {
        // The search covers just the options this command's row lists, so an option that belongs
        // to another command is unknown here.
        for (std::string_view group : Split(command_.options))
            for (std::string_view alternative : Split(group, '|'))
                if (alternative == name) return FindOption(name);
        return nullptr;
    }

    // Runs after all arguments are taken, because the operand may stand before, between or after
    // the options.
    bool Operand(std::string& error) const {
        if (command_.operand.empty() || !o_.name.empty()) return true;
        error = o_.command + " needs its " + std::string(command_.operand);
        return false;
    }

    // The result follows the order of the group, not that of the command line, so the "not both"
    // message reads the same whichever came first.
    std::vector<std::string_view> Given(std::string_view group) const {
        std::vector<std::string_view> given;
        for (std::string_view name : Split(group, '|'))
            if (given_.count(name)) given.push_back(name);
        return given;
    }

    // At most one of a group of alternatives; none given, its variable
    // stands in for it.
    bool OneOfEachGroup(std::string& error) {
        for (std::string_view group : Split(command_.options)) {
            std::vector<std::string_view> given = Given(group);
            if (given.size() > 1)
                return error = "give " + std::string(given[0]) + " or " + std::string(given[1]) +
                               ", not both",
                       false;
            // Variables are consulted only for a group with nothing given, so the command line
            // wins over the environment, also when it chose another alternative of the group.
            if (given.empty()) FromEnvironment(group);
        }
        return true;
    }

    void FromEnvironment(std::string_view group) {
        for (std::string_view name : Split(group, '|')) {
            const Option* option = FindOption(name);
            if (!option || option->env.empty() || !option->text) continue;
            const char* value = std::getenv(std::string(option->env).c_str());
            // An empty variable counts as unset; a required option then still gets reported as
            // missing.
            if (!value || !value[0]) continue;
            o_.*option->text = value;
            // From here on the option passes for one given on the command line, which is what
            // satisfies Required.
            given_.insert(option->name);
        }
    }

    // "--store URL (or VELMSRV_STORE) or --store-file FILE"
    static std::string Needed(std::string_view group) {
        std::string out;
        for (std::string_view name : Split(group, '|')) {
            const Option* option = FindOption(name);
            if (!option) continue;
            out += (out.empty() ? "" : " or ") + std::string(option->name) + " " +
                   std::string(option->value);
            if (!option->env.empty()) out += " (or " + std::string(option->env) + ")";
        }
        return out;
    }

    // Relies on OneOfEachGroup having run: a group that is still empty now has neither an argument
    // nor a usable variable.
    bool Required(std::string& error) const {
        for (std::string_view group : Split(command_.options)) {
            if (Requires(command_, group) && Given(group).empty())
                return error = o_.command + " needs " + Needed(group), false;
        }
        return true;
    }

    // The rule runs one way: an option whose row names a partner needs it, while the partner may
    // stand alone unless its own row points back. given_ is sorted, so the first offender by name
    // is reported.
    bool GoTogether(std::string& error) const {
        for (std::string_view name : given_) {
            const Option* option = FindOption(name);
            if (!option || option->goesWith.empty() || given_.count(option->goesWith)) continue;
            const Option* other = FindOption(option->goesWith);
            error = std::string(name) + " goes with " + std::string(option->goesWith) +
                    (other && !other->value.empty() ? " " + std::string(other->value) : "");
            return false;
        }
        return true;
    }

    const Command& command_;
    Options& o_;
    std::set<std::string_view> given_;
    bool endOfOptions_ = false;  // after "--" every argument is an operand
};

// Output is buffered, so a full disk or closed pipe may show only at the flush; checking it there
// turns lost output into exit status 1.
int Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The rows that words name: the one they name whole, else every row that
// begins with them.
std::vector<const Command*> Topic(const Args& words) {
    std::vector<const Command*> rows;
    for (const Command& command : AllCommands()) {
        std::vector<std::string_view> own = Split(command.words);
        // With both ends given, std::equal also compares the lengths, so this is an exact match;
        // it discards rows collected so far.
        if (std::equal(own.begin(), own.end(), words.begin(), words.end())) return {&command};
        bool begins =
            words.size() <= own.size() && std::equal(words.begin(), words.end(), own.begin());
        if (begins) rows.push_back(&command);
    }
    return rows;
}

int Help(const Args& words) {
    if (words.empty()) return Print(FullHelp());
    std::vector<const Command*> rows = Topic(words);
    return rows.empty() ? WrongCommandLine(NoSuchCommand(words)) : Print(CommandHelp(rows));
}

// The words before the first option.
Args Words(const Args& args, size_t from) {
    Args words;
    for (size_t i = from; i < args.size() && !args[i].starts_with("-"); ++i)
        words.push_back(args[i]);
    return words;
}

}  // namespace

// Returns exit status 2, which keeps a wrong command line apart from Print's 1 for output that
// failed.
int WrongCommandLine(const std::string& error) {
    std::string text = "velmsrv: " + error + "\nTry 'velmsrv --help'.\n";
    std::fputs(text.c_str(), stderr);
    return 2;
}

// Handles version and help first, then matches the command, parses the rest and runs it. The
// result is an exit status: that of Print, WrongCommandLine or the command itself.
int RunCommandLine(int argc, char** argv) {
    Args args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--version") return Print(VersionText());
    if (!args.empty() && args[0] == "--help") return Print(FullHelp());
    if (!args.empty() && args[0] == "help") return Help(Words(args, 1));
    // Looked for before any matching or parsing, so "user add --help" gives help although required
    // options are absent.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) return Help(Words(args, 0));
    size_t used = 0;
    const Command* command = MatchCommand(args, used);
    if (!command) return WrongCommandLine(NoSuchCommand(args));
    Options options;
    // Must be set before parsing, since the Parser's messages quote it.
    options.command = command->words;
    std::string error;
    if (!Parser(*command, options).Parse(args, used, error)) return WrongCommandLine(error);
    // Has to follow Parse, where FromEnvironment still reads the variables.
    ForgetStoreInEnvironment();
    return command->run(options);
}

}  // namespace velmsrv
