/*
 * requests_test.cpp — the bytes each record request sends, its call block,
 * the program chosen by ServerType, a request the library refuses, the
 * refusal of a create or update whose balance would leave 16 bits, and the
 * trace.
 */
#include "tests/records/recordtest.h"

#include "remote/requests.h"
#include "remote/server.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace recordtest;

namespace {

// Checks what the four record requests hand to the library: the bytes of the communication area,
// the call block around it and the program name picked from the dialog's server type. The helpers
// at the top build the expected 131 bytes from readable pieces, and tables of cases feed them to
// parameterised tests that fill the dialog, make a request and inspect what the scripted library
// recorded. Later tests go through the menu command instead, to cover the range check on the
// balance and the order of the trace points. Environment settings, the current directory and the
// trace switch are shared by the process, so the fixtures that change them put them back.
std::string Z(const std::string& s, size_t n) { return s + Fill(n - s.size()); }

// Pads with blanks where Z pads with zero bytes. Neither accepts a text longer than n: the
// subtraction is unsigned and would wrap to a huge count, which std::string refuses with an
// exception.
std::string B(const std::string& s, size_t n) { return s + Fill(n - s.size(), ' '); }

/* A communication area as the server program receives it. */
std::string Area(char chCode, const std::string& keySize, const std::string& accountNo,
                 const std::string& surname, const std::string& firstName,
                 const std::string& address, const std::string& balance) {
    // The pieces add up to 1 + 1 + 2 + 5 + 15 + 10 + 45 + 2 + 50 = 131 bytes, which puts the
    // balance at offset 79. The key size, address and balance are not padded here, so callers must
    // pass exactly 2, 45 and 2 bytes. The key size is given as raw bytes because its order
    // differs: the read case expects 00 05 for a surname of five letters, the other requests 05
    // 00.
    return std::string(1, chCode) + "1" + keySize + Z(accountNo, 5) + Z(surname, 15) +
           Z(firstName, 10) + address + balance + Fill(50);
}

// An address that is sent has its lines padded with blanks, so an empty line is 15 blanks. That
// differs from a request without an address, whose 45 bytes are zero.
std::string Address(const std::string& l1, const std::string& l2, const std::string& l3) {
    return B(l1, 15) + B(l2, 15) + B(l3, 15);
}

// These constants and kSmith must stay above kBytesCases, which copies them while it is being
// built; objects in one source file are initialised in the order they are defined.
const std::string kNoAddress = Fill(45);
const std::string kNoBalance = Fill(2);

// The shape shared by the four request functions: they take the dialog and return 1 when the
// request was sent, 0 when the library refused it.
typedef USHORT (*PFNREQUEST)(HWND);

struct BytesCase {
    const char* name;
    PFNREQUEST pfnRequest;
    FieldTexts fields;
    // Pieces that contain a zero byte are built with an explicit length, because a plain literal
    // would end at that byte.
    std::string expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

const FieldTexts kSmith = {{ID_SURNAME, "Smith"},
                           {ID_FIRST_NAME, "John"},
                           {ID_ADDRESS1, "1 High St"},
                           {ID_ADDRESS2, "Town"},
                           {ID_BALANCE, "100"}};

// Works on its own copy, so kSmith is left as it was. Additions go at the end, and SetFields
// applies entries in order, so a repeated id overrides the earlier one: kSmith with a balance of
// 120 sets 100 first and then 120.
FieldTexts With(FieldTexts fields, const FieldTexts& extra) {
    fields.insert(fields.end(), extra.begin(), extra.end());
    return fields;
}

// clang-format off
const BytesCase kBytesCases[] = {
    {"CreateSmith", CreateCustRecord, kSmith,
     Area('1', std::string("\x05\x00", 2), "", "SMITH", "John",
          Address("1 High St", "Town", ""), std::string("\x00\x64", 2))},
    {"CreateSendsNoShownAccountNumber", CreateCustRecord,
     With(kSmith, {{ID_ACCOUNT_NO, "00042"}}),
     Area('1', std::string("\x05\x00", 2), "", "SMITH", "John",
          Address("1 High St", "Town", ""), std::string("\x00\x64", 2))},
    {"CreateLineOneOnlyAndFullWidthFields", CreateCustRecord,
     {{ID_SURNAME, "abcdefghijklmno"}, {ID_FIRST_NAME, "Jo"}, {ID_ADDRESS1, "123456789012345"},
      {ID_BALANCE, "1000"}},
     Area('1', std::string("\x0f\x00", 2), "", "ABCDEFGHIJKLMNO", "Jo",
          Address("123456789012345", "", ""), std::string("\x03\xe8", 2))},
    {"CreateLineThreeBelowLineTwo", CreateCustRecord,
     With(kSmith, {{ID_ADDRESS3, "Hants"}}),
     Area('1', std::string("\x05\x00", 2), "", "SMITH", "John",
          Address("1 High St", "Town", "Hants"), std::string("\x00\x64", 2))},
    {"CreateUpperCasesOnlyLetters", CreateCustRecord,
     With(kSmith, {{ID_SURNAME, "o'neil-2b"}}),
     Area('1', std::string("\x09\x00", 2), "", "O'NEIL-2B", "John",
          Address("1 High St", "Town", ""), std::string("\x00\x64", 2))},
    {"ReadCarriesOnlyTheSurname", ReadCustRecord,
     With(kSmith, {{ID_SURNAME, "smith"}, {ID_ACCOUNT_NO, "00042"}, {ID_CREDIT, "5"}}),
     Area('2', std::string("\x00\x05", 2), "", "SMITH", "", kNoAddress, kNoBalance)},
    {"UpdateAppliesCreditAndDebit", UpdateCustRecord,
     With(kSmith, {{ID_ACCOUNT_NO, "00007"}, {ID_BALANCE, "120"}, {ID_CREDIT, "30"},
                   {ID_DEBIT, "50"}}),
     Area('3', std::string("\x05\x00", 2), "00007", "SMITH", "John",
          Address("1 High St", "Town", ""), std::string("\x00\x64", 2))},
    {"UpdateWithoutAmountsKeepsTheBalance", UpdateCustRecord,
     With(kSmith, {{ID_ACCOUNT_NO, "00007"}, {ID_BALANCE, "120"}}),
     Area('3', std::string("\x05\x00", 2), "00007", "SMITH", "John",
          Address("1 High St", "Town", ""), std::string("\x00\x78", 2))},
    {"UpdateBelowZero", UpdateCustRecord,
     With(kSmith, {{ID_ACCOUNT_NO, "00007"}, {ID_BALANCE, "0"}, {ID_DEBIT, "99"}}),
     Area('3', std::string("\x05\x00", 2), "00007", "SMITH", "John",
          Address("1 High St", "Town", ""), std::string("\xff\x9d", 2))},
    {"UpdateAboveTheTypingLimit", UpdateCustRecord,
     With(kSmith, {{ID_ACCOUNT_NO, "00007"}, {ID_BALANCE, "9999"}, {ID_CREDIT, "99"}}),
     Area('3', std::string("\x05\x00", 2), "00007", "SMITH", "John",
          Address("1 High St", "Town", ""), std::string("\x27\x72", 2))},
    {"DeleteCarriesAccountAndSurname", DeleteCustRecord,
     With(kSmith, {{ID_ACCOUNT_NO, "12345"}}),
     Area('4', std::string("\x05\x00", 2), "12345", "SMITH", "", kNoAddress, kNoBalance)},
};
// clang-format on

class RequestBytes : public RecordDialogTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(RequestBytes, AreTheCommunicationAreaTheServerReceives) {
    SetFields(GetParam().fields);
    FieldTexts before = AllFields();

