// The communication area byte by byte, as the requests fill it and the
// replies are read.
#include "commarea/commfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the raw memory of the area, so a comparison with an expected vector covers all
// sizeof(_COMMAREA) bytes, including fields a test never set.
std::vector<unsigned char> Bytes(const _COMMAREA& ca) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&ca);
    return std::vector<unsigned char>(p, p + sizeof ca);
}

void Append(std::vector<unsigned char>& v, const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
}
// Second overload for runs of one byte: the count comes first, then the fill value.
void Append(std::vector<unsigned char>& v, size_t n, unsigned char ch) { v.insert(v.end(), n, ch); }

TEST(CommField, CreateRequestForSmithIsExactlyTheseBytes) {
    _COMMAREA ca;
    // Zeroing first matters because this request never sets the account number or the response,
    // and both are compared below as zeros.
    std::memset(&ca, 0, sizeof ca);
    ca.chServerState = '1';
    ca.chReturnValue = '1';
    CommSetKeySize(&ca, 5, KEYSIZE_LOW_FIRST);
    CommCopyZeroFilled(ca.szSurname, "SMITH");
    CommCopyZeroFilled(ca.szFirstName, "John");
    CommPlaceAddress(&ca, "1 High St", "Town", "");
    CommSetBalance(&ca, 100);

    // State, request mark, then key size 5 with its low byte first: 05 00.
    std::vector<unsigned char> want = {0x31, 0x31, 0x05, 0x00};
    // The unset account number, bytes 4 to 8. The surname follows at 9 and the first name at 24,
    // each filled up with zeros: 5 + 10 and 4 + 6.
    Append(want, 5, 0);
    Append(want, "SMITH");
    Append(want, 10, 0);
    Append(want, "John");
    Append(want, 6, 0);
    // The address is three slots of 15, filled with blanks rather than zeros: 9 + 6, 4 + 11, and
    // 15 blanks for the empty third line.
    Append(want, "1 High St");
    Append(want, 6, ' ');
    Append(want, "Town");
    Append(want, 11, ' ');
    Append(want, 15, ' ');
    // The braces build a two-character std::string, so the leading zero byte is kept; a string
    // literal would end at it. Balance 100 is 0x0064, high byte first.
    Append(want, {0x00, 0x64});
    Append(want, 50, 0);
    // Checks the expected bytes themselves before they are compared: 4 + 5 + 15 + 10 + 45 + 2 + 50
    // = 131.
    ASSERT_EQ(want.size(), 131u);
    EXPECT_EQ(Bytes(ca), want);
}

// Among these codes only '2' puts the high byte first. The value 0x0102 has two different nonzero
// bytes, so a swap shows: '1' gives 02 01 and '2' gives 01 02. Reading must use the order the
// request was written with.
TEST(CommField, KeySizeTakesTheByteOrderOfItsRequest) {
    struct Case {
        char chCode;
        int16_t s;
        unsigned char b2, b3;
    };
    // clang-format off
    const Case cases[] = {
        {'1', 5, 0x05, 0x00}, {'2', 5, 0x00, 0x05}, {'3', 5, 0x05, 0x00},
        {'4', 5, 0x05, 0x00}, {'2', 15, 0x00, 0x0F}, {'1', 0x0102, 0x02, 0x01},
        {'2', 0x0102, 0x01, 0x02},
    };
    // clang-format on
    for (const Case& c : cases) {
        _COMMAREA ca{};
        int order = CommKeySizeOrder(c.chCode);
        CommSetKeySize(&ca, c.s, order);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&ca);
        EXPECT_EQ(p[2], c.b2) << c.chCode << " " << c.s;
        EXPECT_EQ(p[3], c.b3) << c.chCode << " " << c.s;
        EXPECT_EQ(CommQueryKeySize(&ca, order), c.s) << c.chCode;
    }
}

// Negative amounts are stored in two's complement: -99 is 65536 - 99 = 65437 = 0xFF9D, so byte 79
// is FF and byte 80 is 9D.
TEST(CommField, BalanceIsHighByteFirstAndReadsBackSigned) {
    struct Case {
        int16_t s;
        unsigned char b79, b80;
    };
    // clang-format off
    const Case cases[] = {{100, 0x00, 0x64}, {256, 0x01, 0x00}, {-1, 0xFF, 0xFF},
                          {-99, 0xFF, 0x9D}, {1000, 0x03, 0xE8}, {-32768, 0x80, 0x00},
                          {32767, 0x7F, 0xFF}, {0, 0, 0}};
    // clang-format on
    for (const Case& c : cases) {
        _COMMAREA ca{};
        CommSetBalance(&ca, c.s);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&ca);
        EXPECT_EQ(p[79], c.b79) << c.s;
        EXPECT_EQ(p[80], c.b80) << c.s;
        EXPECT_EQ(CommQueryBalance(&ca), c.s);
        // Comparing the whole area shows that setting the balance changes bytes 79 and 80 and
        // leaves the others zero.
        EXPECT_EQ(Bytes(ca), [&] {
            std::vector<unsigned char> v(131, 0);
            v[79] = c.b79;
            v[80] = c.b80;
            return v;
        }());
    }
}

