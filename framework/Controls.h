#pragma once
// Classes: CButton, CComboBox, CProgressCtrl — the standard controls, holding nothing but
// the window handle; each operation is one message to the control. Only what the program
// uses is wrapped.
//
// CButton turns a reflected WM_DRAWITEM (OCM_DRAWITEM) into the virtual DrawItem, so an
// owner-drawn button class only overrides DrawItem.

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/Wnd.h"

class CButton : public CWnd {
public:
    // Creates the button window as a child of hWndParent and binds it (PreSubclassWindow
    // runs). The window is destroyed again when the binding fails.
    BOOL Create(const wchar_t* lpszCaption, DWORD dwStyle, const RECT& rect, HWND hWndParent,
                UINT nID);

    // Paints an owner-drawn button; the default draws nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT /*lpDrawItemStruct*/) {}

    BEGIN_MSG_MAP(CButton)
    MSG_OCM_DRAWITEM(DrawItem)
    END_MSG_MAP()
};

class CComboBox : public CWnd {
public:
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int nSelect) const
    {
        return static_cast<int>(SendMessage(CB_SETCURSEL, nSelect));
    }
    int InsertString(int nIndex, const wchar_t* lpszString) const
    {
        return static_cast<int>(
            SendMessage(CB_INSERTSTRING, nIndex, reinterpret_cast<LPARAM>(lpszString)));
    }
    void ResetContent() const { SendMessage(CB_RESETCONTENT); }
    DWORD_PTR GetItemData(int nIndex) const
    {
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, nIndex));
    }
    int SetItemData(int nIndex, DWORD_PTR dwItemData) const
    {
        return static_cast<int>(
            SendMessage(CB_SETITEMDATA, nIndex, static_cast<LPARAM>(dwItemData)));
    }
    void* GetItemDataPtr(int nIndex) const { return reinterpret_cast<void*>(GetItemData(nIndex)); }
    int SetItemDataPtr(int nIndex, void* pData) const
    {
        return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData));
    }
    int GetLBTextLen(int nIndex) const
    {
        return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, nIndex));
    }
    // The item's text; empty for an index out of range.
    std::wstring GetLBText(int nIndex) const;
};

class CProgressCtrl : public CWnd {
public:
    void GetRange(int& nLower, int& nUpper) const;
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // Returns the previous position.
    int SetPos(int nPos) const { return static_cast<int>(SendMessage(PBM_SETPOS, nPos)); }
};