    // Calls the request function directly, not through the menu command, so the case depends on
    // the function alone. "UpdateAppliesCreditAndDebit", for example, must send 120 + 30 - 50 =
    // 100, which is 00 64.
    EXPECT_EQ(GetParam().pfnRequest(hwnd), 1);

    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(qorscript::Bytes(requests[0]), GetParam().expected);
    // Building the request must not write back to the dialog: the surname goes out as SMITH but
    // stays Smith on display, and an update leaves the credit and debit in place until its reply
    // comes.
    EXPECT_EQ(AllFields(), before);
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestBytes, ::testing::ValuesIn(kBytesCases), CaseName());

/* -------------------------------------------------------------- call block */

struct KindCase {
    const char* name;
    PFNREQUEST pfnRequest;
    USHORT usNotify;
    const char* pszFailure;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

const KindCase kKinds[] = {
    {"Create", CreateCustRecord, UM_NOTIFY_CREATE, "ZOVA call failure in CreateCustRecord"},
    {"Read", ReadCustRecord, UM_NOTIFY_READ, "ZOVA call failure in ReadCustRecord"},
    {"Update", UpdateCustRecord, UM_NOTIFY_UPDATE, "ZOVA call failure in UpdateCustRecord"},
    {"Delete", DeleteCustRecord, UM_NOTIFY_DELETE, "ZOVA call failure in DeleteCustRecord"},
};

class RequestBlock : public RecordDialogTest, public ::testing::WithParamInterface<KindCase> {
protected:
    // The environment belongs to the process, so credentials left behind would turn up in the
    // requests of later tests.
    void TearDown() override {
        unsetenv("PELMIC_USERID");
        unsetenv("PELMIC_PASSWORD");
        RecordDialogTest::TearDown();
    }
};

TEST_P(RequestBlock, NamesProgramCredentialsAreaWindowAndMessageAndNothingElse) {
    setenv("PELMIC_USERID", "oper1", 1);
    setenv("PELMIC_PASSWORD", "pw", 1);
    SetFields(With(kSmith, {{ID_ACCOUNT_NO, "00007"}}));

    GetParam().pfnRequest(hwnd);

    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A copy, so that members can be cleared below without touching the library's record of the
    // call.
    ZOVAPARMS parms = requests[0].parms;
    EXPECT_EQ(parms.zova_call_type, 518);
    EXPECT_EQ(std::string(parms.zova_program_name, 8), "ZURURAVI");
    // The user id and password are filled up to 8 bytes with blanks and have no terminator, so
    // they are compared by length.
    EXPECT_EQ(std::string(parms.zova_userid, 8), "oper1   ");
    EXPECT_EQ(std::string(parms.zova_password, 8), "pw      ");
    EXPECT_NE((PVOID)parms.zova_commarea, nullptr); /* copied: the block is packed */
    EXPECT_EQ(parms.zova_commarea_length, 131);
    EXPECT_EQ(HWND(parms.zova_async_notify.window_handle), hwnd);
    // The cast brings the unsigned message number to the signed 16-bit type it is compared as.
    EXPECT_EQ(parms.zova_message_id, (int16_t)GetParam().usNotify);

    /* Everything else is zero bytes. */
    ZOVAPARMS rest = parms;
    // Clears the members checked above, so that whatever is left must be zero. A member that a
    // request starts to fill needs its own check and its own line here, or the comparison below
    // fails.
    rest.zova_call_type = 0;
    memset(rest.zova_program_name, 0, 8);
    memset(rest.zova_userid, 0, 8);
    memset(rest.zova_password, 0, 8);
    rest.zova_commarea = nullptr;
    rest.zova_commarea_length = 0;
    rest.zova_async_notify.window_handle = 0;
    rest.zova_message_id = 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rest), sizeof rest), Fill(sizeof rest));
}

