#pragma once
// Classes: CFileDialog — the platform's file-open/save dialog (the Vista-style item
// dialog; the older common dialog when that is unavailable or not asked for).
//
// The filter uses the form "Files (*.bin)|*.bin|All Files (*.*)|*.*||": pairs of
// display text and pattern separated by '|', ended by an empty entry.

#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

struct FileFilterEntry {
    std::wstring name;    // "Files (*.bin)"
    std::wstring pattern; // "*.bin"
};

// Splits a '|'-separated filter string into its entries. A name without a pattern is
// dropped; parsing stops at the first empty name.
std::vector<FileFilterEntry> ParseFileFilter(const wchar_t* lpszFilter);

class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt = nullptr,
                const wchar_t* lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                const wchar_t* lpszFilter = nullptr, HWND hWndParent = nullptr, DWORD dwSize = 0,
                BOOL bVistaStyle = TRUE);

    // IDOK when the user chose a file, IDCANCEL when the dialog was cancelled or failed.
    INT_PTR DoModal();
    // Full path of the chosen file (after IDOK).
    const std::wstring& GetPathName() const { return m_strPathName; }

private:
    INT_PTR DoModalVista();
    INT_PTR DoModalClassic();

    BOOL m_bOpenFileDialog;
    std::wstring m_strDefExt;
    std::wstring m_strFileName;
    DWORD m_dwFlags;
    std::vector<FileFilterEntry> m_filters;
    HWND m_hWndParent;
    BOOL m_bVistaStyle;
    std::wstring m_strPathName;
};
