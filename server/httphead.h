// What velmsrv's HTTP endpoint answers to the head of a request, judged
// from the bytes received so far: a head that is malformed, too long, of
// another version, method or path is answered as such, without waiting for
// more bytes than it takes to know.
#ifndef SERVER_HTTPHEAD_H
#define SERVER_HTTPHEAD_H

#include <cstddef>
#include <string_view>

namespace velmsrv {

struct HeadVerdict {
    int status = 0;         // 0: more bytes are needed; else the status to answer
    bool bodyless = false;  // a HEAD request: the answer's head only
};

// received: the bytes of a connection so far; path: the one path served
// (a query after it is allowed); maxHead: the longest head taken, its
// request line included.
HeadVerdict JudgeHead(std::string_view received, std::string_view path, size_t maxHead);

// The reason phrase of a status JudgeHead or the server gives.
const char* ReasonPhrase(int status);

}  // namespace velmsrv

#endif
