/*
 * sequence.cpp — the message recorder: the layer's call watcher feeds it,
 * and a recorded sequence is matched whole against a table in which only
 * the entries marked optional may be missing.
 */
#include "pm/testing/sequence.h"

#include "pm/core/core.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace pmtest {
namespace {

// Logs the messages that window procedures are given and checks the log against a table, reporting
// where the two part. RecordMessages installs Watch, which appends to g_recorded until
// TakeMessages swaps the log out. Names in g_names are looked up only when messages are compared
// or printed, so a window may be named after its messages came. TakeMismatch takes the log, has
// Match try the ways of skipping optional entries, and turns the furthest point reached into a
// listing.
constexpr size_t kShownAfterParting = 12;

std::vector<Recorded> g_recorded;
std::map<HWND, std::string> g_names;

struct NamedMessage {
    ULONG msg;
    const char* name;
};

// clang-format off
const NamedMessage kNames[] = {
    {WM_NULL, "WM_NULL"}, {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"},
    {WM_ENABLE, "WM_ENABLE"}, {WM_SHOW, "WM_SHOW"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
    {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_SETWINDOWPARAMS, "WM_SETWINDOWPARAMS"}, {WM_QUERYWINDOWPARAMS, "WM_QUERYWINDOWPARAMS"},
    {WM_COMMAND, "WM_COMMAND"}, {WM_SYSCOMMAND, "WM_SYSCOMMAND"}, {WM_PAINT, "WM_PAINT"},
    {WM_CLOSE, "WM_CLOSE"}, {WM_QUIT, "WM_QUIT"}, {WM_CONTROL, "WM_CONTROL"},
    {WM_DRAWITEM, "WM_DRAWITEM"}, {WM_MEASUREITEM, "WM_MEASUREITEM"}, {WM_INITDLG, "WM_INITDLG"},
    {WM_UPDATEFRAME, "WM_UPDATEFRAME"}, {WM_MINMAXFRAME, "WM_MINMAXFRAME"},
    {WM_SETICON, "WM_SETICON"}, {WM_QUERYICON, "WM_QUERYICON"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_BUTTON1DOWN, "WM_BUTTON1DOWN"}, {WM_BUTTON1UP, "WM_BUTTON1UP"},
    {WM_BUTTON1DBLCLK, "WM_BUTTON1DBLCLK"}, {WM_BUTTON2DOWN, "WM_BUTTON2DOWN"},
    {WM_BUTTON2UP, "WM_BUTTON2UP"}, {WM_BUTTON2DBLCLK, "WM_BUTTON2DBLCLK"},
    {WM_BUTTON3DOWN, "WM_BUTTON3DOWN"}, {WM_BUTTON3UP, "WM_BUTTON3UP"},
    {WM_BUTTON3DBLCLK, "WM_BUTTON3DBLCLK"}, {WM_CHAR, "WM_CHAR"},
    {WM_PRESPARAMCHANGED, "WM_PRESPARAMCHANGED"},
    {SM_SETHANDLE, "SM_SETHANDLE"}, {SM_QUERYHANDLE, "SM_QUERYHANDLE"},
    {EM_QUERYCHANGED, "EM_QUERYCHANGED"}, {EM_QUERYSEL, "EM_QUERYSEL"}, {EM_SETSEL, "EM_SETSEL"},
    {EM_SETTEXTLIMIT, "EM_SETTEXTLIMIT"}, {EM_QUERYREADONLY, "EM_QUERYREADONLY"},
    {EM_SETREADONLY, "EM_SETREADONLY"},
    {BM_CLICK, "BM_CLICK"}, {BM_QUERYCHECK, "BM_QUERYCHECK"}, {BM_SETCHECK, "BM_SETCHECK"},
    {BM_SETDEFAULT, "BM_SETDEFAULT"},
    {MM_INSERTITEM, "MM_INSERTITEM"}, {MM_DELETEITEM, "MM_DELETEITEM"},
    {MM_QUERYITEM, "MM_QUERYITEM"}, {MM_QUERYITEMTEXT, "MM_QUERYITEMTEXT"},
    {MM_SETITEMTEXT, "MM_SETITEMTEXT"}, {MM_SETITEMATTR, "MM_SETITEMATTR"},
    {MM_QUERYITEMATTR, "MM_QUERYITEMATTR"},
    {LM_QUERYITEMCOUNT, "LM_QUERYITEMCOUNT"}, {LM_INSERTITEM, "LM_INSERTITEM"},
    {LM_SETTOPINDEX, "LM_SETTOPINDEX"}, {LM_DELETEITEM, "LM_DELETEITEM"},
    {LM_SELECTITEM, "LM_SELECTITEM"}, {LM_QUERYSELECTION, "LM_QUERYSELECTION"},
    {LM_SETITEMTEXT, "LM_SETITEMTEXT"}, {LM_QUERYITEMTEXTLENGTH, "LM_QUERYITEMTEXTLENGTH"},
    {LM_QUERYITEMTEXT, "LM_QUERYITEMTEXT"}, {LM_SETITEMHANDLE, "LM_SETITEMHANDLE"},
    {LM_QUERYITEMHANDLE, "LM_QUERYITEMHANDLE"}, {LM_QUERYTOPINDEX, "LM_QUERYTOPINDEX"},
    {LM_DELETEALL, "LM_DELETEALL"},
};
// clang-format on

void Watch(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool fPosted) {
    // The parent and id are copied now because the window may be destroyed by the time Label needs
    // them. A handle that is no longer known gets no parent and id 0.
    pm::Window* pwnd = pm::FindWindow(hwnd);
    g_recorded.push_back({hwnd, msg, mp1, mp2, BOOL(fPosted ? TRUE : FALSE),
                          pwnd ? pwnd->hwndParent : NULLHANDLE,
                          pwnd ? USHORT(pwnd->id) : USHORT(0)});
}

std::string Hex(ULONG n) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "%lx", static_cast<unsigned long>(n));
    return sz;
}

// Tries the window's own name, then its direct parent's name with the id, then the bare handle.
// Numbers are in hex: an unnamed child with id 10 of a window named "frame" is "frame/a", and a
// table must spell it so.
std::string Label(const Recorded& r) {
    if (auto it = g_names.find(r.hwnd); it != g_names.end()) return it->second;
    if (auto it = g_names.find(r.hwndParent); it != g_names.end())
        return it->second + "/" + Hex(r.id);
    return "#" + Hex(r.hwnd);
}

bool Matches(const Expected& e, const Recorded& r) {
    if (e.msg != r.msg || Label(r) != e.window) return false;
    if ((e.mp1 && *e.mp1 != r.mp1) || (e.mp2 && *e.mp2 != r.mp2)) return false;
    // Drops the optional bit before comparing: kSent | kOptional is 5, and 5 & 3 leaves kSent, so
    // a posted message does not match. An entry with neither kind, or with both, takes either.
    unsigned kind = e.fl & (kSent | kPosted);
    return !kind || kind == (r.fPosted ? kPosted : kSent) || kind == (kSent | kPosted);
}

std::string Param(MPARAM mp) { return Hex(ULONG(uintptr_t(mp))); }

/* An expected entry's parameters, those it names. */
std::string Params(const Expected& e) {
    std::string s;
    if (e.mp1) s += " mp1 " + Param(*e.mp1);
    if (e.mp2) s += " mp2 " + Param(*e.mp2);
    return s;
}

std::string Kind(unsigned fl) {
    std::string s = (fl & kPosted) && !(fl & kSent)   ? "posted"
                    : (fl & kSent) && !(fl & kPosted) ? "sent"
                                                      : "either";
    return fl & kOptional ? s + ", optional" : s;
}

/* Whether the whole recording matches the table, and else how far into it
 * some way of matching gets: the furthest recorded message reached and the
 * table entry it is reached at. */
struct Reach {
    bool fWhole;
    size_t iExpected, iRecorded;
};

// Fills a table in which reach[i][j] says that the first i entries can account for exactly the
// first j messages. Taking the first fit would be wrong: for an optional WM_PAINT followed by a
// required one, and a single WM_PAINT recorded, it would spend the message on the optional entry.
// Here reach[1][0] (skipped) and reach[1][1] (used) both hold, and the first leads to reach[2][1],
// a whole match.
Reach Match(const std::vector<Expected>& ex, const std::vector<Recorded>& got) {
    size_t n = ex.size(), m = got.size();
    std::vector<std::vector<char>> reach(n + 1, std::vector<char>(m + 1, 0));
    reach[0][0] = 1;
    Reach best{false, 0, 0};
    // A cell only marks cells of the next row, so going row by row means each is final when it is
    // read.
    for (size_t i = 0; i <= n; ++i)
        for (size_t j = 0; j <= m; ++j) {
            if (!reach[i][j]) continue;
            // More messages accounted for wins; on a tie, more entries passed. The parting point
            // thus lies beyond optional entries that could be skipped, at the entry that really
            // stopped the match.
            if (j > best.iRecorded || (j == best.iRecorded && i > best.iExpected))
                best = {false, i, j};
            // No entry is left to take a message, and ex[n] would be out of range. Messages still
            // over leave reach[n][m] at 0.
            if (i == n) continue;
            if (ex[i].fl & kOptional) reach[i + 1][j] = 1;
            if (j < m && Matches(ex[i], got[j])) reach[i + 1][j + 1] = 1;
        }
    best.fWhole = reach[n][m] != 0;
    return best;
}

}  // namespace

