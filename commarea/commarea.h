/*
 * commarea.h — the communication area: the 131-byte record exchanged with
 * every server program. It holds the layout of the record (_COMMAREA), the
 * width of each field, the record's length, the request codes of
 * chServerState and the verdicts of chReturnValue. The helpers that fill and
 * read its fields, each bounded by the field's width, are in commfield.h.
 *
 * The format carries no version: client, library and velmsrv must agree on
 * every byte, and a peer with another layout is refused only by the length.
 * A change of any field therefore changes, together and in one release:
 *   - the widths below, the structure, its offsets and COMMAREA_LENGTH;
 *   - the length the library checks (QOR_ERR_LENGTH in qorvelm/qorvelm.h says
 *     "is not 131") and the "exactly 131 bytes" of CallRequest.commarea and
 *     CallReply.commarea in wire/velm.proto;
 *   - velmsrv's decoding (server/decode.cpp refuses any other length) and the
 *     server programs' reading and writing of the fields (programs/serve.cpp);
 *   - the stores' columns and the audit printer's field table;
 *   - the client's dialog limits, which come from the widths below.
 */
#ifndef COMMAREA_COMMAREA_H
#define COMMAREA_COMMAREA_H

#include <cstddef>
#include <cstdint>

/* Widths of the text fields, in bytes. A text as long as its field has no
 * terminating zero in it. */
#define ACCOUNT_NO_WIDTH   5
#define SURNAME_WIDTH      15
#define FIRST_NAME_WIDTH   10
#define ADDRESS_LINE_WIDTH 15
#define ADDRESS_LINES      3
#define ADDRESS_WIDTH      (ADDRESS_LINES * ADDRESS_LINE_WIDTH)
#define RESPONSE_WIDTH     50

#define COMMAREA_LENGTH 131

#pragma pack(push, 1)
typedef struct _COMMAREA {
    char chServerState;                 /* request code: COMM_REQ_CREATE ... COMM_REQ_DELETE */
    char chReturnValue;                 /* COMM_REQUEST_MARK in a request, the verdict in a reply */
    int16_t sKeySize;                   /* surname length; byte order depends on the request */
    char szAccountNo[ACCOUNT_NO_WIDTH]; /* zero-filled */
    char szSurname[SURNAME_WIDTH];      /* zero-filled, upper case */
    char szFirstName[FIRST_NAME_WIDTH]; /* zero-filled */
    char szAddress[ADDRESS_WIDTH];      /* blank-filled, ADDRESS_LINES lines */
    int16_t sBalance;                   /* high-order byte first on the wire */
    char szResponse[RESPONSE_WIDTH];    /* zero-filled; readers use at most RESPONSE_WIDTH - 1 */
} _COMMAREA;
#pragma pack(pop)

/* The layout is the wire format: a change of it fails here first, so that
 * whoever makes it goes through the list above. */
static_assert(sizeof(_COMMAREA) == COMMAREA_LENGTH, "_COMMAREA is COMMAREA_LENGTH bytes");
static_assert(COMMAREA_LENGTH == 131, "the record is 131 bytes");
static_assert(offsetof(_COMMAREA, sKeySize) == 2, "sKeySize at 2");
static_assert(offsetof(_COMMAREA, szAccountNo) == 4, "szAccountNo at 4");
static_assert(offsetof(_COMMAREA, szSurname) == 9, "szSurname at 9");
static_assert(offsetof(_COMMAREA, szFirstName) == 24, "szFirstName at 24");
static_assert(offsetof(_COMMAREA, szAddress) == 34, "szAddress at 34");
static_assert(offsetof(_COMMAREA, sBalance) == 79, "sBalance at 79");
static_assert(offsetof(_COMMAREA, szResponse) == 81, "szResponse at 81");

/* chServerState: what the server program is asked to do. */
#define COMM_REQ_CREATE '1' /* a new record; the program gives it the next account number */
#define COMM_REQ_READ   '2' /* the record with this surname */
#define COMM_REQ_UPDATE '3' /* new details for the record with this account number and surname */
#define COMM_REQ_DELETE '4' /* the record with this account number and surname */

/* chReturnValue: every request goes out marked COMM_REQUEST_MARK; the reply
 * carries the verdict, and only COMM_VERDICT_REFUSED means "not done". */
#define COMM_REQUEST_MARK    '1'
#define COMM_VERDICT_DONE    '0'
#define COMM_VERDICT_REFUSED '1'

/* The longest time-out a client may give a request, in seconds. A store
 * that remembers request ids keeps each one longer than this, so that every
 * sending of a request within its time-out finds the id of the first. */
#define COMM_TIMEOUT_MAX_SECONDS 300

#endif /* COMMAREA_COMMAREA_H */
