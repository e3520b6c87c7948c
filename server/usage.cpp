/*
 * Builds the help texts from the command table. Split cuts an options string at blanks into groups
 * and a group at bars into its alternatives, and FindOption turns each name into its table entry.
 * Synopsis and CommandHelp hand the pieces to AppendWrapped, the one place that breaks lines;
 * summaries and kValues are added as they stand, so they must carry their own line breaks.
 */
#include "server/usage.h"

#include <algorithm>

namespace velmsrv {
namespace {

constexpr size_t kWidth = 79;

// How an option is written in a synopsis: "--listen HOST:PORT", "--tls".
std::string Spelled(const Option& option) {
    std::string out(option.name);
    if (!option.value.empty()) out += " " + std::string(option.value);
    return out;
}

// One group of a row's options: "[--listen HOST:PORT]", or for a required
// pair of alternatives "(--store URL | --store-file FILE)".
std::string Group(std::string_view group, const Command& command) {
    std::vector<std::string_view> names = Split(group, '|');
    std::string out;
    for (std::string_view name : names) {
        const Option* option = FindOption(name);
        // A name without a table entry is still shown as written here, whereas CommandHelp leaves
        // it out of its list.
        out += (out.empty() ? "" : " | ") + (option ? Spelled(*option) : std::string(name));
    }
    if (!Requires(command, group)) return "[" + out + "]";
    return names.size() > 1 ? "(" + out + ")" : out;
}

// head and then items, one blank between, lines broken before the item
// that would pass kWidth and indented to the first item.
template <class Items>
void AppendWrapped(std::string& out, std::string_view prefix, std::string_view head,
                   const Items& items) {
    std::string line = std::string(prefix) + std::string(head);
    std::string indent(line.size() + 1, ' ');
    for (const auto& item : items) {
        // A line may be exactly kWidth long. The second test holds only once the line has an item,
        // so the first item stays beside the head and an item too long for any line gets one to
        // itself instead of leaving an empty one.
        if (line.size() + 1 + item.size() > kWidth && line.size() > indent.size()) {
            out += line + "\n";
            line = indent + std::string(item);
            continue;
        }
        line += " " + std::string(item);
    }
    out += line + "\n";
}

const char kValues[] =
    "The store URL (sqlite:PATH or postgresql://...) may also come from VELMSRV_STORE,\n"
    "or from a file of mode 600 named by --store-file; a password of a postgresql://\n"
    "URL goes there (or in PGPASSWORD or ~/.pgpass), never on the command line.\n"
    "TIME is ISO 8601 in UTC: 2026-03-01, 2026-03-01T09:30:00Z or\n"
    "2026-03-01T09:30:00.250000Z.\n";

}  // namespace

// The parts are views into text, so its characters must outlive the result.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        // Without a further separator find gives npos, which min turns into the rest of the text;
        // the second min below keeps remove_prefix within bounds.
        size_t end = std::min(text.find(separator), text.size());
        if (end > 0) parts.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return parts;
}

std::string Synopsis(const Command& command, std::string_view prefix) {
    std::string head = "velmsrv " + std::string(command.words);
    std::vector<std::string> items;
    if (!command.operand.empty()) items.emplace_back(command.operand);
    // A group is one item to the wrapping, so the blanks inside its brackets never become line
    // breaks.
    for (std::string_view group : Split(command.options)) items.push_back(Group(group, command));
    std::string out;
    AppendWrapped(out, prefix, head, items);
    return out;
}

std::string FullHelp() {
    std::string out;
    std::string_view prefix = "usage: ";
    for (const Command& command : AllCommands()) {
        out += Synopsis(command, prefix);
        // Seven blanks, as wide as "usage: ", so that the commands line up.
        prefix = "       ";
    }
    out += std::string(prefix) + "velmsrv help [COMMAND] | --help | --version\n\n";
    out += kValues;
    out += "'velmsrv help COMMAND' or 'velmsrv COMMAND --help' tells what a command and\n"
           "its options do.\n";
    return out;
}

std::string CommandHelp(const std::vector<const Command*>& commands) {
    std::string out;
    for (const Command* command : commands) {
        if (!out.empty()) out += "\n";
        out += Synopsis(*command, "usage: ") + std::string(command->summary) + "\n";
        std::vector<const Option*> options;
        // Widest spelling among this command's options; the column is set anew for each command.
        size_t width = 0;
        for (std::string_view name : Split(command->options, ' '))
            for (std::string_view alternative : Split(name, '|'))
                if (const Option* option = FindOption(alternative)) {
                    options.push_back(option);
                    width = std::max(width, Spelled(*option).size());
                }
        if (!options.empty()) out += "\n";
        for (const Option* option : options) {
            std::string spelled = Spelled(*option);
            // Padding to width + 1, plus the blank AppendWrapped adds, starts every help text in
            // the same column: with a width of 18, after 2 + 19 + 1 = 22 characters, which is also
            // the indent of its further lines.
            AppendWrapped(out, "  ", spelled + std::string(width + 1 - spelled.size(), ' '),
                          Split(option->help));
        }
    }
    return out;
}

std::string VersionText() { return std::string("velmsrv ") + PELMIC_VERSION + "\n"; }

}  // namespace velmsrv
