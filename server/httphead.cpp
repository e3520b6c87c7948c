#include "server/httphead.h"

#include <cstring>

namespace velmsrv {
namespace {

// The characters of a method or a header's name.
bool IsTokenChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsTokenChar(c)) return false;
    return true;
}

// Line ends are CR LF and nothing else: a lone CR or LF, and a control byte
// other than a tab, make the head malformed, so that binary garbage (a TLS
// hello, say) is answered at once instead of after the time-out.
bool HasStrayByte(std::string_view head) {
    for (size_t i = 0; i < head.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(head[i]);
        if (c == '\r') {
            if (i + 1 < head.size() && head[i + 1] != '\n') return true;
        } else if (c == '\n') {
            if (i == 0 || head[i - 1] != '\r') return true;
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return true;
        }
    }
    return false;
}

struct RequestLine {
    std::string_view method, target, version;
};

// 0 when the line is METHOD SP TARGET SP HTTP/1.x; else the status.
int SplitRequestLine(std::string_view line, RequestLine& out) {
    size_t first = line.find(' ');
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return 400;
    out.method = line.substr(0, first);
    out.target = line.substr(first + 1, second - first - 1);
    out.version = line.substr(second + 1);
    if (!IsToken(out.method) || out.target.empty() || out.target.front() != '/') return 400;
    for (char c : out.target)
        if (c <= 0x20 || c >= 0x7f) return 400;
    if (out.version == "HTTP/1.0" || out.version == "HTTP/1.1") return 0;
    const std::string_view v = out.version;
    if (v.size() == 8 && v.starts_with("HTTP/") && v[6] == '.' && v[5] >= '0' && v[5] <= '9' &&
        v[7] >= '0' && v[7] <= '9')
        return 505;
    return 400;
}

// 0 when every header line is NAME: VALUE (HTTP/1.1 with one Host); else
// the status.
int CheckHeaders(std::string_view headers, bool needsHost) {
    int hosts = 0;
    while (!headers.empty()) {
        size_t end = headers.find("\r\n");
        std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        size_t colon = line.find(':');
        // A line folded onto the one before, or a space before the colon, is
        // read differently by different servers: refused, not guessed.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return 400;
        std::string_view name = line.substr(0, colon);
        if (name.size() == 4 && (name[0] | 0x20) == 'h' && (name[1] | 0x20) == 'o' &&
            (name[2] | 0x20) == 's' && (name[3] | 0x20) == 't')
            ++hosts;
    }
    return (needsHost ? hosts != 1 : hosts > 1) ? 400 : 0;
}

}  // namespace

HeadVerdict JudgeHead(std::string_view received, std::string_view path, size_t maxHead) {
    size_t lineEnd = received.find("\r\n");
    size_t headEnd = received.find("\r\n\r\n");
    std::string_view head = received.substr(0, headEnd == std::string_view::npos
                                                   ? std::min(received.size(), maxHead + 4)
                                                   : headEnd + 2);
    if (HasStrayByte(head)) return {400};
    if (lineEnd == std::string_view::npos) return {received.size() > maxHead ? 414 : 0};
    RequestLine line;
    if (int status = SplitRequestLine(received.substr(0, lineEnd), line)) return {status};
    if (headEnd == std::string_view::npos || headEnd + 4 > maxHead)
        return {received.size() > maxHead ? 431 : 0};
    std::string_view headers = headEnd == lineEnd
                                   ? std::string_view()
                                   : received.substr(lineEnd + 2, headEnd - lineEnd - 2);
    if (int status = CheckHeaders(headers, line.version == "HTTP/1.1")) return {status};
    if (line.target.substr(0, line.target.find('?')) != path) return {404};
    if (line.method == "GET") return {200};
    if (line.method == "HEAD") return {200, true};
    return {405};
}

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 505: return "HTTP Version Not Supported";
    }
    return "Internal Server Error";
}

}  // namespace velmsrv
