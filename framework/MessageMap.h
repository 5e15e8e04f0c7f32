#pragma once
// Message-map macros of the dialog layer.
//
// A class's map is a generated ProcessWindowMessage override. Entries are tried in order;
// a handler that sets bHandled = FALSE lets the message go on to the next entry, to the
// chained base map and finally to the default window procedure. CHAIN_MSG_MAP(Base) hands
// the message to the base class's map, so a derived map only lists what it adds.
//
//   BEGIN_MSG_MAP(CMyDlg)
//       MSG_WM_PAINT(OnPaint)                       // void OnPaint()
//       MSG_WM_DEVICECHANGE(OnDeviceChange)         // BOOL OnDeviceChange(UINT, DWORD_PTR)
//       COMMAND_ID_HANDLER_EX(IDOK, OnOK)           // void OnOK()
//       BN_CLICKED_HANDLER(IDC_GO, OnGo)            // void OnGo()
//       MESSAGE_HANDLER_EX(WM_APP_EVENT, OnEvent)   // LRESULT OnEvent(UINT, WPARAM, LPARAM)
//       CHAIN_MSG_MAP(CDialog)
//   END_MSG_MAP()
//
// The typed handlers (MSG_WM_*, MSG_OCM_*, the *_EX forms, BN_CLICKED_HANDLER) get the
// message's parameters as their own types; one that wants the message to go on calls
// SetMsgHandled(FALSE). The raw forms (MESSAGE_HANDLER, COMMAND_HANDLER, ...) hand over
// uMsg, wParam, lParam and a bHandled flag, for the rare handler that needs them all.
//
// Notifications that a child control sends to its parent (WM_DRAWITEM, WM_MEASUREITEM,
// WM_CTLCOLOR*) come back to the child's own object as OCM_* messages when the parent's
// map does not take them, so that an owner-drawn control paints itself.

#include <windows.h>

// The macros are laid out by hand: a formatter cannot see the statements they expand to.
// clang-format off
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

// Runs a typed handler's call with the handled flag set; returns from the map when the
// handler left it set. The previous flag is restored, as handlers may send messages too.
#define VELORA_TYPED_HANDLER_CALL_(...)                                                      \
    {                                                                                        \
        const BOOL bOuterMsgHandled = IsMsgHandled();                                        \
        SetMsgHandled(TRUE);                                                                 \
        __VA_ARGS__;                                                                         \
        const BOOL bTypedHandled = IsMsgHandled();                                           \
        SetMsgHandled(bOuterMsgHandled);                                                     \
        if (bTypedHandled)                                                                   \
            return TRUE;                                                                     \
    }

// The point of a mouse message's lParam (signed: a point may lie left of or above the window).
#define VELORA_POINT_FROM_LPARAM_(lParam)                                                    \
    POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}

// void func()
#define MSG_WM_PAINT(func)                                                                   \
    if (uMsg == WM_PAINT)                                                                    \
        VELORA_TYPED_HANDLER_CALL_(func(); lResult = 0)

// void func()
#define MSG_WM_DESTROY(func)                                                                 \
    if (uMsg == WM_DESTROY)                                                                  \
        VELORA_TYPED_HANDLER_CALL_(func(); lResult = 0)

// BOOL func(HDC hDC): TRUE when the background was erased
#define MSG_WM_ERASEBKGND(func)                                                              \
    if (uMsg == WM_ERASEBKGND)                                                               \
        VELORA_TYPED_HANDLER_CALL_(lResult = func(reinterpret_cast<HDC>(wParam)))

// LRESULT func(POINT ptScreen): the hit-test code
#define MSG_WM_NCHITTEST(func)                                                               \
    if (uMsg == WM_NCHITTEST)                                                                \
        VELORA_TYPED_HANDLER_CALL_(lResult = func(VELORA_POINT_FROM_LPARAM_(lParam)))

// void func(HRGN hRgnUpdate)
#define MSG_WM_NCPAINT(func)                                                                 \
    if (uMsg == WM_NCPAINT)                                                                  \
        VELORA_TYPED_HANDLER_CALL_(func(reinterpret_cast<HRGN>(wParam)); lResult = 0)

// void func(HDC hDC, UINT uFlags)
#define MSG_WM_PRINTCLIENT(func)                                                             \
    if (uMsg == WM_PRINTCLIENT)                                                              \
        VELORA_TYPED_HANDLER_CALL_(func(reinterpret_cast<HDC>(wParam), static_cast<UINT>(lParam)); lResult = 0)

