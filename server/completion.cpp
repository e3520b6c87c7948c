/*
 * Builds a bash script as one string from the command and option tables. The helpers each render
 * one set of case arms, for option values, command prefixes, following words and options, and
 * BashCompletion sets them into a fixed frame of shell code. The table is read afresh by each
 * helper and no state is kept between them, but the arms must agree on how a command's words are
 * joined: by single blanks.
 */
#include "server/completion.h"

#include "server/commands.h"
#include "server/usage.h"

#include <set>
#include <vector>

namespace velmsrv {
namespace {

// Within single quotes bash expands nothing and keeps blanks, so 'user add' is one case pattern.
// The text must hold no single quote, since none is escaped.
std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

// Every run of words that begins some command's words: "serve", "user",
// "user add", ...
std::vector<std::string> Prefixes() {
    // The vector keeps table order and the set drops repeats: "user add" and "user remove" both
    // begin with "user", which is listed once.
    std::vector<std::string> prefixes;
    std::set<std::string> seen;
    for (const Command& command : AllCommands()) {
        std::string prefix;
        for (std::string_view word : Split(command.words)) {
            prefix += (prefix.empty() ? "" : " ") + std::string(word);
            if (seen.insert(prefix).second) prefixes.push_back(prefix);
        }
    }
    return prefixes;
}

// The words that may follow prefix ("" for the first).
std::string NextWords(const std::string& prefix) {
    std::vector<std::string> next;
    std::set<std::string> seen;
    // The empty prefix is given depth 0 directly, without relying on what Split makes of an empty
    // text.
    size_t depth = prefix.empty() ? 0 : Split(prefix).size();
    for (const Command& command : AllCommands()) {
        std::vector<std::string_view> words = Split(command.words);
        std::string begun;
        for (size_t i = 0; i < depth && i < words.size(); ++i)
            begun += (i ? " " : "") + std::string(words[i]);
        // The size test comes first because it guards words[depth]. For the prefix "audit", the
        // command "audit" has no second word and adds nothing, while "audit prune" adds "prune".
        if (words.size() > depth && begun == prefix &&
            seen.insert(std::string(words[depth])).second)
            next.emplace_back(words[depth]);
    }
    return Joined(next, " ");
}

// Alternatives are offered side by side: "--store|--store-file --format" becomes "--store
// --store-file --format --help".
std::string OptionsOf(const Command& command) {
    std::vector<std::string> names;
    for (std::string_view group : Split(command.options))
        for (std::string_view name : Split(group, '|')) names.emplace_back(name);
    names.emplace_back("--help");
    return Joined(names, " ");
}

// The case arms that complete an option's value: its words, files, or
// nothing for a value of its own (a host, a URL, a name).
std::string ValueArms() {
    // A flag has an empty value and gets no arm, so after it the script goes on to offer words and
    // options as usual.
    std::vector<std::string> files, others, arms;
    for (const Option& option : AllOptions()) {
        if (option.value.find('|') != std::string_view::npos) {
            std::string words;
            for (std::string_view word : Split(option.value, '|'))
                words += (words.empty() ? "" : " ") + std::string(word);
            arms.push_back("        " + std::string(option.name) + ") COMPREPLY=($(compgen -W " +
                           Quoted(words) + " -- \"$cur\")); return ;;\n");
        } else if (option.value == "FILE") {
            files.emplace_back(option.name);
        } else if (!option.value.empty()) {
            others.emplace_back(option.name);
        }
    }
    // An arm without names would be a syntax error in bash, so it is written only when there is
    // one to name.
    if (!files.empty())
        arms.push_back("        " + Joined(files, "|") +
                       ")\n            compopt -o filenames 2>/dev/null\n"
                       "            COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n");
    if (!others.empty()) arms.push_back("        " + Joined(others, "|") + ") return ;;\n");
    return Joined(arms, "");
}

std::string PrefixArms() {
    std::vector<std::string> quoted;
    for (const std::string& prefix : Prefixes()) quoted.push_back(Quoted(prefix));
    return "            " + Joined(quoted, "|") + ") words=$candidate ;;\n";
}

// A prefix that nothing follows, such as 'serve', gets no arm, and next then stays empty in the
// script.
std::string NextArms() {
    std::string arms = "        '') next=" + Quoted(NextWords("")) + " ;;\n";
    for (const std::string& prefix : Prefixes())
        if (std::string next = NextWords(prefix); !next.empty())
            arms += "        " + Quoted(prefix) + ") next=" + Quoted(next) + " ;;\n";
    return arms;
}

// Only whole commands have arms here; a bare "user" falls to the script's last arm, which offers
// --help alone.
std::string OptionArms() {
    std::string arms;
    for (const Command& command : AllCommands())
        arms += "            " + Quoted(command.words) + ") options=" + Quoted(OptionsOf(command)) +
                " ;;\n";
    return arms;
}

}  // namespace

// The value arms come first, since they return before any command word is offered. The loop then
// extends words while it still matches a prefix, so in "serve --threads 4" it stops at "serve".
// For "--format=cs" bash passes three words, and the option is taken from two places back.
std::string BashCompletion() {
    return "# bash completion for velmsrv, made from its command table.\n"
           "_velmsrv() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} option=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # bash splits --option=value at the equals sign.\n"
           "    if [[ $cur == = ]]; then\n"
           "        cur=\n"
           "    elif [[ $option == = ]]; then\n"
           "        option=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    fi\n"
           "    COMPREPLY=()\n"
           "    case $option in\n" +
           ValueArms() +
           "    esac\n"
           "    local words= helping= candidate i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        if [[ $i == 1 && ${COMP_WORDS[i]} == help ]]; then helping=1; continue; fi\n"
           "        candidate=${words:+$words }${COMP_WORDS[i]}\n"
           "        case $candidate in\n" +
           PrefixArms() +
           "            *) break ;;\n"
           "        esac\n"
           "    done\n"
           "    local next= options=\n"
           "    case $words in\n" +
           NextArms() +
           "    esac\n"
           "    [[ -z $words && -z $helping ]] && next=\"$next help\"\n"
           "    if [[ -z $helping ]]; then\n"
           "        case $words in\n" +
           OptionArms() +
           "            '') options='--help --version' ;;\n"
           "            *) options=--help ;;\n"
           "        esac\n"
           "    fi\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -W \"$next\" -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -F _velmsrv velmsrv\n";
}

}  // namespace velmsrv
