// conf::Load: the environment first, then pelmic.conf. Refusals are written
// into Settings::problems without the refused value.
#include "conf/conf.h"
#include "conf/problems.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace conf {
namespace {

constexpr size_t kCredentialMax = 8;
constexpr int kTimeoutMax = 86400;

struct FileValues {
    std::map<std::string, std::string> values; // key (program.NAME upper-cased) -> value
    bool othersCanRead = false;
};

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

void AddProblem(Settings& s, const std::string& line) { s.problems += line + "\n"; }

bool KnownKey(const std::string& key) {
    return key == "server" || key == "timeout" || key == "userid" || key == "password" ||
           key == "password_from" || (key.rfind("program.", 0) == 0 && key.size() > 8);
}

std::string NormalisedKey(std::string key) {
    if (key.rfind("program.", 0) != 0) return key;
    for (size_t i = 8; i < key.size(); ++i)
        key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    return key;
}

void ParseLine(const std::string& path, int lineNo, std::string_view line, FileValues& out,
               Settings& s) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') return;
    size_t eq = text.find('=');
    std::string where = path + " line " + std::to_string(lineNo);
    if (eq == std::string::npos) {
        AddProblem(s, where + ": not a 'key = value' line, ignored");
        return;
    }
    std::string key = Trim(std::string_view(text).substr(0, eq));
    if (!KnownKey(key)) {
        AddProblem(s, where + ": unknown setting '" + key + "', ignored");
        return;
    }
    out.values[NormalisedKey(key)] = Trim(std::string_view(text).substr(eq + 1));
}

bool ReadWhole(int fd, std::string& content) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        content.append(buf, static_cast<size_t>(n));
    }
}

FileValues ReadFile(Settings& s) {
    FileValues out;
    std::string path = ConfigFilePath();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) AddProblem(s, path + " could not be read: " + std::strerror(errno));
        return out;
    }
    struct stat st {};
    std::string content;
    bool ok = fstat(fd, &st) == 0 && ReadWhole(fd, content);
    int err = errno;
    close(fd);
    if (!ok) {
        AddProblem(s, path + " could not be read: " + std::strerror(err));
        return out;
    }
    out.othersCanRead = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    int lineNo = 0;
    for (size_t pos = 0; pos <= content.size();) {
        size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) nl = content.size();
        ParseLine(path, ++lineNo, std::string_view(content).substr(pos, nl - pos), out, s);
        pos = nl + 1;
    }
    return out;
}

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] ? value : nullptr;
}

// The environment's value, else the file's; false when neither has one.
bool Pick(const char* envName, const std::string& key, const FileValues& file,
          std::string& value, bool* fromFile = nullptr) {
    if (fromFile) *fromFile = false;
    if (const char* env = Env(envName)) {
        value = env;
        return true;
    }
    auto it = file.values.find(key);
    if (it == file.values.end()) return false;
    value = it->second;
    if (fromFile) *fromFile = true;
    return true;
}

// Where a value came from, so that the operator knows what to mend.
std::string SourceOf(const char* envName, const std::string& key, bool fromFile) {
    return fromFile ? key + " in " + ConfigFilePath() : std::string(envName);
}

void TakeTimeout(Settings& s, const FileValues& file) {
    std::string text;
    bool fromFile = false;
    if (!Pick("PELMIC_TIMEOUT", "timeout", file, text, &fromFile)) return;
    int seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec == std::errc() && end == text.data() + text.size() && seconds >= 1 &&
        seconds <= kTimeoutMax) {
        s.timeoutSeconds = seconds;
        return;
    }
    AddProblem(s, "timeout setting ignored: " + SourceOf("PELMIC_TIMEOUT", "timeout", fromFile) +
                      " '" + text + "' is not a number of seconds from 1 to " +
                      std::to_string(kTimeoutMax));
}

void TakeUserid(Settings& s, const FileValues& file) {
    std::string value;
    bool fromFile = false;
    if (!Pick("PELMIC_USERID", "userid", file, value, &fromFile)) return;
    if (value.size() > kCredentialMax) {
        s.useridOk = false;
        AddProblem(s, std::string(kUseridRefused) + SourceOf("PELMIC_USERID", "userid", fromFile) +
                          " is longer than 8 characters");
        return;
    }
    s.userid = value;
}

void TakePassword(Settings& s, const FileValues& file) {
    std::string value;
    bool fromFile = false;
    bool filePassword = file.values.count("password") != 0;
    if (!Pick("PELMIC_PASSWORD", "password", file, value, &fromFile)) return;
    if (filePassword && file.othersCanRead && !fromFile)
        AddProblem(s, std::string(kPasswordIgnored) + ConfigFilePath() +
                          " ignored: the file can be read by other users (chmod 600 it)");
    if (fromFile && file.othersCanRead) {
        s.passwordOk = false;
        AddProblem(s, std::string(kPasswordRefused) + ConfigFilePath() +
                          " can be read by other users (chmod 600 it)");
        return;
    }
    if (value.size() > kCredentialMax) {
        s.passwordOk = false;
        AddProblem(s, std::string(kPasswordRefused) +
                          SourceOf("PELMIC_PASSWORD", "password", fromFile) +
                          " is longer than 8 characters");
        return;
    }
    s.password = value;
}

// "password_from = keyring" takes the password from the desktop keyring; a
// separate key, so that a password that is the word "keyring" still works.
void TakePasswordFrom(Settings& s, const FileValues& file) {
    std::string value;
    bool fromFile = false;
    if (!Pick("PELMIC_PASSWORD_FROM", "password_from", file, value, &fromFile)) return;
    if (value == "keyring") {
        s.passwordFromKeyring = true;
        return;
    }
    AddProblem(s, "password_from setting ignored: " +
                      SourceOf("PELMIC_PASSWORD_FROM", "password_from", fromFile) +
                      " is not 'keyring'");
}

}  // namespace

Settings Load() {
    Settings s;
    FileValues file = ReadFile(s);
    Pick("PELMIC_SERVER", "server", file, s.server);
    for (const auto& [key, value] : file.values)
        if (key.rfind("program.", 0) == 0) s.program[key.substr(8)] = value;
    TakeTimeout(s, file);
    TakeUserid(s, file);
    TakePassword(s, file);
    TakePasswordFrom(s, file);
    return s;
}

}  // namespace conf
