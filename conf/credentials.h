/*
 * credentials.h — the client's user ID and password settings in the form a
 * request block carries them. This is the client's credential path: the only
 * place that asks the desktop keyring (libsecret), which the library and the
 * window layer never link.
 */
#ifndef CONF_CREDENTIALS_H
#define CONF_CREDENTIALS_H

/* Reads the settings afresh and writes the user ID and the password, each
 * blank-filled to 8 characters without a terminating zero. A refused setting
 * (longer than 8 characters, a password in a file that others can read) is
 * written as 8 blanks and its reason goes to standard error once per
 * process. With password_from = keyring the password is the desktop
 * keyring's for the user ID, looked up once; a keyring that is absent,
 * locked or holds no entry gives 8 blanks and its own reason. TRUE (nonzero)
 * when both settings were accepted. */
bool ConfQueryCredentials(char achUserid[8], char achPassword[8]);

/* Starts the keyring lookup in the background when the settings ask for the
 * keyring, so that a keyring that takes seconds to answer has answered by
 * the first request. Call it before the first window; it never blocks. */
void ConfPrefetchCredentials(void);

#endif /* CONF_CREDENTIALS_H */
