// Communication areas filled the way the client's requests fill them.
#ifndef TESTS_SUPPORT_AREA_H
#define TESTS_SUPPORT_AREA_H

#include "commarea/commfield.h"

#include <cstring>
#include <string>

namespace testarea {

// The verdict a test gives a request that got no reply, its outcome
// unknown: neither done nor refused.
inline constexpr char kNoReply = 'X';

// Everything defaults to empty, so a test names only the fields it needs. The strings are held as
// pointers and must stay valid until Request has copied them.
struct Fields {
    const char* surname = "";
    const char* accountNo = "";
    const char* firstName = "";
    const char* address[3] = {"", "", ""};
    int16_t balance = 0;
};

// The code decides which fields are sent: '3' fills them all, '1' leaves out the account number,
// '4' sends surname and account number, and other codes the surname alone. Fields left out stay
// zero, even when f has a value for them.
inline _COMMAREA Request(char code, const Fields& f) {
    _COMMAREA a;
    std::memset(&a, 0, sizeof a);
    a.chServerState = code;
    a.chReturnValue = '1';
    // The key size is the surname's length without its terminator, 5 for "SMITH".
    CommSetKeySize(&a, static_cast<int16_t>(std::strlen(f.surname)), CommKeySizeOrder(code));
    CommCopyZeroFilled(a.szSurname, f.surname);
    if (code == '3' || code == '4') CommCopyZeroFilled(a.szAccountNo, f.accountNo);
    if (code == '1' || code == '3') {
        CommCopyZeroFilled(a.szFirstName, f.firstName);
        CommPlaceAddress(&a, f.address[0], f.address[1], f.address[2]);
        CommSetBalance(&a, f.balance);
    }
    return a;
}

inline std::string Text(const char* pch, size_t cb) {
    char sz[64];
    CommReadText(pch, cb, sz, sizeof sz);
    return sz;
}
inline std::string Response(const _COMMAREA& a) {
    char sz[RESPONSE_TEXT_MAX + 1];
    CommReadResponse(&a, sz);
    return sz;
}
inline std::string AccountNo(const _COMMAREA& a) {
    return Text(a.szAccountNo, sizeof a.szAccountNo);
}
inline std::string Surname(const _COMMAREA& a) { return Text(a.szSurname, sizeof a.szSurname); }

}  // namespace testarea

#endif