void RecordMessages(BOOL fOn) {
    // Emptied on stopping as well as on starting, so the messages must be taken before
    // RecordMessages(FALSE). The names are kept on stopping, so messages already taken can still
    // be labelled.
    g_recorded.clear();
    if (fOn) g_names.clear();
    pm::SetCallWatcher(fOn ? pm::CallWatcher(Watch) : pm::CallWatcher());
}

void NameWindow(HWND hwnd, const std::string& name) { g_names[hwnd] = name; }

// The watcher stays installed, so a test can take one stretch of messages after another.
std::vector<Recorded> TakeMessages() {
    std::vector<Recorded> taken;
    taken.swap(g_recorded);
    return taken;
}

// The table is asked first; other numbers are written in hex, so WM_USER + 16 reads "WM_USER+10".
std::string MessageName(ULONG msg) {
    for (const NamedMessage& n : kNames)
        if (n.msg == msg) return n.name;
    if (msg >= WM_USER) return "WM_USER+" + Hex(msg - WM_USER);
    return "0x" + Hex(msg);
}

std::string TakeMismatch(const std::vector<Expected>& expected) {
    std::vector<Recorded> got = TakeMessages();
    Reach r = Match(expected, got);
    if (r.fWhole) return "";
    // Both count from 0 and are printed from 1, and either may be one past the end. With 3 entries
    // that match the first 3 of 4 messages, the text says entry 4, no entry is marked, and message
    // 4 is the one too many.
    size_t i = r.iExpected, j = r.iRecorded;
    std::string out = "expected (they part at entry " + std::to_string(i + 1) + "):\n";
    for (size_t k = 0; k < expected.size(); ++k)
        out += (k == i ? " > " : "   ") + std::to_string(k + 1) + " " + expected[k].window + " " +
               MessageName(expected[k].msg) + Params(expected[k]) + " (" + Kind(expected[k].fl) +
               ")\n";
    out += "recorded (they part at message " + std::to_string(j + 1) + "):\n";
    // A window that repaints without end records thousands of messages:
    // what follows the parting point is cut short.
    size_t cShown = std::min(got.size(), j + kShownAfterParting);
    // With j 3 and 5000 messages, cShown is 15: the 3 that matched, then 12 from the parting
    // message on, itself included.
    for (size_t k = 0; k < cShown; ++k)
        out += (k == j ? " > " : "   ") + std::to_string(k + 1) + " " + Label(got[k]) + " " +
               MessageName(got[k].msg) + " mp1 " + Param(got[k].mp1) + " mp2 " +
               Param(got[k].mp2) + " (" + (got[k].fPosted ? "posted" : "sent") + ")\n";
    if (cShown < got.size()) out += "   ... and " + std::to_string(got.size() - cShown) + " more\n";
    return out;
}

}  // namespace pmtest