TEST_P(RequestBlock, RefusedByTheLibraryShowsItsFailureAndReturnsZero) {
    SetFields(With(kSmith, {{ID_ACCOUNT_NO, "00007"}}));
    FieldTexts before = AllFields();
    auto state = RecordCommandsEnabled();
    // 518 is the call type of a request, as opposed to the collection of a reply, so the refusal
    // hits the first call.
    qorscript::FailNext(QOR_ERR_TRANSPORT, 518);

    EXPECT_EQ(GetParam().pfnRequest(hwnd), 0);
    pmtest::WaitIdle();

    ExpectOneBox(pmtest::TakeBoxes(), GetParam().pszFailure, "Customer record error", 0x4047, hwnd);
    EXPECT_EQ(AllFields(), before);
    EXPECT_EQ(RecordCommandsEnabled(), state);
    // The refused request itself is counted, so a second entry would mean that something went on
    // to collect a reply.
    EXPECT_EQ(qorscript::Calls().size(), 1u); /* no collection follows */
}

TEST_P(RequestBlock, ARefusedSettingIsSentAsBlanks) {
    setenv("PELMIC_USERID", "oper1", 1);
    // Thirteen characters do not fit the 8-byte field. The setting is dropped as a whole and sent
    // as blanks, not cut to "much-too", and the user id beside it is still sent.
    setenv("PELMIC_PASSWORD", "much-too-long", 1);
    SetFields(With(kSmith, {{ID_ACCOUNT_NO, "00007"}}));

    GetParam().pfnRequest(hwnd);

    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::string(requests[0].parms.zova_userid, 8), "oper1   ");
    EXPECT_EQ(std::string(requests[0].parms.zova_password, 8), Fill(8, ' '));
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestBlock, ::testing::ValuesIn(kKinds), CaseName());

