/*
 * Ties a CWnd object to an existing window and feeds it that window's messages. Three things make
 * up the binding: the subclass entry, a window property that maps the handle back to the object,
 * and m_hWnd. Attach sets them; UnsubclassWindow or WM_NCDESTROY clears them. Each message enters
 * at SubclassProc, which records it and calls WindowProc; that tries the object's map, then the
 * child's map for reflected notifications, then the previous window procedure.
 */
#include "framework/Wnd.h"

#include <commctrl.h>

#include <vector>

namespace {

// Identifies our subclass entry among others a window may carry.
constexpr UINT_PTR SUBCLASS_ID = 0x56454C4F;
// Window property that leads from a window to its object.
const wchar_t OBJECT_PROPERTY[] = L"Velora.CWnd";

// Keep this list in step with NotifyingChild: its default branch reads lParam as a window handle,
// so a message added here with another layout needs its own case there.
bool IsReflectedNotification(UINT uMsg)
{
    switch (uMsg) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

// The child window a reflected notification concerns; null when there is none.
HWND NotifyingChild(HWND hWndParent, UINT uMsg, LPARAM lParam)
{
    switch (uMsg) {
    case WM_DRAWITEM: {
        const auto* pDis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Menu items are drawn for the window itself, not for a child.
        return (pDis && pDis->CtlType != ODT_MENU) ? pDis->hwndItem : nullptr;
    }
    // MEASUREITEMSTRUCT carries a control ID but no window handle, so the child is looked up
    // through the parent.
    case WM_MEASUREITEM: {
        const auto* pMis = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        return (pMis && pMis->CtlType != ODT_MENU)
            ? ::GetDlgItem(hWndParent, static_cast<int>(pMis->CtlID))
            : nullptr;
    }
    default: // WM_CTLCOLOR*: lParam is the control
        return reinterpret_cast<HWND>(lParam);
    }
}

std::wstring WindowText(HWND hWnd)
{
    const int nLength = ::GetWindowTextLengthW(hWnd);
    if (nLength <= 0)
        return {};
    std::vector<wchar_t> buffer(static_cast<size_t>(nLength) + 1);
    // The reported length can exceed the real one, so the string is sized by the count actually
    // copied. For a length of 5 the buffer holds 6 characters, the last for the terminating NUL.
    const int nCopied = ::GetWindowTextW(hWnd, buffer.data(), nLength + 1);
    return std::wstring(buffer.data(), nCopied > 0 ? static_cast<size_t>(nCopied) : 0);
}

} // namespace

CWnd::~CWnd()
{
    // An object that goes before its window must not be called by it afterwards.
    if (m_hWnd)
        UnsubclassWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    return hWnd ? static_cast<CWnd*>(::GetPropW(hWnd, OBJECT_PROPERTY)) : nullptr;
}

BOOL CWnd::Attach(HWND hWnd)
{
    if (m_hWnd != nullptr || !::IsWindow(hWnd) || FromHandlePermanent(hWnd) != nullptr)
        return FALSE;
    if (!::SetPropW(hWnd, OBJECT_PROPERTY, this))
        return FALSE;
    // If subclassing fails, the property is taken back, so FromHandlePermanent cannot return an
    // object that receives no messages. m_hWnd is set only after both steps succeed.
    if (!::SetWindowSubclass(hWnd, SubclassProc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this))) {
        ::RemovePropW(hWnd, OBJECT_PROPERTY);
        return FALSE;
    }
    m_hWnd = hWnd;
    return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (m_hWnd != nullptr || !::IsWindow(hWnd) || FromHandlePermanent(hWnd) != nullptr)
        return FALSE;
    m_hWnd = hWnd;
    PreSubclassWindow();
    // Attach refuses an object whose m_hWnd is set, so the handle lent to PreSubclassWindow is
    // withdrawn first. Attach then repeats the checks, which matters if the hook destroyed or
    // bound the window.
    m_hWnd = nullptr;
    return Attach(hWnd);
}

BOOL CWnd::SubclassDlgItem(UINT nID, HWND hWndParent)
{
    HWND hWndControl = ::GetDlgItem(hWndParent, static_cast<int>(nID));
    return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hWnd = m_hWnd;
    if (hWnd) {
        ::RemoveWindowSubclass(hWnd, SubclassProc, SUBCLASS_ID);
        ::RemovePropW(hWnd, OBJECT_PROPERTY);
    }
    m_hWnd = nullptr;
    return hWnd;
}

