// conf::Load: the environment first, then pelmic.conf. Refusals are written
// into Settings::problems without the refused value. The file's bytes are
// wiped once parsed and the credentials go straight into Secret buffers, so
// that no copy of a password is left in freed memory.
#include "commarea/programs.h"
#include "conf/conf.h"
#include "conf/dirwatch.h"
#include "conf/problems.h"
#include "commarea/commarea.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string.h>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace conf {
namespace {

constexpr int kTimeoutMax = COMM_TIMEOUT_MAX_SECONDS;
constexpr size_t kEchoMax = 40;  // characters of a refused value that a problem line shows

// A credential as a source gives it: whether it is there, its length,
// whether it holds a control character, its line in the file (0: not from
// the file), and its text when it is short enough to be held.
struct Credential {
    bool present = false;
    size_t length = 0;
    bool control = false;
    int line = 0;
    Secret value;

    void Take(std::string_view text, int lineNo = 0) {
        present = true;
        length = text.size();
        control = HoldsControl(text);
        line = lineNo;
        value.Clear();
        if (length <= kSecretMax) value.Assign(text);
    }
};

struct FileValues {
    std::map<std::string, std::string> values;  // key (program.NAME upper-cased) -> value
    Credential userid, password;
    bool othersCanRead = false;
};

// What of the environment the settings are made from, taken in one pass
// over it: the folders that place the file and every PELMIC_ variable.
// The user ID and password are held as the file's are, in Secret buffers;
// the others as "NAME=value" lines.
struct Environment {
    std::string plain;
    Credential userid, password;
};

bool SameCredential(const Credential& a, const Credential& b) {
    return a.present == b.present && a.length == b.length && a.line == b.line &&
           a.value.view() == b.value.view();
}

bool operator==(const Environment& a, const Environment& b) {
    return a.plain == b.plain && SameCredential(a.userid, b.userid) &&
           SameCredential(a.password, b.password);
}

// What follows prefix in an environment entry, else nullptr. A loop of its
// own: most entries differ in their first bytes, and the whole
// environment is looked through at every load.
const char* ValueAfter(const char* entry, std::string_view prefix) {
    for (char ch : prefix)
        if (*entry++ != ch) return nullptr;
    return entry;
}

Environment TakeEnvironment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* e = *entry;
        if (e[0] != 'P' && e[0] != 'H' && e[0] != 'X') continue;  // what the names below start with
        // As getenv, the first of two entries of one name is the one used.
        if (const char* v = ValueAfter(e, "PELMIC_USERID=")) {
            if (!env.userid.present) env.userid.Take(v);
            continue;
        }
        if (const char* v = ValueAfter(e, "PELMIC_PASSWORD=")) {
            if (!env.password.present) env.password.Take(v);
            continue;
        }
        if (ValueAfter(e, "PELMIC_") || ValueAfter(e, "HOME=") ||
            ValueAfter(e, "XDG_CONFIG_HOME=")) {
            env.plain += e;
            env.plain += '\n';
        }
    }
    return env;
}

// The file's bytes, wiped before they are freed (also the smaller buffers
// left behind as it grows).
class WipedBuffer {
public:
    ~WipedBuffer() { Wipe(bytes_); }
    bool ReadAll(int fd, size_t sizeHint) {
        Grow(sizeHint + 1);
        for (;;) {
            if (used_ == bytes_.size()) Grow(bytes_.size() * 2);
            ssize_t n = read(fd, bytes_.data() + used_, bytes_.size() - used_);
            if (n == 0) return true;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            used_ += static_cast<size_t>(n);
        }
    }
    std::string_view view() const { return std::string_view(bytes_.data(), used_); }

private:
    static void Wipe(std::vector<char>& bytes) {
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
    void Grow(size_t size) {
        std::vector<char> bigger(size < 256 ? 256 : size);
        if (used_ != 0) std::memcpy(bigger.data(), bytes_.data(), used_);
        Wipe(bytes_);
        bytes_.swap(bigger);
    }
    std::vector<char> bytes_;
    size_t used_ = 0;
};

std::string_view Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

void AddProblem(Settings& s, const std::string& line) { s.problems += line + "\n"; }

// A value as a problem line may show it: at most kEchoMax characters, and a
// control byte (a zero byte too) as \xNN, so that nothing cuts the line
// short or moves the terminal.
std::string Printable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < kEchoMax; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch != 0x7F) {
            out += static_cast<char>(ch);
            continue;
        }
        char sz[8];
        std::snprintf(sz, sizeof sz, "\\x%02X", ch);
        out += sz;
    }
    if (text.size() > kEchoMax) out += "...";
    return out;
}

