/*
 * commfield.h — bounded helpers for the fields of a communication area,
 * shared by the client's requests and reply handlers and by the server
 * programs. No helper writes outside the field it is given; the array forms
 * take the width from the field itself.
 */
#ifndef COMMAREA_COMMFIELD_H
#define COMMAREA_COMMFIELD_H

#include "commarea/commarea.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#define KEYSIZE_LOW_FIRST  0 /* create, update, delete and auto-update requests */
#define KEYSIZE_HIGH_FIRST 1 /* read requests */
#define RESPONSE_TEXT_MAX  (RESPONSE_WIDTH - 1) /* readers use at most this much of szResponse */

/* ------------------------------------------------------------ numbers */

/* sBalance travels high-order byte first in requests and replies alike. */
inline void CommSetBalance(_COMMAREA* pCommArea, int16_t sBalance) {
    unsigned char* pb = reinterpret_cast<unsigned char*>(&pCommArea->sBalance);
    uint16_t us = static_cast<uint16_t>(sBalance);
    pb[0] = static_cast<unsigned char>(us >> 8);
    pb[1] = static_cast<unsigned char>(us & 0xFF);
}

inline int16_t CommQueryBalance(const _COMMAREA* pCommArea) {
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&pCommArea->sBalance);
    return static_cast<int16_t>(static_cast<uint16_t>(pb[0] << 8 | pb[1]));
}

/* sKeySize: high-order byte first in a read request (KEYSIZE_HIGH_FIRST),
 * low-order byte first in every other request (KEYSIZE_LOW_FIRST). */
inline void CommSetKeySize(_COMMAREA* pCommArea, int16_t sKeySize, int fHighFirst) {
    unsigned char* pb = reinterpret_cast<unsigned char*>(&pCommArea->sKeySize);
    uint16_t us = static_cast<uint16_t>(sKeySize);
    unsigned char chHigh = static_cast<unsigned char>(us >> 8);
    unsigned char chLow = static_cast<unsigned char>(us & 0xFF);
    pb[0] = fHighFirst ? chHigh : chLow;
    pb[1] = fHighFirst ? chLow : chHigh;
}

inline int16_t CommQueryKeySize(const _COMMAREA* pCommArea, int fHighFirst) {
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(&pCommArea->sKeySize);
    uint16_t us = fHighFirst ? (pb[0] << 8 | pb[1]) : (pb[1] << 8 | pb[0]);
    return static_cast<int16_t>(us);
}

/* The byte order of sKeySize for a request code (a read: high first). */
inline int CommKeySizeOrder(char chServerState) {
    return chServerState == COMM_REQ_READ ? KEYSIZE_HIGH_FIRST : KEYSIZE_LOW_FIRST;
}

/* -------------------------------------------------------------- texts */

/* Zero-filled field: the text from the first byte on, then zero bytes to the
 * end. A text as long as the field (or longer: it is cut) leaves no
 * terminating zero. A null text leaves the field all zeros. */
inline void CommCopyZeroFilled(char* pchField, size_t cbField, const char* pszText) {
    std::memset(pchField, 0, cbField);
    if (!pszText) return;
    for (size_t i = 0; i < cbField && pszText[i]; ++i) pchField[i] = pszText[i];
}

/* Blank-filled field: all bytes set to blanks, then the text placed at the
 * start without a terminating zero (cut at the field's width). */
inline void CommPlaceBlankFilled(char* pchField, size_t cbField, const char* pszText) {
    std::memset(pchField, ' ', cbField);
    if (!pszText) return;
    for (size_t i = 0; i < cbField && pszText[i]; ++i) pchField[i] = pszText[i];
}

/* Reads a text field: at most cbField characters, stopping at a zero byte,
 * into pszOut (cbOut bytes, always terminated when cbOut > 0). Returns the
 * number of characters copied. */
inline size_t CommReadText(const char* pchField, size_t cbField, char* pszOut, size_t cbOut) {
    if (cbOut == 0) return 0;
    size_t cch = 0;
    while (cch < cbField && cch + 1 < cbOut && pchField[cch]) {
        pszOut[cch] = pchField[cch];
        ++cch;
    }
    pszOut[cch] = '\0';
    return cch;
}

/* The array forms: the field's own width bounds the copy. */
template <size_t N> inline void CommCopyZeroFilled(char (&achField)[N], const char* pszText) {
    CommCopyZeroFilled(achField, N, pszText);
}

template <size_t N> inline void CommPlaceBlankFilled(char (&achField)[N], const char* pszText) {
    CommPlaceBlankFilled(achField, N, pszText);
}

template <size_t N>
inline size_t CommReadText(const char (&achField)[N], char* pszOut, size_t cbOut) {
    return CommReadText(achField, N, pszOut, cbOut);
}

/* ------------------------------------------------------------ address */

/* Sets all ADDRESS_WIDTH address bytes to blanks, then places each of the
 * ADDRESS_LINES lines (null: an empty line) at the start of its
 * ADDRESS_LINE_WIDTH-byte slot. */
inline void CommPlaceAddress(_COMMAREA* pCommArea, const char* pszLine1, const char* pszLine2,
                             const char* pszLine3) {
    const char* apsz[ADDRESS_LINES] = {pszLine1, pszLine2, pszLine3};
    for (int i = 0; i < ADDRESS_LINES; ++i)
        CommPlaceBlankFilled(pCommArea->szAddress + i * ADDRESS_LINE_WIDTH, ADDRESS_LINE_WIDTH,
                             apsz[i]);
}

/* Reads address line iLine (0 to ADDRESS_LINES - 1): at most
 * ADDRESS_LINE_WIDTH characters, stopping at a zero byte. Trailing blanks are
 * kept; the caller drops them. */
inline size_t CommReadAddressLine(const _COMMAREA* pCommArea, int iLine, char* pszOut,
                                  size_t cbOut) {
    if (iLine < 0 || iLine >= ADDRESS_LINES) {
        if (cbOut) pszOut[0] = '\0';
        return 0;
    }
    return CommReadText(pCommArea->szAddress + iLine * ADDRESS_LINE_WIDTH, ADDRESS_LINE_WIDTH,
                        pszOut, cbOut);
}

/* ----------------------------------------------------------- response */

/* The response text of a reply: at most RESPONSE_TEXT_MAX characters,
 * stopping at a zero byte, into a buffer of RESPONSE_TEXT_MAX + 1 bytes. The
 * reply itself is not changed. */
inline size_t CommReadResponse(const _COMMAREA* pCommArea, char szOut[RESPONSE_TEXT_MAX + 1]) {
    return CommReadText(pCommArea->szResponse, RESPONSE_TEXT_MAX, szOut, RESPONSE_TEXT_MAX + 1);
}

/* A server program's response: zero-filled, at most RESPONSE_TEXT_MAX
 * characters, so the field's last byte always stays zero. */
inline void CommSetResponse(_COMMAREA* pCommArea, const char* pszText) {
    CommCopyZeroFilled(pCommArea->szResponse, RESPONSE_TEXT_MAX, pszText);
    pCommArea->szResponse[RESPONSE_TEXT_MAX] = '\0';
}

/* A reply's verdict: only COMM_VERDICT_REFUSED means the operation was not
 * performed. */
inline int CommReplyDone(const _COMMAREA* pCommArea) {
    return pCommArea->chReturnValue != COMM_VERDICT_REFUSED;
}

#endif /* COMMAREA_COMMFIELD_H */
