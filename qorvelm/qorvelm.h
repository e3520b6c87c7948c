/*
 * qorvelm.h — the whole contract of the transaction client library
 * libqorvelm.so: its one entry QorExternalCall, the call parameter block and
 * the call types.
 *
 * A remote operation is a pair of calls:
 *  518  start a request: the library copies the program name, credentials,
 *       the 131-byte communication area, window and message during the call
 *       and returns at once; when the reply is there it posts zova_message_id
 *       to window_handle.
 *  520  collect the reply: made while that notification is being handled;
 *       fills the caller's 131 bytes with the reply of the request whose
 *       notification is being dispatched now.
 *
 * 64-bit layout: the block carries a native pointer, so zova_commarea is 8
 * bytes at offset 34 and every later field sits 4 bytes further on than in
 * the 32-bit block; the block is 68 bytes, packed. window_handle stays 32
 * bits (window handles are 32-bit). The 131-byte communication area does not
 * change.
 */
#ifndef QORVELM_QORVELM_H
#define QORVELM_QORVELM_H

#include <cstddef>
#include <cstdint>

#define ZOVA_CALL_REQUEST 518 /* start a request, notify by window message */
#define ZOVA_CALL_COLLECT 520 /* collect the reply of the notified request */

#pragma pack(push, 1)
typedef struct _ZOVAPARMS {
    int16_t zova_call_type;    /* 518 or 520 */
    char zova_program_name[8]; /* zero-terminated if shorter than 8 */
    char zova_userid[8];       /* blank-filled, no terminator */
    char zova_password[8];     /* blank-filled, no terminator */
    char zova_transid[4];
    char zova_abend_code[4];
    void* zova_commarea;          /* the 131-byte communication area */
    int16_t zova_commarea_length; /* 131 */
    int16_t zova_timeout;
    int16_t zova_sys_return_code;
    int16_t zova_extend_mode;
    union {
        uint32_t window_handle; /* the window to notify */
        uint32_t sem_handle;
        struct {
            uint16_t hwnd;
            uint16_t hinstance;
        } win_fields;
    } zova_async_notify;
    int16_t zova_message_id; /* the notification message */
    int16_t zova_message_qualifier;
    int32_t zova_luw_token;
    char zova_sysid[4];
    char zova_reserved[2];
} ZOVAPARMS;
#pragma pack(pop)

static_assert(sizeof(void*) == 8, "this block layout is the 64-bit one");
static_assert(sizeof(ZOVAPARMS) == 68, "ZOVAPARMS is 68 bytes on 64-bit");
static_assert(offsetof(ZOVAPARMS, zova_program_name) == 2, "");
static_assert(offsetof(ZOVAPARMS, zova_userid) == 10, "");
static_assert(offsetof(ZOVAPARMS, zova_password) == 18, "");
static_assert(offsetof(ZOVAPARMS, zova_commarea) == 34, "");
static_assert(offsetof(ZOVAPARMS, zova_commarea_length) == 42, "");
static_assert(offsetof(ZOVAPARMS, zova_async_notify) == 50, "");
static_assert(offsetof(ZOVAPARMS, zova_message_id) == 54, "");
static_assert(offsetof(ZOVAPARMS, zova_luw_token) == 58, "");
static_assert(offsetof(ZOVAPARMS, zova_reserved) == 66, "");

/* Results of QorExternalCall: 0 success, every other value a failure. A
 * failed 518 posts no notification; a failed 520 leaves the buffer as it was. */
#define QOR_OK                     0
#define QOR_ERR_NULL_BLOCK         1 /* null block or null communication area */
#define QOR_ERR_CALL_TYPE          2 /* call type neither 518 nor 520 */
#define QOR_ERR_LENGTH             3 /* zova_commarea_length is not 131 */
#define QOR_ERR_PROGRAM            4 /* empty or unknown program name */
#define QOR_ERR_NO_WINDOW          5 /* 518 names no message, or no window that exists */
#define QOR_ERR_NOTHING_TO_COLLECT 6 /* 520 outside a notification, or already collected */
#define QOR_ERR_TIMEOUT                                                                            \
    7 /* 520: the request got no answer within the time-out, and                                   \
         nothing of it was applied: a change commits only before                                   \
         its deadline, and whichever comes first, the commit or                                    \
         the deadline, decides the one outcome reported; over the                                  \
         network, a server said it did not start or commit the                                     \
         change this close to its deadline, or a read got no                                       \
         answer */
#define QOR_ERR_TRANSPORT                                                                          \
    8 /* no server could be reached (none listening, a TLS failure                                 \
         such as a certificate for another host name: the library                                  \
         waits about 3 s for a connection, never the whole                                         \
         time-out) or the network transport module                                                 \
         libqorvelm-grpc.so could not be loaded: nothing was                                       \
         applied */
#define QOR_ERR_CREDENTIALS                                                                        \
    9 /* 520: the server refused the user ID and password (unknown                                 \
         user, wrong password, too long, or a pause after repeated                                 \
         failures) before any program ran; the embedded transport                                  \
         accepts any */
#define QOR_ERR_CONFIG                                                                             \
    10                      /* 518: the endpoint setting is not one the library knows, or          \
                               plain grpc:// to a host that is not this machine without            \
                               allow_plaintext = yes (the password would cross the                 \
                               network in clear), or tls_ca cannot be read */
#define QOR_ERR_INTERNAL 11 /* the library could not start its workers or make a request id */
#define QOR_ERR_OUTCOME_UNKNOWN                                                                    \
    12 /* 520: a change was sent but no server answered it before                                  \
        its deadline. Every request carries a random id of its own,                                \
        and a server whose store remembers ids applies a change at                                 \
        most once and answers it again when it is sent again: the                                  \
        library sends a change whose reply was lost again, on a new                                \
        connection, until its deadline, and gives this only when no                                \
        server answered by then (or, to a server that does not say                                 \
        it remembers ids, at once). Its reason on standard error                                   \
        ends "the change may have been applied; read the record                                    \
        again". The embedded transport never gives it. */

/* Settings (environment first, then pelmic.conf): PELMIC_SERVER / server =
 * "embedded" (default), "grpc://host:port" or "grpcs://host:port" (TLS),
 * program.NAME = an endpoint for one program, PELMIC_TIMEOUT / timeout =
 * seconds a request may take (30; at most 300, less than the servers keep
 * a request's id), PELMIC_TLS_CA / tls_ca = the CA file that grpcs://
 * servers' certificates are checked against (default: the system's),
 * PELMIC_ALLOW_PLAINTEXT / allow_plaintext = yes to permit grpc:// beyond
 * this machine. Over the network a refusal of the program is a reply as in
 * process; the failures are the results above. The notification's first
 * parameter carries the library's reply token; the second is 0. Reasons of
 * failures go to standard error, never with a credential. */

#ifdef __cplusplus
extern "C" {
#endif

uint16_t QorExternalCall(ZOVAPARMS* pZovaParms);

#ifdef __cplusplus
}
#endif

#endif /* QORVELM_QORVELM_H */
