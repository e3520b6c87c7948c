/*
 * replies.cpp — collecting and showing the replies of the record requests.
 */
#include "custrecord/custrecord.h"

void CustRecordUM_NOTIFY_CREATE(HWND hwnd) {}
void CustRecordUM_NOTIFY_READ(HWND hwnd) {}
void CustRecordUM_NOTIFY_UPDATE(HWND hwnd) {}
void CustRecordUM_NOTIFY_DELETE(HWND hwnd) {}