bool KnownKey(std::string_view key) {
    return key == "server" || key == "timeout" || key == "userid" || key == "password" ||
           key == "password_from" || key == "tls_ca" || key == "allow_plaintext" ||
           (key.starts_with("program.") && key.size() > 8);
}

std::string NormalisedKey(std::string_view key) {
    std::string normal(key);
    if (!key.starts_with("program.")) return normal;
    for (size_t i = 8; i < normal.size(); ++i)
        normal[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(normal[i])));
    return normal;
}

bool KnownProgram(std::string_view name) {
    for (const char* pszName : apszServerProgramNames)
        if (name == pszName) return true;
    return false;
}

// A program.NAME line for a name that is no server program would send
// nothing anywhere, and the branch it meant would go to the default server
// without a word; it is named with the programs there are.
void RefuseUnknownProgram(const std::string& where, std::string_view name, Settings& s) {
    std::string known;
    for (const char* pszName : apszServerProgramNames)
        known += std::string(known.empty() ? "" : ", ") + pszName;
    AddProblem(s, where + ": program." + Printable(name) + " names no server program, ignored (" +
                      known + ")");
}

// A line that is not understood is named by its number alone: its text may
// hold a mistyped secret.
void ParseLine(const std::string& path, int lineNo, std::string_view line, FileValues& out,
               Settings& s) {
    std::string_view text = Trim(line);
    if (text.empty() || text[0] == '#') return;
    size_t eq = text.find('=');
    std::string where = path + " line " + std::to_string(lineNo);
    if (eq == std::string_view::npos) {
        AddProblem(s, where + ": not a 'key = value' line, ignored");
        return;
    }
    std::string_view key = Trim(text.substr(0, eq));
    std::string_view value = Trim(text.substr(eq + 1));
    if (!KnownKey(key)) {
        AddProblem(s, where + ": unknown setting, ignored");
        return;
    }
    if (key == "userid") return out.userid.Take(value, lineNo);
    if (key == "password") return out.password.Take(value, lineNo);
    std::string normal = NormalisedKey(key);
    if (normal.starts_with("program.") && !KnownProgram(std::string_view(normal).substr(8)))
        return RefuseUnknownProgram(where, std::string_view(normal).substr(8), s);
    out.values[normal] = std::string(value);
}

FileValues ParseFile(const std::string& path, Settings& s) {
    FileValues out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) AddProblem(s, path + " could not be read: " + std::strerror(errno));
        return out;
    }
    struct stat st {};
    WipedBuffer content;
    bool ok = fstat(fd, &st) == 0 && content.ReadAll(fd, static_cast<size_t>(st.st_size));
    int err = errno;
    close(fd);
    if (!ok) {
        AddProblem(s, path + " could not be read: " + std::strerror(err));
        return out;
    }
    out.othersCanRead = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    std::string_view text = content.view();
    int lineNo = 0;
    for (size_t pos = 0; pos <= text.size();) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        ParseLine(path, ++lineNo, text.substr(pos, nl - pos), out, s);
        pos = nl + 1;
    }
    return out;
}

// The file as last read: its values and problems, kept until the file
// changes, so that a request does not read and parse it again (the client
// and the library each load the settings for every request). While its
// folder is watched and has not changed, not even a stat is needed. Else a
// change is seen by the file's identity, size, mode, and modification and
// status change times (a chmod changes the latter). Those times are coarse
// (up to a clock tick of the kernel), so a file changed less than a tenth
// of a second before it was read is read again each time until it is
// older. A file that is a symbolic link is not trusted to the watch, which
// sees the link but not what it points to. A file that is not there, in a
// folder that is watched, is kept as no values until the folder changes.
struct FileCache {
    std::mutex mutex;
    bool valid = false;    // the values may be reused while the file is unchanged
    bool watched = false;  // ... and without a stat while the watch says so
    std::string path;
    struct stat st {};
    FileValues values;
    std::string problems;
    DirWatch watch;
    std::string folder;   // the folder watch was last asked to watch
    bool exists = false;  // the file was there at the last stat
    // The settings last made from these values, and the environment they
    // were made with: while neither changed, a load is a copy of them.
    std::optional<Settings> settings;
    Environment environment;
};

