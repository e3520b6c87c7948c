// velmsrv's command table against itself and against the manual page:
// every option a row names is defined and used, and the manual's synopsis
// and options name every command and option of the table.
#include "server/commands.h"
#include "server/usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

using velmsrv::AllCommands;
using velmsrv::AllOptions;
using velmsrv::Split;

std::vector<std::string_view> OptionsOf(const velmsrv::Command& command) {
    std::vector<std::string_view> names;
    for (std::string_view group : Split(command.options))
        for (std::string_view name : Split(group, '|')) names.push_back(name);
    return names;
}

TEST(CommandTable, EveryOptionARowNamesIsDefinedOnceAndEveryDefinedOneIsUsed) {
    std::set<std::string_view> used, defined;
    for (const velmsrv::Option& option : AllOptions()) {
        EXPECT_TRUE(defined.insert(option.name).second) << option.name << " is defined twice";
        int targets =
            (option.text != nullptr) + (option.flag != nullptr) + (option.number != nullptr);
        EXPECT_EQ(targets, 1) << option.name << " needs exactly one place for its value";
        EXPECT_EQ(option.flag != nullptr, option.value.empty()) << option.name;
        EXPECT_FALSE(option.help.empty()) << option.name;
        if (!option.goesWith.empty()) {
            EXPECT_TRUE(velmsrv::FindOption(option.goesWith)) << option.name;
        }
    }
    for (const velmsrv::Command& command : AllCommands()) {
        std::set<std::string_view> own;
        for (std::string_view name : OptionsOf(command)) {
            EXPECT_TRUE(velmsrv::FindOption(name)) << command.words << ": " << name;
            EXPECT_TRUE(own.insert(name).second) << command.words << " names " << name << " twice";
            used.insert(name);
        }
        for (std::string_view name : Split(command.required))
            EXPECT_TRUE(own.count(name))
                << command.words << " requires " << name << " it does not take";
        EXPECT_TRUE(command.run) << command.words;
    }
    EXPECT_EQ(used, defined);
}

std::string ReadManPage() {
    std::ifstream in(PELMIC_SOURCE_DIR "/docs/man/velmsrv.8.scd");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the manual's section title up to the next section.
std::string Section(const std::string& page, const std::string& title) {
    size_t begin = page.find("\n# " + title + "\n");
    if (begin == std::string::npos) return "";
    size_t end = page.find("\n# ", begin + 1);
    return page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TEST(CommandTable, TheManualNamesEveryCommandAndOption) {
    std::string page = ReadManPage();
    ASSERT_FALSE(page.empty());
    std::string synopsis = Section(page, "SYNOPSIS"), commands = Section(page, "COMMANDS"),
                options = Section(page, "OPTIONS");
    for (const velmsrv::Command& command : AllCommands()) {
        std::string words(command.words);
        SCOPED_TRACE(words);
        size_t at = synopsis.find("\n*velmsrv " + words + "*");
        ASSERT_NE(at, std::string::npos) << "no synopsis";
        std::string line = synopsis.substr(at + 1, synopsis.find('\n', at + 1) - at - 1);
        if (!command.operand.empty()) {
            EXPECT_NE(line.find("_" + std::string(command.operand) + "_"), std::string::npos)
                << line;
        }
        for (std::string_view name : OptionsOf(command))
            EXPECT_NE(line.find("*" + std::string(name) + "*"), std::string::npos)
                << name << ": " << line;
        EXPECT_NE(commands.find("\n*" + words + "*"), std::string::npos) << "not in COMMANDS";
    }
    for (const velmsrv::Option& option : AllOptions())
        EXPECT_NE(options.find("*" + std::string(option.name) + "*"), std::string::npos)
            << option.name << " not in OPTIONS";
}

}  // namespace
