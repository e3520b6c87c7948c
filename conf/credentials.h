/*
 * credentials.h — the client's user ID and password settings in the form a
 * request block carries them.
 */
#ifndef CONF_CREDENTIALS_H
#define CONF_CREDENTIALS_H

/* Reads the settings afresh and writes the user ID and the password, each
 * blank-filled to 8 characters without a terminating zero. A refused setting
 * (longer than 8 characters, a password in a file that others can read) is
 * written as 8 blanks and its reason goes to standard error once per
 * process. TRUE (nonzero) when both settings were accepted. */
bool ConfQueryCredentials(char achUserid[8], char achPassword[8]);

#endif /* CONF_CREDENTIALS_H */
