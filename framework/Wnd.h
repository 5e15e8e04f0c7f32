#pragma once
// Classes: CWnd — the base of every window object: holds the HWND, routes the window's
// messages through the object's message map, and wraps the common window calls.
//
// A window gets an object by subclassing (SubclassWindow, or a dialog's DDX_Control):
// from then on its messages go through ProcessWindowMessage; what the map leaves
// unhandled goes on to the window's previous procedure. The binding ends when the window
// is destroyed (WM_NCDESTROY) or when the object is destroyed first.

#include <windows.h>

#include <string>

#include "framework/MessageMap.h"

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Attributes
    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    bool IsWindow() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd); }

    // The object bound to hWnd by subclassing, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // Binding
    // Binds the object to an existing window: PreSubclassWindow runs first, then the
    // window's messages start going through this object's map. Fails when the object is
    // already bound or the window already has an object.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, HWND hWndParent);
    // Ends the binding and returns the window, which keeps living.
    HWND UnsubclassWindow();

    // Operations
    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
    }
    BOOL PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
    }

    HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    LRESULT SendDlgItemMessage(int nID, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendDlgItemMessageW(m_hWnd, nID, uMsg, wParam, lParam);
    }
    BOOL SetDlgItemText(int nID, const wchar_t* lpszText) const
    {
        return ::SetDlgItemTextW(m_hWnd, nID, lpszText);
    }
    std::wstring GetDlgItemText(int nID) const;
    HWND GetParent() const { return ::GetParent(m_hWnd); }

    BOOL SetWindowText(const wchar_t* lpszText) const { return ::SetWindowTextW(m_hWnd, lpszText); }
    std::wstring GetWindowText() const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const
    {
        return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
    }
    // Removes, then adds style bits; with nFlags != 0 also applies SetWindowPos(nFlags).
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) const;

    BOOL GetClientRect(RECT* pRect) const { return ::GetClientRect(m_hWnd, pRect); }
    BOOL GetWindowRect(RECT* pRect) const { return ::GetWindowRect(m_hWnd, pRect); }
    BOOL ClientToScreen(POINT* pPoint) const { return ::ClientToScreen(m_hWnd, pPoint); }
    BOOL ClientToScreen(RECT* pRect) const;
    BOOL ScreenToClient(POINT* pPoint) const { return ::ScreenToClient(m_hWnd, pPoint); }
    BOOL ScreenToClient(RECT* pRect) const;
    BOOL MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) const
    {
        return ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
    }
    BOOL MoveWindow(const RECT& rect, BOOL bRepaint = TRUE) const
    {
        return MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                          bRepaint);
    }
    BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) const
    {
        return ::SetWindowPos(m_hWnd, hWndInsertAfter, x, y, cx, cy, nFlags);
    }
    // On success the window owns hRgn; on failure the caller still does.
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw) const
    {
        return ::SetWindowRgn(m_hWnd, hRgn, bRedraw);
    }

    BOOL ShowWindow(int nCmdShow) const { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) const { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    HWND SetFocus() const { return ::SetFocus(m_hWnd); }
    BOOL DestroyWindow() const { return ::DestroyWindow(m_hWnd); }

    BOOL Invalidate(BOOL bErase = TRUE) const { return ::InvalidateRect(m_hWnd, nullptr, bErase); }
    BOOL InvalidateRect(const RECT* pRect, BOOL bErase = TRUE) const
    {
        return ::InvalidateRect(m_hWnd, pRect, bErase);
    }
    BOOL UpdateWindow() const { return ::UpdateWindow(m_hWnd); }

    HICON SetIcon(HICON hIcon, BOOL bBigIcon) const
    {
        return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                                   reinterpret_cast<LPARAM>(hIcon)));
    }
    HMENU GetSystemMenu(BOOL bRevert) const { return ::GetSystemMenu(m_hWnd, bRevert); }
    int MessageBox(const wchar_t* lpszText, const wchar_t* lpszCaption = nullptr,
                   UINT nType = MB_OK) const
    {
        return ::MessageBoxW(m_hWnd, lpszText, lpszCaption, nType);
    }

    // Implementation
    // The message map; the root answers "not handled" for everything.
    virtual BOOL ProcessWindowMessage(HWND /*hWnd*/, UINT /*uMsg*/, WPARAM /*wParam*/,
                                      LPARAM /*lParam*/, LRESULT& /*lResult*/)
    {
        return FALSE;
    }

    // A typed handler that leaves its message to the next entry, the base map or the
    // default processing calls SetMsgHandled(FALSE).
    void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }
    BOOL IsMsgHandled() const { return m_bMsgHandled; }

protected:
    // Runs before the binding starts, with m_hWnd already set (style changes go here).
    virtual void PreSubclassWindow() {}
    // Runs after the window's last message; the object is unbound by then.
    virtual void OnFinalMessage(HWND /*hWnd*/) {}

    // The processing the window would get without this object (the previous procedure).
    // Only valid while a message of this window is being handled.
    LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The same for the message now being handled.
    LRESULT DefWindowProc();

    // Map first, then reflection back to a child's object, then the default processing.
    virtual LRESULT WindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Binds without PreSubclassWindow (used by dialogs, which have no pre-step).
    BOOL Attach(HWND hWnd);

private:
    static LRESULT CALLBACK SubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR uIdSubclass, DWORD_PTR dwRefData);
    // Passes a child's notification to the child's object as OCM_*; false when the child
    // has no object or its map does not take it.
    static bool ReflectToChild(HWND hWndParent, UINT uMsg, WPARAM wParam, LPARAM lParam,
                               LRESULT& lResult);

    const MSG* m_pCurrentMsg = nullptr;
    BOOL m_bMsgHandled = TRUE;
};
