/*
 * replies_test.cpp — what each notification does with its reply: the fields
 * it fills, the notices and failures it shows, and the record state.
 */
#include "tests/records/recordtest.h"

using namespace recordtest;

namespace {

const FieldTexts kTyped = {
    {ID_SURNAME, "Smith"}, {ID_FIRST_NAME, "John"}, {ID_ADDRESS1, "1 High St"},
    {ID_ADDRESS2, "Town"}, {ID_BALANCE, "100"},     {ID_CREDIT, "5"},
    {ID_DEBIT, "7"}};

// RecordCommandsEnabled() gives three flags: true together while a record is shown, false together
// after a delete.
const std::vector<bool> kShown = {true, true, true};
const std::vector<bool> kNone = {false, false, false};

/* A request made through its command, answered with reply. */
class Replies : public RecordDialogTest {
protected:
    // Sends the command, then answers the newest request with reply. The ASSERTs end only this
    // helper, not the test calling it, so the caller's own checks still run after a failure here.
    void Answer(USHORT idCommand, const _COMMAREA& reply) {
        // The count taken first catches a command that sends nothing; without it the reply could
        // go to a request left by an earlier command.
        size_t cBefore = qorscript::Requests().size();
        Command(idCommand);
        auto requests = qorscript::Requests();
        ASSERT_EQ(requests.size(), cBefore + 1) << "command " << idCommand << " sent nothing";
        ASSERT_TRUE(qorscript::Deliver(requests.back(), reply));
        pmtest::WaitIdle();
    }
};

/* ------------------------------------------------------------------- read */

TEST_F(Replies, ReadFillsTheRecordWithBlanksDroppedAndEnablesItsCommands) {
    // The address is three lines of 15 characters: "1 High St" starts at 0, the blank second line
    // at 15 and "Town" at 30. "Johnathan1" has ten characters and so no blank to drop.
    _COMMAREA reply = MakeReply("00042", "SMITH          ", "Johnathan1",
                                "1 High St                     Town           ", 256);
    // The credit and debit typed here must survive the read, while the lower-case surname gives
    // way to the reply's SMITH.
    SetFields({{ID_SURNAME, "smith"}, {ID_CREDIT, "5"}, {ID_DEBIT, "7"}});

    Answer(IDM_READ, reply);

    EXPECT_EQ(AllFields(), (FieldTexts{{ID_SURNAME, "SMITH"},
                                       {ID_FIRST_NAME, "Johnathan1"},
                                       {ID_ADDRESS1, "1 High St"},
                                       {ID_ADDRESS2, ""},
                                       {ID_ADDRESS3, "Town"},
                                       {ID_ACCOUNT_NO, "00042"},
                                       {ID_CREDIT, "5"},
                                       {ID_DEBIT, "7"},
                                       {ID_BALANCE, "256"}}));
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    EXPECT_EQ(RecordCommandsEnabled(), kShown);
}

TEST_F(Replies, ReadStopsEachTextAtItsWidthOrAZeroByte) {
    _COMMAREA reply = MakeReply("12345", "ABCDEFGHIJKLMNO", "JOHN", "", 0);
    // Ten characters and no zero byte: the text must stop at the width of 10, or the address would
    // be shown as part of the name.
    memcpy(reply.szFirstName, "0123456789", 10); /* runs on into szAddress */
    // LINE-ONE-FULL-X takes offsets 0 to 14 and LINE TWO starts at 15. The zero byte at 20
    // replaces its T, leaving "LINE ", and the trailing blank is dropped too, so the field shows
    // LINE.
    memcpy(reply.szAddress, "LINE-ONE-FULL-XLINE TWO", 23);
    reply.szAddress[20] = '\0'; /* line 2 ends early */
    SetFields({{ID_SURNAME, "x"}});

    Answer(IDM_READ, reply);

    EXPECT_EQ(Text(ID_SURNAME), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(Text(ID_FIRST_NAME), "0123456789");
    EXPECT_EQ(Text(ID_ADDRESS1), "LINE-ONE-FULL-X");
    EXPECT_EQ(Text(ID_ADDRESS2), "LINE");
    EXPECT_EQ(Text(ID_ACCOUNT_NO), "12345");
}

// Two raw bytes of sBalance in memory order, high byte first, and the decimal text they must show.
struct BalanceCase {
    unsigned char b79, b80;
    const char* shown;
};

void PrintTo(const BalanceCase& c, std::ostream* os) { *os << c.shown; }

class ReplyBalance : public Replies, public ::testing::WithParamInterface<BalanceCase> {};

TEST_P(ReplyBalance, IsShownWholeAsSignedDecimal) {
    _COMMAREA reply = MakeReply("00042", "SMITH", "John", "1 High St", 0);
    // Writing single bytes keeps the byte order of the test machine out of it: 0x01 0x00 has to
    // read as 1 * 256 + 0 = 256, where a little-endian short would give 1.
    reinterpret_cast<unsigned char*>(&reply.sBalance)[0] = GetParam().b79;
    reinterpret_cast<unsigned char*>(&reply.sBalance)[1] = GetParam().b80;
    SetFields({{ID_SURNAME, "Smith"}});

    Answer(IDM_READ, reply);

    EXPECT_EQ(Text(ID_BALANCE), GetParam().shown);
}

// Covers each byte on its own, zero, and both ends of the signed 16-bit range: 0x7F 0xFF is 32767
// and 0x80 0x00 is -32768.
INSTANTIATE_TEST_SUITE_P(
    Balances, ReplyBalance,
    ::testing::Values(BalanceCase{0x01, 0x00, "256"}, BalanceCase{0x00, 0x2A, "42"},
                      BalanceCase{0x00, 0x00, "0"}, BalanceCase{0xFF, 0xFF, "-1"},
                      BalanceCase{0x7F, 0xFF, "32767"}, BalanceCase{0x80, 0x00, "-32768"}));

/* ---------------------------------------------------------- create, update */

TEST_F(Replies, CreateShowsOnlyTheAccountNumberThenItsNotice) {
    SetFields(kTyped);
    // The typed fields are the expected result but for entry 5, the account number in the order
    // AllFields() uses. The reply's other values all differ, so copying any of them would fail the
    // comparison.
    FieldTexts expected = AllFields();
    expected[5].second = "00123";
    _COMMAREA reply = MakeReply("00123", "OTHER", "Other", "Elsewhere", 999);

    Answer(IDM_CREATE, reply);

    EXPECT_EQ(AllFields(), expected);
    ExpectOneBox(pmtest::TakeBoxes(), "Customer record created successfully on remote system",
                 "Customer record information", 0x4027, hwnd);
    EXPECT_EQ(RecordCommandsEnabled(), kShown);
}

TEST_F(Replies, UpdateRefreshesTheRecordEmptiesTheAmountsThenShowsItsNotice) {
    ShowRecord(MakeReply("00042", "SMITH", "John", "1 High St", 100));
    SetFields({{ID_SURNAME, "smith"}, {ID_CREDIT, "5"}, {ID_DEBIT, "7"}});
    FieldTexts whileBoxUp;
    // Reads the fields while the box is up; equal to the final state, they prove that the refresh
    // and the emptying of the amounts come before the notice.
    pmtest::OnBox([&](const pmtest::Box&) {
        whileBoxUp = AllFields();
        return ULONG(0);
    });
    // Surname and account number differ from the dialog's, which must keep smith and 00042. The
    // balance 98 is 100 + 5 - 7.
    _COMMAREA reply = MakeReply("99999", "OTHER", "Jon", "2 Low Rd       Village        Hants", 98);

    Answer(IDM_UPDATE, reply);

    FieldTexts expected = {
        {ID_SURNAME, "smith"},    {ID_FIRST_NAME, "Jon"}, {ID_ADDRESS1, "2 Low Rd"},
        {ID_ADDRESS2, "Village"}, {ID_ADDRESS3, "Hants"}, {ID_ACCOUNT_NO, "00042"},
        {ID_CREDIT, ""},          {ID_DEBIT, ""},         {ID_BALANCE, "98"}};
    EXPECT_EQ(AllFields(), expected);
    EXPECT_EQ(whileBoxUp, expected);
    ExpectOneBox(pmtest::TakeBoxes(), "Customer record updated successfully on remote system",
                 "Customer record information", 0x4027, hwnd);
    EXPECT_EQ(RecordCommandsEnabled(), kShown);
}

/* ------------------------------------------------------------------ delete */

TEST_F(Replies, DeleteShowsItsNoticeThenEmptiesAllNineAndDisablesTheRecordCommands) {
    ShowRecord(MakeReply("00042", "SMITH", "John", "1 High St", 100));
    SetFields({{ID_CREDIT, "5"}, {ID_DEBIT, "7"}});
    FieldTexts shown = AllFields();
    FieldTexts whileBoxUp;
    std::vector<bool> stateWhileBoxUp;
    // The opposite order to an update: while the notice is up the deleted record must still be
    // visible and its commands enabled; both go only after the box.
    pmtest::OnBox([&](const pmtest::Box&) {
        whileBoxUp = AllFields();
        stateWhileBoxUp = RecordCommandsEnabled();
        return ULONG(0);
    });

    Answer(IDM_DELETE, MakeReply("00042", "SMITH", "", "", 0));

    for (const auto& [id, text] : AllFields()) EXPECT_EQ(text, "") << "field " << id;
    EXPECT_EQ(whileBoxUp, shown);
    EXPECT_EQ(stateWhileBoxUp, kShown);
    ExpectOneBox(pmtest::TakeBoxes(), "Customer record deleted successfully from remote system",
                 "Customer record information", 0x4027, hwnd);
    EXPECT_EQ(RecordCommandsEnabled(), kNone);
}

TEST_F(Replies, AReadAfterADeleteEnablesTheRecordCommandsAgain) {
    ShowRecord(MakeReply("00042", "SMITH", "John", "1 High St", 100));
    Answer(IDM_DELETE, MakeReply("00042", "SMITH", "", "", 0));
    // Without this check the final one could pass on commands that the delete never disabled.
    ASSERT_EQ(RecordCommandsEnabled(), kNone);

    ShowRecord(MakeReply("00043", "JONES", "Ann", "3 Mill Ln", 7), "Jones");

    EXPECT_EQ(RecordCommandsEnabled(), kShown);
    EXPECT_EQ(Text(ID_SURNAME), "JONES");
}

/* ------------------------------------------------------- failures, verdicts */

struct HandlerCase {
    const char* name;
    USHORT idCommand;
    const char* pszCallFailure;
    const char* pszRefused; /* the fixed words before the response */
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

const HandlerCase kHandlers[] = {
    {"Create", IDM_CREATE, "ZOVA call failure in CustRecordUM_NOTIFY_CREATE",
     "Customer record not created on remote system.\n"},
    {"Read", IDM_READ, "ZOVA call failure in CustRecordUM_NOTIFY_READ",
     "Customer record could not be read on remote system.\n"},
    {"Update", IDM_UPDATE, "ZOVA call failure in CustRecordUM_NOTIFY_UPDATE",
     "Customer record could not be updated on remote system.\n"},
    {"Delete", IDM_DELETE, "ZOVA call failure in CustRecordUM_NOTIFY_DELETE",
     "Customer record could not be deleted on remote system.\n"},
};

class ReplyFailure : public Replies, public ::testing::WithParamInterface<HandlerCase> {
protected:
    void SetUp() override {
        Replies::SetUp();
        ShowRecord(MakeReply("00042", "SMITH", "John", "1 High St", 100));
        SetFields({{ID_CREDIT, "5"}});
        // Discards boxes from the set-up so each test sees only its own. The snapshot comes last
        // so that it includes the typed credit.
        pmtest::TakeBoxes();
        before = AllFields();
    }
    void ExpectNothingChanged() {
        EXPECT_EQ(AllFields(), before);
        EXPECT_EQ(RecordCommandsEnabled(), kShown);
    }
    FieldTexts before;
};

TEST_P(ReplyFailure, ARefusalShowsTheFirst49CharactersOfTheResponseAndChangesNothing) {
    // 59 characters; the '#' added below makes 60, with no zero byte among them. The box must stop
    // after 49, at "in this bran".
    const std::string response60 = "No customer record with that surname in this branch, sorry!";
    ASSERT_EQ(response60.size(), 59u);
    _COMMAREA reply = MakeReply("77777", "OTHER", "Other", "Elsewhere", 5, '1');
    memcpy(reply.szResponse, (response60 + "#").data(), sizeof reply.szResponse);

    Answer(GetParam().idCommand, reply);

    auto boxes = pmtest::TakeBoxes();
    ExpectOneBox(boxes, GetParam().pszRefused + (response60 + "#").substr(0, 49),
                 "Customer record error", 0x4047, hwnd);
    // The fixed words for these two are 55 characters with the line break, so 55 + 49 = 104.
    if (GetParam().idCommand == IDM_UPDATE || GetParam().idCommand == IDM_DELETE) {
        EXPECT_EQ(boxes[0].text.size(), 104u);
    }
    ExpectNothingChanged();
}

TEST_P(ReplyFailure, AFailedCollectionShowsTheHandlerAndChangesNothing) {
    // Makes the next call of type 520, the collection of the reply, fail. The reply itself is well
    // formed, so its values showing up would mean the failure was ignored.
    qorscript::FailNext(QOR_ERR_NOTHING_TO_COLLECT, 520);

    Answer(GetParam().idCommand, MakeReply("77777", "OTHER", "Other", "Elsewhere", 5));

    ExpectOneBox(pmtest::TakeBoxes(), GetParam().pszCallFailure, "Customer record error", 0x4047,
                 hwnd);
    ExpectNothingChanged();
}

// Only a change whose outcome the library cannot know gets the second line
// and a read of its record; every other failure keeps its one line.
TEST_P(ReplyFailure, AnUnknownOutcomeOfAChangeSaysSoAndReadsTheRecordAgain) {
    // A read changes nothing on the server, so an unknown outcome leaves nothing to check and gets
    // no second read.
    const bool fChange = GetParam().idCommand != IDM_READ;
    // All five results run on the same dialog, so each pass has to leave the fields equal to
    // before for the next one.
    for (uint16_t usResult : {QOR_ERR_OUTCOME_UNKNOWN, QOR_ERR_TIMEOUT, QOR_ERR_TRANSPORT,
                              QOR_ERR_CREDENTIALS, QOR_ERR_NOTHING_TO_COLLECT}) {
        SCOPED_TRACE(usResult);
        const bool fUnknown = fChange && usResult == QOR_ERR_OUTCOME_UNKNOWN;
        qorscript::FailNext(usResult, 520);
        size_t cBefore = qorscript::Requests().size();

        Answer(GetParam().idCommand, MakeReply("77777", "OTHER", "Other", "Elsewhere", 5));

        std::string text = GetParam().pszCallFailure;
        if (fUnknown)
            text += "\nThe change may have been made: the record is read again; check it before "
                    "trying again";
        ExpectOneBox(pmtest::TakeBoxes(), text, "Customer record error", 0x4047, hwnd);
        ExpectNothingChanged();
        auto requests = qorscript::Requests();
        // One request is the command's own; the second, after an unknown outcome, is the dialog's
        // read. It is still unanswered here, which is why the fields could be compared with before
        // just above.
        ASSERT_EQ(requests.size(), cBefore + (fUnknown ? 2 : 1));
        if (!fUnknown) continue;
        EXPECT_EQ(requests.back().CommArea.chServerState, COMM_REQ_READ);
        EXPECT_EQ(std::string(requests.back().CommArea.szSurname), "SMITH");

        ASSERT_TRUE(qorscript::Deliver(requests.back(),
                                       MakeReply("00042", "SMITH", "Held", "2 Low St", 77)));
        pmtest::WaitIdle();
        EXPECT_EQ(Text(ID_FIRST_NAME), "Held") << "the read is handled as Read's own";
        EXPECT_EQ(Text(ID_BALANCE), "77");
        EXPECT_TRUE(pmtest::TakeBoxes().empty());
        // Puts back what the second read replaced, such as the balance 77, or the next pass would
        // fail its comparison with before.
        SetFields(before);
    }
}

TEST_P(ReplyFailure, TheCollectionNamesOnlyItsTypeAndBuffer) {
    Answer(GetParam().idCommand, MakeReply("00042", "SMITH", "John", "1 High St", 100));

    auto calls = qorscript::Calls();
    ASSERT_FALSE(calls.empty());
    ZOVAPARMS parms = calls.back().parms;
    EXPECT_EQ(parms.zova_call_type, 520);
    EXPECT_NE((PVOID)parms.zova_commarea, nullptr); /* copied: the block is packed */
    EXPECT_EQ(parms.zova_commarea_length, 131);
    // Clears the three members checked above so the rest can be compared as one run of bytes; any
    // other member set for the collection then shows up as a difference.
    parms.zova_call_type = 0;
    parms.zova_commarea = nullptr;
    parms.zova_commarea_length = 0;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&parms), sizeof parms), Fill(sizeof parms));
}

INSTANTIATE_TEST_SUITE_P(Handlers, ReplyFailure, ::testing::ValuesIn(kHandlers), CaseName());

class ReplyVerdict : public Replies, public ::testing::WithParamInterface<char> {};

// Only '1' refuses; a blank, a zero byte and another digit must all fill the fields without a box.
TEST_P(ReplyVerdict, AnythingButOneIsASuccess) {
    SetFields({{ID_SURNAME, "Smith"}});

    Answer(IDM_READ, MakeReply("00042", "SMITH", "John", "1 High St", 42, GetParam()));

    EXPECT_EQ(Text(ID_FIRST_NAME), "John");
    EXPECT_EQ(Text(ID_BALANCE), "42");
    EXPECT_TRUE(pmtest::TakeBoxes().empty());
    EXPECT_EQ(RecordCommandsEnabled(), kShown);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, ReplyVerdict, ::testing::Values('0', ' ', '\0', '2'));

}  // namespace
