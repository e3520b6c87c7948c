/*
 * commarea.h — the 131-byte communication area exchanged with every server
 * program, and the helpers that fill and read its fields. Every copy into a
 * field is bounded by the field's width.
 */
#ifndef REMOTE_COMMAREA_H
#define REMOTE_COMMAREA_H

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
typedef struct _COMMAREA {
    char chServerState;   /* request code: '1' create, '2' read, '3' update, '4' delete */
    char chReturnValue;   /* requests send '1'; in a reply '1' means "not done" */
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

#define COMMAREA_LENGTH 131
#define ADDRESS_LINE_WIDTH 15

#endif /* REMOTE_COMMAREA_H */
