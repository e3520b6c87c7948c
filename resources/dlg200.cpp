/*
 * dlg200.cpp — dialog template 200, the customer record dialog.
 * Dialog units, y upwards from the lower-left corner; template order is the
 * tab order.
 */
#include "resources/resources.h"
#include "shell/pelmic.h"

// Declares the controls of the dialog as a static table and exports them through one template
// record. The ids tie the table to the request code, which looks up each entry field by id and
// reads its text, so a changed id must stay in step with it.
#define CR_LABEL_VCENTER (WS_VISIBLE | WS_GROUP | SS_TEXT | DT_LEFT | DT_VCENTER) /* 0x80010401 */
// Auto-scroll lets the text run past the visible box, so an entry can be longer than the record
// field that it is later cut to.
#define CR_ENTRY_SCROLL (WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_MARGIN | ES_AUTOSCROLL) /* 0x8002000C */

// The labels and the group box share id 1, so a lookup by id cannot tell them apart. With y
// growing upwards, the address lines go down the screen as 77, 61, 47.
static const PMDLGITEM aCustRecordItems[] = {
    {WC_STATIC, 1, "Surname", CR_LABEL_VCENTER, 8, 130, 46, 8, nullptr},
    {WC_ENTRYFIELD, ID_SURNAME, "", CR_ENTRY_SCROLL, 60, 130, 110, 9, nullptr},
    {WC_STATIC, 1, "First name", CR_LABEL_VCENTER, 6, 112, 50, 8, nullptr},
    {WC_ENTRYFIELD, ID_FIRST_NAME, "", CR_ENTRY_SCROLL, 60, 112, 109, 8, nullptr},
    {WC_STATIC, 1, "Address", RES_TEXT, 6, 77, 40, 8, nullptr},
    {WC_ENTRYFIELD, ID_ADDRESS1, "", CR_ENTRY_SCROLL, 60, 77, 108, 8, nullptr},
    {WC_ENTRYFIELD, ID_ADDRESS2, "", CR_ENTRY_SCROLL, 60, 61, 108, 9, nullptr},
    {WC_ENTRYFIELD, ID_ADDRESS3, "", CR_ENTRY_SCROLL, 60, 47, 108, 8, nullptr},
    {WC_STATIC, 1, "Account number", CR_LABEL_VCENTER, 190, 130, 70, 8, nullptr},
    {WC_ENTRYFIELD, ID_ACCOUNT_NO, "", CR_ENTRY_SCROLL, 266, 130, 40, 9, nullptr},
    {WC_STATIC, 1, "Credit / Debit", RES_GROUPBOX, 190, 11, 150, 91, nullptr},
    {WC_STATIC, 1, "Credit", RES_TEXT, 196, 73, 26, 8, nullptr},
    {WC_ENTRYFIELD, ID_CREDIT, "", RES_ENTRY, 228, 73, 18, 8, nullptr},
    {WC_STATIC, 1, "Debit", RES_TEXT, 280, 73, 26, 8, nullptr},
    {WC_ENTRYFIELD, ID_DEBIT, "", RES_ENTRY, 310, 73, 18, 8, nullptr},
    {WC_STATIC, 1, "Balance", RES_TEXT, 220, 49, 36, 8, nullptr},
    {WC_ENTRYFIELD, ID_BALANCE, "", RES_ENTRY, 264, 49, 40, 8, nullptr},
    {WC_BUTTON, ID_AUTO_UPDATE_BUTTON, "Auto update", RES_BUTTON, 235, 18, 68, 16, nullptr},
};

// The item count comes from the array size, so a new row needs no other change.
const PMDLGTEMPLATE dlgtCustRecord = {
    DLG_CUSTRECORD,
    "OS/2 PM Client - Customer Record",
    RES_DLG_FRAME,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON,                                 /* 0x00000013 */
    16, 18, 348, 163,
    aCustRecordItems,
    sizeof(aCustRecordItems) / sizeof(aCustRecordItems[0]),
};
