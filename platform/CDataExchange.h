#pragma once
// Dialog data exchange between members and controls, in the order of the calls.
// Taking a decimal integer in refuses text that is not one: the user is told, the
// control gets the focus, and the later exchanges of this round are skipped.

#include "platform/CString.h"
#include "platform/DialogControls.h"
#include "platform/WinTypes.h"

class CDataExchange {
public:
    CDataExchange(DialogControls* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    void Fail() { failed = true; }
    bool Failed() const { return failed; }

    DialogControls* m_pDlgWnd;
    BOOL m_bSaveAndValidate;

private:
    bool failed = false;
};

void DDX_Text(CDataExchange* dx, int controlId, CString& value);
void DDX_Text(CDataExchange* dx, int controlId, int& value);

// Parses a decimal integer: optional blanks, an optional sign, digits, optional
// blanks, within the range of int. Returns FALSE for anything else.
BOOL ParseDecimalInt(const CString& text, int* value);