/* ------------------------------------------------------------ program names */

struct ProgramCase {
    ULONG ulServerType;   /* the window word as stored */
    std::string expected; /* the 8 bytes of zova_program_name */
};

// Type 0 fills all 8 bytes and leaves no room for a terminator, while the shorter names are
// followed by zeros. From 12 up there is no name, and the field stays zero.
const ProgramCase kPrograms[] = {
    {0, "ZURURAVI"},        {1, Z("VELMAIX", 8)},
    {2, Z("VELM400", 8)},   {3, Z("VELMESA", 8)},
    {4, Z("VELMHPU", 8)},   {5, Z("VELMNT", 8)},
    {6, Z("VUDODER", 8)},   {7, Z("VELM6DB", 8)},
    {8, Z("VELM4DB", 8)},   {9, Z("VELMEDB", 8)},
    {10, Z("VELMHDB", 8)},  {11, Z("VELMNDB", 8)},
    {12, Fill(8)},          {100, Fill(8)},
    {0xFFFFFFFFu, Fill(8)}, {0x00010006u, Z("VUDODER", 8)}, /* only the low 16 bits count */
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << "ServerType " << c.ulServerType; }

class ProgramName : public RecordDialogTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramName, FollowsTheDialogsServerType) {
    // Stores the type straight in the window word, without the server selection dialog, so that
    // values the dialog might not offer can be tried as well. It has to be there before the
    // request is made.
    WinSetWindowULong(hwnd, QWL_USER, GetParam().ulServerType);
    SetFields({{ID_SURNAME, "Smith"}});

    ReadCustRecord(hwnd);

    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::string(requests[0].parms.zova_program_name, 8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ServerTypes, ProgramName, ::testing::ValuesIn(kPrograms));

// Needs no window, so it does not use the dialog fixture. The filler shows exactly how far the
// function writes: VELMNT takes 6 bytes and one zero and leaves the eighth byte alone, ZURURAVI
// takes 8 bytes with no zero, and an unknown type writes nothing. A caller must therefore clear
// the field beforehand.
TEST(SetProgramName, WritesNoMoreThanTheNameAndOneZero) {
    struct {
        SHORT ServerType;
        std::string expected;
    } cases[] = {{0, "ZURURAVI##"},
                 {5, std::string("VELMNT\0#", 8) + "##"},
                 {6, std::string("VUDODER\0", 8) + "##"},
                 {12, "##########"},
                 {-1, "##########"}};
    for (const auto& c : cases) {
        char ach[10];
        memset(ach, '#', sizeof ach);
        SetProgramName(c.ServerType, ach);
        EXPECT_EQ(std::string(ach, sizeof ach), c.expected) << c.ServerType;
    }
}

TEST_F(RecordDialogTest, ANewDialogsFirstRequestGoesToZURURAVI) {
    HWND hwndNew = OpenDialog();
    SetFields({{ID_SURNAME, "Smith"}}, hwndNew);

    Command(IDM_READ, hwndNew);

    auto requests = qorscript::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::string(requests[0].parms.zova_program_name, 8), "ZURURAVI");
    // The reply has to be announced to the new dialog and not to the one the fixture opened.
    EXPECT_EQ(HWND(requests[0].parms.zova_async_notify.window_handle), hwndNew);
}

