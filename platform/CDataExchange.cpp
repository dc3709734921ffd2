/*
 * Copies values between dialog controls and variables, in the direction m_bSaveAndValidate sets:
 * true reads the control, false fills it. The exchange object carries the failure flag from call
 * to call, so after one refused number the later calls return without touching their control or
 * variable.
 */
#include "platform/CDataExchange.h"

#include "platform/MessageBox.h"

#include <climits>

BOOL ParseDecimalInt(const CString& text, int* value) {
    const std::u16string& s = text.str();
    size_t i = 0;
    auto blank = [&](size_t k) { return k < s.size() && (s[k] == u' ' || s[k] == u'\t'); };
    while (blank(i))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    const size_t firstDigit = i;
    long long number = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        number = number * 10 + (s[i] - u'0');
        // One past INT_MAX is let through because the sign comes later: "-2147483648" is valid.
        // Stopping here also keeps a long run of digits from overflowing number.
        if (number > static_cast<long long>(INT_MAX) + 1)
            return FALSE;
        ++i;
    }
    // Refuses empty text, blanks alone and a lone sign.
    if (i == firstDigit)
        return FALSE;
    while (blank(i))
        ++i;
    if (i != s.size())
        return FALSE;
    if (negative)
        number = -number;
    if (number < INT_MIN || number > INT_MAX)
        return FALSE;
    *value = static_cast<int>(number);
    return TRUE;
}

void DDX_Text(CDataExchange* dx, int controlId, CString& value) {
    if (dx->Failed())
        return;
    if (dx->m_bSaveAndValidate)
        value = dx->m_pDlgWnd->GetDlgItemText(controlId);
    else
        dx->m_pDlgWnd->SetDlgItemText(controlId, value);
}

void DDX_Text(CDataExchange* dx, int controlId, int& value) {
    if (dx->Failed())
        return;
    if (!dx->m_bSaveAndValidate) {
        CString text;
        text.Format(u"%d", value);
        dx->m_pDlgWnd->SetDlgItemText(controlId, text);
        return;
    }
    int parsed = 0;
    if (!ParseDecimalInt(dx->m_pDlgWnd->GetDlgItemText(controlId), &parsed)) {
        ShowMessageBox(dx->m_pDlgWnd, u"Please enter a whole number.", u"Invalid number", MB_OK);
        dx->m_pDlgWnd->FocusDlgItem(controlId);
        dx->Fail();
        return;
    }
    // Reached only after a successful parse, so refused text leaves value unchanged.
    value = parsed;
}
