/*
 * commarea.h — the 131-byte communication area exchanged with every server
 * program, and the helpers that fill and read its fields. Every copy into a
 * field is bounded by the field's width.
 */
#ifndef COMMAREA_COMMAREA_H
#define COMMAREA_COMMAREA_H

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
typedef struct _COMMAREA {
    char chServerState;   /* request code: COMM_REQ_CREATE ... COMM_REQ_DELETE */
    char chReturnValue;   /* COMM_REQUEST_MARK in a request, the verdict in a reply */
    int16_t sKeySize;     /* surname length; byte order depends on the request */
    char szAccountNo[5];  /* zero-filled */
    char szSurname[15];   /* zero-filled, upper case */
    char szFirstName[10]; /* zero-filled */
    char szAddress[45];   /* blank-filled, three lines of 15 */
    int16_t sBalance;     /* high-order byte first on the wire */
    char szResponse[50];  /* zero-filled; readers use at most 49 characters */
} _COMMAREA;
#pragma pack(pop)

static_assert(sizeof(_COMMAREA) == 131, "_COMMAREA is 131 bytes");
static_assert(offsetof(_COMMAREA, sKeySize) == 2, "sKeySize at 2");
static_assert(offsetof(_COMMAREA, szAccountNo) == 4, "szAccountNo at 4");
static_assert(offsetof(_COMMAREA, szSurname) == 9, "szSurname at 9");
static_assert(offsetof(_COMMAREA, szFirstName) == 24, "szFirstName at 24");
static_assert(offsetof(_COMMAREA, szAddress) == 34, "szAddress at 34");
static_assert(offsetof(_COMMAREA, sBalance) == 79, "sBalance at 79");
static_assert(offsetof(_COMMAREA, szResponse) == 81, "szResponse at 81");

#define COMMAREA_LENGTH    131
#define ADDRESS_LINE_WIDTH 15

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

#endif /* COMMAREA_COMMAREA_H */