std::wstring CWnd::GetWindowText() const
{
    return WindowText(m_hWnd);
}

std::wstring CWnd::GetDlgItemText(int nID) const
{
    HWND hWndItem = ::GetDlgItem(m_hWnd, nID);
    return hWndItem ? WindowText(hWndItem) : std::wstring();
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) const
{
    const DWORD dwStyle = GetStyle();
    // Removal comes first, so a bit in both masks ends up set. Style 0x6 with remove 0x2 and add
    // 0x1 gives 0x5.
    const DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
    if (dwStyle == dwNewStyle)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(dwNewStyle));
    if (nFlags != 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

// MapWindowPoints answers 0 both for failure and for a zero offset; the last error tells.
BOOL CWnd::ClientToScreen(RECT* pRect) const
{
    ::SetLastError(ERROR_SUCCESS);
    // A RECT is passed as two points; with a count of exactly 2, MapWindowPoints treats them as a
    // rectangle and keeps left and right in order for mirrored windows.
    return ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(pRect), 2) != 0 ||
        ::GetLastError() == ERROR_SUCCESS;
}

BOOL CWnd::ScreenToClient(RECT* pRect) const
{
    ::SetLastError(ERROR_SUCCESS);
    return ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(pRect), 2) != 0 ||
        ::GetLastError() == ERROR_SUCCESS;
}

LRESULT CWnd::DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return ::DefSubclassProc(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWnd::DefWindowProc()
{
    if (!m_pCurrentMsg)
        return 0;
    // Resends the parameters as they arrived; changes a handler made to its own copies are not
    // seen.
    return DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam);
}

LRESULT CWnd::WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LRESULT lResult = 0;
    if (ProcessWindowMessage(m_hWnd, uMsg, wParam, lParam, lResult))
        return lResult;

    if (IsReflectedNotification(uMsg) && ReflectToChild(m_hWnd, uMsg, wParam, lParam, lResult))
        return lResult;
    return DefWindowProc(uMsg, wParam, lParam);
}

bool CWnd::ReflectToChild(HWND hWndParent, UINT uMsg, WPARAM wParam, LPARAM lParam,
                          LRESULT& lResult)
{
    HWND hWndChild = NotifyingChild(hWndParent, uMsg, lParam);
    // WM_CTLCOLORDLG names the dialog itself in lParam, which is not a child to reflect to.
    if (!hWndChild || hWndChild == hWndParent)
        return false;
    CWnd* pChild = FromHandlePermanent(hWndChild);
    // Calls the child's map directly, so an untaken reflection returns false here and the parent's
    // default processing still runs. WM_CTLCOLORSTATIC (0x0138) arrives as 0x2138.
    return pChild &&
        pChild->ProcessWindowMessage(hWndChild, OCM__BASE + uMsg, wParam, lParam, lResult);
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR uIdSubclass, DWORD_PTR dwRefData)
{
    auto* pThis = reinterpret_cast<CWnd*>(dwRefData);
    if (uMsg == WM_NCDESTROY) {
        // The window's last message: unbind first, then let the previous procedure finish.
        pThis->m_hWnd = nullptr;
        ::RemoveWindowSubclass(hWnd, SubclassProc, uIdSubclass);
        ::RemovePropW(hWnd, OBJECT_PROPERTY);
        const LRESULT lResult = ::DefSubclassProc(hWnd, uMsg, wParam, lParam);
        // The map does not see WM_NCDESTROY, so final cleanup belongs in this hook. Nothing in
        // this branch uses pThis after it.
        pThis->OnFinalMessage(hWnd);
        return lResult;
    }

    MSG msg{hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    // A handler may cause another message to the same window before it returns. Saving the outer
    // pointer lets DefWindowProc() find the right message again afterwards, and the outermost call
    // puts back null, as msg lives on this stack frame. The object must outlive WindowProc because
    // the pointer is written back to it.
    const MSG* pPrevMsg = pThis->m_pCurrentMsg;
    pThis->m_pCurrentMsg = &msg;
    const LRESULT lResult = pThis->WindowProc(uMsg, wParam, lParam);
    pThis->m_pCurrentMsg = pPrevMsg;
    return lResult;
}
