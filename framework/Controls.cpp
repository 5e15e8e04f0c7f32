/*
 * Creates a button window bound to its object and reads text and range back from controls by
 * message.
 */
#include "framework/Controls.h"

#include <vector>

BOOL CButton::Create(const wchar_t* lpszCaption, DWORD dwStyle, const RECT& rect, HWND hWndParent,
                     UINT nID)
{
    if (m_hWnd)
        return FALSE;
    // The call takes a width and height, so edges 10 and 90 give 80; for a child window the menu
    // argument carries the control ID.
    HWND hWnd = ::CreateWindowExW(
        0, L"BUTTON", lpszCaption, dwStyle, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, hWndParent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hWndParent, GWLP_HINSTANCE)), nullptr);
    if (!hWnd)
        return FALSE;
    if (!SubclassWindow(hWnd)) {
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    return TRUE;
}

std::wstring CComboBox::GetLBText(int nIndex) const
{
    const int nLength = GetLBTextLen(nIndex);
    if (nLength <= 0)
        return {};
    // The reported length leaves out the terminating null; it can exceed the real length, so the
    // copied count sizes the result.
    std::vector<wchar_t> buffer(static_cast<size_t>(nLength) + 1);
    const int nCopied = static_cast<int>(
        SendMessage(CB_GETLBTEXT, nIndex, reinterpret_cast<LPARAM>(buffer.data())));
    return std::wstring(buffer.data(), nCopied > 0 ? static_cast<size_t>(nCopied) : 0);
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const
{
    PBRANGE range{0, 0};
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
}
