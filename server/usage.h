// The texts of velmsrv --help, made from the command table.
#ifndef SERVER_USAGE_H
#define SERVER_USAGE_H

#include "server/commands.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmsrv {

// The parts of text between separators, without empty ones.
std::vector<std::string_view> Split(std::string_view text, char separator = ' ');

// "velmsrv serve [--listen HOST:PORT] ...", wrapped to 79 columns, each
// line begun with prefix (its width of blanks after the first).
std::string Synopsis(const Command& command, std::string_view prefix);

// velmsrv --help: every command's synopsis and what the values mean.
std::string FullHelp();

// velmsrv help COMMAND: what the commands do and each of their options.
std::string CommandHelp(const std::vector<const Command*>& commands);

// velmsrv --version.
std::string VersionText();

}  // namespace velmsrv

#endif