FileCache& Cache() {
    static FileCache* cache = new FileCache;  // never destroyed: Load may run at exit
    return *cache;
}

bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
           a.st_mode == b.st_mode;
}

// Whether the file's times are far enough in the past that a change now
// would show in them.
bool SettledTimes(const struct stat& st) {
    auto ns = [](const timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ns(now) - std::max(ns(st.st_mtim), ns(st.st_ctim)) >= 100000000;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
}

// Not there at all, not even as a link whose target is missing: such a
// file stays absent while its folder is quiet.
bool Absent(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

FileValues Reused(const FileCache& cache, Settings& s) {
    s.problems += cache.problems;
    return cache.values;
}

// The values of the file at path, from the cache when the watch said that
// nothing changed (quiet), else checked and read again. Called with the
// cache's mutex held.
FileValues ReadFile(FileCache& cache, const std::string& path, bool quiet, Settings& s) {
    if (quiet && cache.valid && cache.watched && cache.path == path) return Reused(cache, s);
    // The watch starts before the stat and the read, so that a change from
    // then on shows at the next request. A folder that could not be watched
    // is tried again once the file is there, not at every request.
    std::string folder = FolderOf(path);
    if (folder != cache.folder || (!cache.watch.Active() && cache.exists)) {
        cache.folder = folder;
        cache.watch.Watch(folder);
    }
    bool watchedBefore = cache.watch.Active();
    struct stat st {};
    cache.exists = stat(path.c_str(), &st) == 0;
    if (!cache.exists) {
        bool missing = errno == ENOENT;
        cache.valid = missing && watchedBefore && Absent(path);
        cache.watched = cache.valid;
        if (cache.valid) {
            cache.values = FileValues{};
            cache.problems.clear();
            cache.path = path;
            cache.st = {};
        }
        // No file is no settings; any other failure is said by the read.
        if (missing) return FileValues{};
        return ParseFile(path, s);
    }
    if (!cache.valid || cache.path != path || !Same(cache.st, st)) {
        Settings parsed;
        cache.values = ParseFile(path, parsed);
        cache.problems = parsed.problems;
        cache.path = path;
        cache.st = st;
        cache.valid = SettledTimes(st);
    }
    cache.watched = watchedBefore && !IsLink(path);
    return Reused(cache, s);
}

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] ? value : nullptr;
}

