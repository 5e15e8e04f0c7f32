#pragma once
// Message-map macros of the dialog layer.
//
// A class's map is a generated ProcessWindowMessage override. Entries are tried in order;
// a handler that sets bHandled = FALSE lets the message go on to the next entry, to the
// chained base map and finally to the default window procedure. CHAIN_MSG_MAP(Base) hands
// the message to the base class's map, so a derived map only lists what it adds.
//
//   BEGIN_MSG_MAP(CMyDlg)
//       MESSAGE_HANDLER(WM_PAINT, OnPaint)          // LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&)
//       COMMAND_ID_HANDLER(IDC_GO, OnGo)            // LRESULT OnGo(WORD code, WORD id, HWND, BOOL&)
//       CHAIN_MSG_MAP(CDialog)
//   END_MSG_MAP()
//
// Notifications that a child control sends to its parent (WM_DRAWITEM, WM_MEASUREITEM,
// WM_CTLCOLOR*) come back to the child's own object as OCM_* messages when the parent's
// map does not take them, so that an owner-drawn control paints itself.

#include <windows.h>

// Reflected messages: the child receives OCM__BASE + the original message number.
#define OCM__BASE (WM_USER + 0x1c00)
#define OCM_COMMAND (OCM__BASE + WM_COMMAND)
#define OCM_DRAWITEM (OCM__BASE + WM_DRAWITEM)
#define OCM_MEASUREITEM (OCM__BASE + WM_MEASUREITEM)
#define OCM_CTLCOLORBTN (OCM__BASE + WM_CTLCOLORBTN)
#define OCM_CTLCOLORDLG (OCM__BASE + WM_CTLCOLORDLG)
#define OCM_CTLCOLOREDIT (OCM__BASE + WM_CTLCOLOREDIT)
#define OCM_CTLCOLORLISTBOX (OCM__BASE + WM_CTLCOLORLISTBOX)
#define OCM_CTLCOLORMSGBOX (OCM__BASE + WM_CTLCOLORMSGBOX)
#define OCM_CTLCOLORSCROLLBAR (OCM__BASE + WM_CTLCOLORSCROLLBAR)
#define OCM_CTLCOLORSTATIC (OCM__BASE + WM_CTLCOLORSTATIC)

#define BEGIN_MSG_MAP(theClass)                                                              \
public:                                                                                      \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,            \
                              LRESULT& lResult) override                                     \
    {                                                                                        \
        BOOL bHandled = TRUE;                                                                \
        (void)hWnd;                                                                          \
        (void)uMsg;                                                                          \
        (void)wParam;                                                                        \
        (void)lParam;                                                                        \
        (void)lResult;                                                                       \
        (void)bHandled;

#define MESSAGE_HANDLER(msg, func)                                                           \
    if (uMsg == (msg)) {                                                                     \
        bHandled = TRUE;                                                                     \
        lResult = func(uMsg, wParam, lParam, bHandled);                                      \
        if (bHandled)                                                                        \
            return TRUE;                                                                     \
    }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                       \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {                                           \
        bHandled = TRUE;                                                                     \
        lResult = func(uMsg, wParam, lParam, bHandled);                                      \
        if (bHandled)                                                                        \
            return TRUE;                                                                     \
    }

#define COMMAND_HANDLER(id, code, func)                                                      \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {          \
        bHandled = TRUE;                                                                     \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam),       \
                       bHandled);                                                            \
        if (bHandled)                                                                        \
            return TRUE;                                                                     \
    }

#define COMMAND_ID_HANDLER(id, func)                                                         \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                      \
        bHandled = TRUE;                                                                     \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam),       \
                       bHandled);                                                            \
        if (bHandled)                                                                        \
            return TRUE;                                                                     \
    }

#define COMMAND_CODE_HANDLER(code, func)                                                     \
    if (uMsg == WM_COMMAND && HIWORD(wParam) == (code)) {                                    \
        bHandled = TRUE;                                                                     \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam),       \
                       bHandled);                                                            \
        if (bHandled)                                                                        \
            return TRUE;                                                                     \
    }

// BN_CLICKED from control `id`: the usual button command.
#define BN_CLICKED_HANDLER(id, func) COMMAND_HANDLER(id, BN_CLICKED, func)

#define CHAIN_MSG_MAP(theChainClass)                                                         \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))           \
        return TRUE;

#define END_MSG_MAP()                                                                        \
        return FALSE;                                                                        \
    }