// void func(UINT nID, POINT ptScreen)
#define MSG_WM_SYSCOMMAND(func)                                                              \
    if (uMsg == WM_SYSCOMMAND)                                                               \
        VELORA_TYPED_HANDLER_CALL_(func(static_cast<UINT>(wParam), VELORA_POINT_FROM_LPARAM_(lParam)); lResult = 0)

// HCURSOR func()
#define MSG_WM_QUERYDRAGICON(func)                                                           \
    if (uMsg == WM_QUERYDRAGICON)                                                            \
        VELORA_TYPED_HANDLER_CALL_(lResult = reinterpret_cast<LRESULT>(func()))

// BOOL func(UINT nEventType, DWORD_PTR dwData)
#define MSG_WM_DEVICECHANGE(func)                                                            \
    if (uMsg == WM_DEVICECHANGE)                                                             \
        VELORA_TYPED_HANDLER_CALL_(lResult = func(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam)))

// BOOL func(UINT nSource, UINT uLogOff): TRUE when the session may end
#define MSG_WM_QUERYENDSESSION(func)                                                         \
    if (uMsg == WM_QUERYENDSESSION)                                                          \
        VELORA_TYPED_HANDLER_CALL_(lResult = func(static_cast<UINT>(wParam), static_cast<UINT>(lParam)))

// BOOL func(): TRUE to let the dialog manager set the focus
#define MSG_WM_INITDIALOG(func)                                                              \
    if (uMsg == WM_INITDIALOG)                                                               \
        VELORA_TYPED_HANDLER_CALL_(lResult = func())

// void func(UINT nFlags, POINT point)
#define MSG_WM_MOUSEMOVE(func)                                                               \
    if (uMsg == WM_MOUSEMOVE)                                                                \
        VELORA_TYPED_HANDLER_CALL_(func(static_cast<UINT>(wParam), VELORA_POINT_FROM_LPARAM_(lParam)); lResult = 0)

// void func(UINT nFlags, POINT point)
#define MSG_WM_MOUSEHOVER(func)                                                              \
    if (uMsg == WM_MOUSEHOVER)                                                               \
        VELORA_TYPED_HANDLER_CALL_(func(static_cast<UINT>(wParam), VELORA_POINT_FROM_LPARAM_(lParam)); lResult = 0)

// void func()
#define MSG_WM_MOUSELEAVE(func)                                                              \
    if (uMsg == WM_MOUSELEAVE)                                                               \
        VELORA_TYPED_HANDLER_CALL_(func(); lResult = 0)

// void func(LPDRAWITEMSTRUCT lpDrawItemStruct): a reflected WM_DRAWITEM
#define MSG_OCM_DRAWITEM(func)                                                               \
    if (uMsg == OCM_DRAWITEM)                                                                \
        VELORA_TYPED_HANDLER_CALL_(func(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); lResult = TRUE)

// HBRUSH func(HDC hDC, HWND hWndCtl): any reflected WM_CTLCOLOR*
#define MSG_OCM_CTLCOLOR(func)                                                               \
    if (uMsg >= OCM_CTLCOLORMSGBOX && uMsg <= OCM_CTLCOLORSTATIC)                            \
        VELORA_TYPED_HANDLER_CALL_(lResult = reinterpret_cast<LRESULT>(                       \
                                       func(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam))))

// LRESULT func(UINT uMsg, WPARAM wParam, LPARAM lParam): a message of the program's own
#define MESSAGE_HANDLER_EX(msg, func)                                                        \
    if (uMsg == (msg))                                                                       \
        VELORA_TYPED_HANDLER_CALL_(lResult = func(uMsg, wParam, lParam))

// void func(): command `id`, whatever its notification code
#define COMMAND_ID_HANDLER_EX(id, func)                                                      \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id))                                        \
        VELORA_TYPED_HANDLER_CALL_(func(); lResult = 0)

// void func(): BN_CLICKED from control `id`, the usual button command
#define BN_CLICKED_HANDLER(id, func)                                                         \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == BN_CLICKED)        \
        VELORA_TYPED_HANDLER_CALL_(func(); lResult = 0)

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

#define CHAIN_MSG_MAP(theChainClass)                                                         \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))           \
        return TRUE;

#define END_MSG_MAP()                                                                        \
        return FALSE;                                                                        \
    }
// clang-format on