/* ---------------------------------------------------- balance out of range */

struct RangeCase {
    SHORT sShown; /* balance shown from a reply */
    const char* pszCredit;
    const char* pszDebit;
    bool fRefused;
    // Given as a plain literal in the cases below, which works as long as neither byte is zero; a
    // balance such as 100 would need an explicit length.
    std::string sent; /* balance bytes when sent */
    USHORT idCommand = IDM_UPDATE;
    char chOverFirstDigit = 0; /* typed over the shown balance's first digit, or 0 */
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << (c.idCommand == IDM_CREATE ? "create" : "update") << " balance " << c.sShown;
    if (c.chOverFirstDigit) *os << " first digit typed over with " << c.chOverFirstDigit;
    *os << " credit '" << c.pszCredit << "' debit '" << c.pszDebit << "'";
}

class UpdateRange : public RecordDialogTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(UpdateRange, RefusesABalanceOutside16BitsAndSendsAnyOther) {
    const RangeCase& c = GetParam();
    // The starting balance comes from a reply because several cases need one close to the 16-bit
    // limit.
    ShowRecord(MakeReply("00007", "SMITH", "John", "1 High St", c.sShown));
    SetFields({{ID_CREDIT, c.pszCredit}, {ID_DEBIT, c.pszDebit}});
    if (c.chOverFirstDigit) {
        pmtest::Click(Field(ID_BALANCE));
        // Home and Shift+Right select the first digit, so the typed character replaces it and the
        // length stays the same: 32767 becomes 92767, and 12345 becomes 32345.
        pmtest::Key(Field(ID_BALANCE), VK_HOME);
        pmtest::Key(Field(ID_BALANCE), VK_RIGHT, KC_SHIFT);
        pmtest::Type(Field(ID_BALANCE), std::string(1, c.chOverFirstDigit));
        pmtest::WaitIdle();
    }
    FieldTexts before = AllFields();
    // Taken after ShowRecord, whose request and collection are already in the list, so the checks
    // below count from here.
    size_t cCalls = qorscript::Calls().size();

    Command(c.idCommand);

    auto boxes = pmtest::TakeBoxes();
    auto calls = qorscript::Calls();
    if (!c.fRefused) {
        EXPECT_TRUE(boxes.empty());
        // Exactly one more call is expected, since no reply is delivered and so nothing is
        // collected.
        ASSERT_EQ(calls.size(), cCalls + 1);
        // Offset 79 follows the code, the second byte, the key size, the account number, both
        // names and the address: 1 + 1 + 2 + 5 + 15 + 10 + 45.
        EXPECT_EQ(qorscript::Bytes(calls.back()).substr(79, 2), c.sent);
        return;
    }
    ExpectOneBox(boxes, "The new balance is outside the range -32768 to 32767",
                 "Customer Record error", 0x4047, hwnd);
    // The operator is taken to the balance, even where it was the credit that pushed the result
    // out of range.
    EXPECT_EQ(pmtest::Focus(), Field(ID_BALANCE));
    EXPECT_EQ(calls.size(), cCalls);
    EXPECT_EQ(AllFields(), before);
}