// The environment's value, else the file's; false when neither has one.
bool Pick(const char* envName, const std::string& key, const FileValues& file, std::string& value,
          bool* fromFile = nullptr) {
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

// The environment's credential, else the file's.
const Credential& PickCredential(const char* envName, const Credential& fromFile,
                                 Credential& fromEnv) {
    if (const char* env = Env(envName)) fromEnv.Take(env);
    return fromEnv.present ? fromEnv : fromFile;
}

// Where a value came from, so that the operator knows what to mend.
std::string SourceOf(const char* envName, const std::string& key, bool fromFile) {
    return fromFile ? key + " in " + ConfigFilePath() : std::string(envName);
}

// Where a credential came from, with its line when it is the file's.
std::string LineOf(const char* envName, const std::string& key, const Credential& c) {
    if (c.line == 0) return envName;
    return key + " in " + ConfigFilePath() + " line " + std::to_string(c.line);
}

void TakeTimeout(Settings& s, const FileValues& file) {
    std::string text;
    bool fromFile = false;
    if (!Pick("PELMIC_TIMEOUT", "timeout", file, text, &fromFile)) return;
    int seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    bool number = ec == std::errc() && end == text.data() + text.size() && seconds >= 1;
    if (number && seconds <= kTimeoutMax) {
        s.timeoutSeconds = seconds;
        return;
    }
    std::string source = SourceOf("PELMIC_TIMEOUT", "timeout", fromFile);
    if (number || (ec == std::errc::result_out_of_range && text.find('-') == std::string::npos &&
                   end == text.data() + text.size())) {
        // The servers remember a request only for so long after its time-out.
        s.timeoutSeconds = kTimeoutMax;
        AddProblem(s, "timeout setting capped: " + source + " '" + Printable(text) +
                          "' is more than " + std::to_string(kTimeoutMax) + " seconds; " +
                          std::to_string(kTimeoutMax) + " is used");
        return;
    }
    AddProblem(s, "timeout setting ignored: " + source + " '" + Printable(text) +
                      "' is not a number of seconds from 1 to " + std::to_string(kTimeoutMax));
}

void TakeUserid(Settings& s, const FileValues& file) {
    Credential env;
    const Credential& c = PickCredential("PELMIC_USERID", file.userid, env);
    if (!c.present) return;
    if (c.length > kSecretMax) {
        s.useridOk = false;
        AddProblem(s, std::string(kUseridRefused) +
                          SourceOf("PELMIC_USERID", "userid", &c == &file.userid) +
                          " is longer than 8 characters");
        return;
    }
    if (c.control) {
        s.useridOk = false;
        AddProblem(s, std::string(kUseridRefused) + LineOf("PELMIC_USERID", "userid", c) +
                          std::string(kHoldsControl));
        return;
    }
    s.userid = c.value;
}

void TakePassword(Settings& s, const FileValues& file) {
    Credential env;
    const Credential& c = PickCredential("PELMIC_PASSWORD", file.password, env);
    if (!c.present) return;
    bool fromFile = &c == &file.password;
    if (file.password.present && file.othersCanRead && !fromFile)
        AddProblem(s, std::string(kPasswordIgnored) + ConfigFilePath() +
                          " ignored: the file can be read by other users (chmod 600 it)");
    if (fromFile && file.othersCanRead) {
        s.passwordOk = false;
        AddProblem(s, std::string(kPasswordRefused) + ConfigFilePath() +
                          " can be read by other users (chmod 600 it)");
        return;
    }
    if (c.length > kSecretMax) {
        s.passwordOk = false;
        AddProblem(s, std::string(kPasswordRefused) +
                          SourceOf("PELMIC_PASSWORD", "password", fromFile) +
                          " is longer than 8 characters");
        return;
    }
    if (c.control) {
        s.passwordOk = false;
        AddProblem(s, std::string(kPasswordRefused) + LineOf("PELMIC_PASSWORD", "password", c) +
                          std::string(kHoldsControl));
        return;
    }
    s.password = c.value;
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

void TakeAllowPlaintext(Settings& s, const FileValues& file) {
    std::string value;
    bool fromFile = false;
    if (!Pick("PELMIC_ALLOW_PLAINTEXT", "allow_plaintext", file, value, &fromFile)) return;
    if (value == "yes" || value == "no") {
        s.allowPlaintext = value == "yes";
        return;
    }
    AddProblem(s, "allow_plaintext setting ignored: " +
                      SourceOf("PELMIC_ALLOW_PLAINTEXT", "allow_plaintext", fromFile) + " '" +
                      Printable(value) + "' is neither yes nor no");
}

}  // namespace

// A load copies the settings last made while the file's folder and the
// environment stay as they were: the client and the library each load the
// settings for every request, on the GUI thread.
Settings Load() {
    Environment environment = TakeEnvironment();
    FileCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    bool quiet = cache.valid && cache.watched && cache.watch.Unchanged();
    if (quiet && cache.settings && cache.environment == environment) return *cache.settings;
    std::string path = ConfigFilePath();
    Settings s;
    FileValues file = ReadFile(cache, path, quiet, s);
    bool serverFromFile = false;
    if (Pick("PELMIC_SERVER", "server", file, s.server, &serverFromFile))
        s.serverSource = SourceOf("PELMIC_SERVER", "server", serverFromFile);
    for (const auto& [key, value] : file.values)
        if (key.rfind("program.", 0) == 0) s.program[key.substr(8)] = value;
    Pick("PELMIC_TLS_CA", "tls_ca", file, s.tlsCa);
    TakeAllowPlaintext(s, file);
    TakeTimeout(s, file);
    TakeUserid(s, file);
    TakePassword(s, file);
    TakePasswordFrom(s, file);
    if (cache.valid && cache.watched && cache.path == path) {
        cache.settings = s;
        cache.environment = std::move(environment);
    } else {
        cache.settings.reset();
    }
    return s;
}

}  // namespace conf