TEST(CommField, FullWidthTextsLeaveNoTerminatorAndNeverSpillOver) {
    _COMMAREA ca;
    // 0x5A is a marker that no copy below writes, so a byte still holding it was not touched.
    std::memset(&ca, 0x5A, sizeof ca);
    CommCopyZeroFilled(ca.szAccountNo, "12345");
    CommCopyZeroFilled(ca.szSurname, "ABCDEFGHIJKLMNOPQRST");  // longer than 15: cut
    CommCopyZeroFilled(ca.szFirstName, "");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&ca);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 4), 5), "12345");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 9), 15), "ABCDEFGHIJKLMNO");
    // An empty text still clears its field. Byte 24 is also where a terminator after the
    // 15-character surname would have landed.
    EXPECT_EQ(p[24], 0) << "byte 24 belongs to the first name";
    EXPECT_EQ(p[34], 0x5A) << "the first name's copy stays inside its field";
    EXPECT_EQ(p[3], 0x5A);

    CommCopyZeroFilled(ca.szFirstName, "John");
    EXPECT_EQ(p[24], 'J') << "a 15-character surname is followed straight by the first name";
}

// The slots start at bytes 34, 49 and 64, and the balance follows at 79. A null line is treated
// like an empty one and becomes blanks.
TEST(CommField, AddressLinesSitInTheirSlotsAmongBlanks) {
    _COMMAREA ca{};
    CommPlaceAddress(&ca, "1 High St", "Town", nullptr);
    const char* p = reinterpret_cast<const char*>(&ca);
    EXPECT_EQ(std::string(p + 34, 9), "1 High St");
    EXPECT_EQ(std::string(p + 43, 6), std::string(6, ' '));
    EXPECT_EQ(std::string(p + 49, 4), "Town");
    // 11 blanks finish the "Town" slot and 15 make up the third one.
    EXPECT_EQ(std::string(p + 53, 26), std::string(26, ' '));
    EXPECT_EQ(p[79], 0);

    // A second call replaces the slots completely: 18 characters are cut to 15, and the empty line
    // wipes out the earlier "Town".
    CommPlaceAddress(&ca, "123456789012345678", "", "Z");
    EXPECT_EQ(std::string(p + 34, 15), "123456789012345");
    EXPECT_EQ(std::string(p + 49, 15), std::string(15, ' '));
    EXPECT_EQ(p[64], 'Z');
}

TEST(CommField, ReadersStopAtWidthOrZero) {
    _COMMAREA ca{};
    std::memcpy(ca.szSurname, "ABCDEFGHIJKLMNO", 15);
    // The length is given because the text has a zero inside it; the reader must stop there and
    // not return "hn".
    std::memcpy(ca.szFirstName, "Jo\0hn", 5);
    CommPlaceAddress(&ca, "1 High St", "Town", "");
    char sz[64];
    EXPECT_EQ(CommReadText(ca.szSurname, sz, sizeof sz), 15u);
    EXPECT_STREQ(sz, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(CommReadText(ca.szFirstName, sz, sizeof sz), 2u);
    EXPECT_STREQ(sz, "Jo");
    EXPECT_EQ(CommReadText(ca.szSurname, sz, 4), 3u) << "the output buffer bounds the copy too";
    EXPECT_STREQ(sz, "ABC");
    // Address lines come back at their full 15 characters, trailing blanks included.
    CommReadAddressLine(&ca, 0, sz, sizeof sz);
    EXPECT_STREQ(sz, "1 High St      ");
    CommReadAddressLine(&ca, 1, sz, sizeof sz);
    EXPECT_STREQ(sz, "Town           ");
    // Lines are numbered 0 to 2. Index 3 returns 0 and still empties the buffer, which held "Town"
    // until now.
    EXPECT_EQ(CommReadAddressLine(&ca, 3, sz, sizeof sz), 0u);
    EXPECT_STREQ(sz, "");
}

TEST(CommField, ResponseIsUsedForAtMost49Characters) {
    _COMMAREA ca{};
    // All 50 bytes are filled with no zero, so only the reader's own limit of 49 ends the text.
    std::memset(ca.szResponse, 'R', sizeof ca.szResponse);
    char sz[RESPONSE_TEXT_MAX + 1];
    EXPECT_EQ(CommReadResponse(&ca, sz), 49u);
    EXPECT_EQ(std::string(sz), std::string(49, 'R'));

    CommSetResponse(&ca, std::string(60, 'X').c_str());
    EXPECT_EQ(ca.szResponse[48], 'X');
    EXPECT_EQ(ca.szResponse[49], 0) << "a server's response always leaves the 50th byte zero";
    // The shorter text must leave none of the earlier X characters behind it when read back.
    CommSetResponse(&ca, "No customer record with that surname");
    CommReadResponse(&ca, sz);
    EXPECT_STREQ(sz, "No customer record with that surname");
}

// '1' is also the mark a request carries in this byte, so an area that comes back unchanged counts
// as not done.
TEST(CommField, OnlyReturnValueOneMeansNotDone) {
    struct Case {
        char ch;
        int done;
    };
    for (Case c : {Case{'1', 0}, Case{'0', 1}, Case{' ', 1}, Case{'\0', 1}, Case{'2', 1}}) {
        _COMMAREA ca{};
        ca.chReturnValue = c.ch;
        EXPECT_EQ(CommReplyDone(&ca), c.done) << int(c.ch);
    }
}

}  // namespace