// The limit applies to the final result and not to a step on the way: 32767 + 1 is refused, but
// 32767 + 1 - 1 is sent as 7F FF. 32700 + 67 lands exactly on the limit and passes, while 32700 +
// 99 = 32799 does not. A create is held to the same range with the balance as it stands in the
// field.
INSTANTIATE_TEST_SUITE_P(
    Balances, UpdateRange,
    ::testing::Values(RangeCase{32767, "1", "", true, ""}, RangeCase{32700, "99", "0", true, ""},
                      RangeCase{32700, "67", "", false, "\x7f\xff"},
                      RangeCase{32767, "1", "1", false, "\x7f\xff"},
                      RangeCase{32767, "", "99", false, "\x7f\x9c"},
                      RangeCase{32767, "", "", true, "", IDM_UPDATE, '9'},
                      RangeCase{32767, "", "", true, "", IDM_CREATE, '9'},
                      RangeCase{32767, "", "", false, "\x7f\xff", IDM_CREATE},
                      RangeCase{12345, "", "", false, "\x7e\x59", IDM_CREATE, '3'}));

/* ------------------------------------------------------------------ trace */

class RequestTrace : public RecordDialogTest {
protected:
    // Moves into an empty directory, because the trace file is looked for there, and switches
    // tracing on last, so that opening the dialog leaves nothing in the trace.
    void SetUp() override {
        RecordDialogTest::SetUp();
        dir = testenv::MakeTempDir("pelmic-trace");
        ASSERT_TRUE(getcwd(szOldDir, sizeof szOldDir));
        ASSERT_EQ(chdir(dir.c_str()), 0);
        fTraceEnabled = 1;
    }
    // Switches tracing off before going back to the old directory, so that closing the dialog does
    // not write a trace there.
    void TearDown() override {
        fTraceEnabled = 0;
        unsetenv("PELMIC_PASSWORD");
        EXPECT_EQ(chdir(szOldDir), 0);
        RecordDialogTest::TearDown();
    }
    // A file that does not exist reads as an empty string, so a test that expects no trace passes
    // whether the file is empty or was not created.
    std::string Trace() const {
        std::ifstream in(dir + "/pelmic.trc");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir;
    char szOldDir[4096] = "";
};

/* Positions of the texts in the trace, in the order given; npos when one is
 * missing or out of order. */
size_t InOrder(const std::string& trace, const std::vector<std::string>& texts) {
    size_t pos = 0;
    for (const auto& text : texts) {
        pos = trace.find(text, pos);
        if (pos == std::string::npos) return pos;
        // The search goes on behind the match, so a text listed twice must occur twice. Other
        // trace lines may stand between the matches.
        pos += text.size();
    }
    return pos;
}

TEST_F(RequestTrace, ACommandWritesItsPointsInOrderAndNeverThePassword) {
    setenv("PELMIC_PASSWORD", "s3cr3t", 1);
    SetFields({{ID_SURNAME, "Smith"}});

    Command(IDM_READ);

    std::string trace = Trace();
    EXPECT_NE(InOrder(trace, {"About to call ReadCustRecord", "Initializing CommArea",
                              "Initializing ZovaParms", "Before QorExternalCall"}),
              std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("s3cr3t"), std::string::npos);
}

TEST_F(RequestTrace, ANotificationCollectsAfterItsOwnTracePoint) {
    // The request and the collection both write "Before QorExternalCall". Finding it once on
    // either side of the notification's own line shows that the second one belongs to the
    // collection.
    ShowRecord(MakeReply("00042", "SMITH", "John", "1 High St", 100));

    std::string trace = Trace();
    EXPECT_NE(InOrder(trace, {"Before QorExternalCall", "UM_NOTIFY_READ message received",
                              "Before QorExternalCall"}),
              std::string::npos)
        << trace;
}

TEST_F(RequestTrace, AFailedValidationWritesNothing) {
    // The dialog is still empty, so the create fails its validation with one box. Not even the
    // line that announces the call may appear in the trace.
    Command(IDM_CREATE);

    EXPECT_EQ(pmtest::TakeBoxes().size(), 1u);
    EXPECT_EQ(Trace(), "");
}

}  // namespace
