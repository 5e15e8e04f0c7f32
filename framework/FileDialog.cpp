/*
 * Asks the user for one file to open or save and keeps the chosen path. The constructor copies its
 * arguments and splits the filter string into name and pattern pairs. DoModal then tries the COM
 * item dialog and, when that reports -1, or when the Vista style was not asked for, runs the
 * common dialog. Both routes read the same stored settings and write the path only on IDOK.
 */
#include "framework/FileDialog.h"

#include <objbase.h>
#include <shobjidl.h>

#include <vector>

namespace {

// COM for the length of one dialog, on this thread.
class ComSession {
public:
    ComSession()
        : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))
    {}
    ~ComSession()
    {
        // S_FALSE, meaning COM was already initialised on this thread, also counts as success and
        // needs its own CoUninitialize. RPC_E_CHANGED_MODE is a failure code, so that case is left
        // unbalanced on purpose.
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;
    // RPC_E_CHANGED_MODE: COM runs in another mode already, which still serves us.
    bool IsUsable() const { return SUCCEEDED(m_hr) || m_hr == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_hr;
};

// Owns one COM reference and releases it on scope exit. Copying is disabled because two owners
// would release the same reference twice.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr()
    {
        if (m_p)
            m_p->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    // Gives a creating call the slot to fill. It does not release a pointer already held, so use
    // it only while the object is empty.
    T** operator&() { return &m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

} // namespace

// Cuts at every '|' first, then pairs the pieces. "A|*.a||" gives the pieces "A", "*.a" and "",
// hence one entry; the odd last piece finds no partner. Null gives an empty list.
std::vector<FileFilterEntry> ParseFileFilter(const wchar_t* lpszFilter)
{
    std::vector<FileFilterEntry> entries;
    if (!lpszFilter)
        return entries;
    std::vector<std::wstring> parts;
    std::wstring current;
    for (const wchar_t* p = lpszFilter; *p; ++p) {
        if (*p == L'|') {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(*p);
        }
    }
    // Keeps a last piece that has no closing '|', so "A|*.a" still yields its entry.
    if (!current.empty())
        parts.push_back(current);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() || parts[i + 1].empty())
            break;
        entries.push_back({parts[i], parts[i + 1]});
    }
    return entries;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const wchar_t* lpszDefExt,
                         const wchar_t* lpszFileName, DWORD dwFlags, const wchar_t* lpszFilter,
                         HWND hWndParent, DWORD /*dwSize*/, BOOL bVistaStyle)
    : m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(lpszDefExt ? lpszDefExt : L""),
      m_strFileName(lpszFileName ? lpszFileName : L""), m_dwFlags(dwFlags),
      m_filters(ParseFileFilter(lpszFilter)), m_hWndParent(hWndParent), m_bVistaStyle(bVistaStyle)
{}

INT_PTR CFileDialog::DoModal()
{
    // Clears the path of an earlier run, so a cancelled dialog leaves it empty.
    m_strPathName.clear();
    if (m_bVistaStyle) {
        const INT_PTR nResult = DoModalVista();
        if (nResult != -1)
            return nResult;
    }
    // The item dialog is not available: the classic dialog serves the same purpose.
    return DoModalClassic();
}

// IDOK / IDCANCEL, or -1 when the item dialog could not be used at all.
INT_PTR CFileDialog::DoModalVista()
{
    // Declared before the interface pointers: locals are destroyed in reverse order, so both are
    // released before CoUninitialize runs.
    ComSession com;
    if (!com.IsUsable())
        return -1;
    ComPtr<IFileDialog> pDialog;
    const CLSID& clsid = m_bOpenFileDialog ? CLSID_FileOpenDialog : CLSID_FileSaveDialog;
    if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                  reinterpret_cast<void**>(&pDialog))) ||
        !pDialog)
        return -1;

    FILEOPENDIALOGOPTIONS options = 0;
    pDialog->GetOptions(&options);
    // Added to the dialog's default options; restricts the choice to file system items, which the
    // SIGDN_FILESYSPATH request below relies on. Of the OFN_ flags only the four tested here carry
    // over.
    options |= FOS_FORCEFILESYSTEM;
    if (m_dwFlags & OFN_FILEMUSTEXIST)
        options |= FOS_FILEMUSTEXIST;
    if (m_dwFlags & OFN_PATHMUSTEXIST)
        options |= FOS_PATHMUSTEXIST;
    if (m_dwFlags & OFN_OVERWRITEPROMPT)
        options |= FOS_OVERWRITEPROMPT;
    if (m_dwFlags & OFN_NOCHANGEDIR)
        options |= FOS_NOCHANGEDIR;
    pDialog->SetOptions(options);

    // The specs borrow the string pointers of m_filters, which must stay unchanged while they are
    // in use.
    std::vector<COMDLG_FILTERSPEC> fileTypes;
    for (const FileFilterEntry& entry : m_filters)
        fileTypes.push_back({entry.name.c_str(), entry.pattern.c_str()});
    if (!fileTypes.empty())
        pDialog->SetFileTypes(static_cast<UINT>(fileTypes.size()), fileTypes.data());
    if (!m_strDefExt.empty())
        pDialog->SetDefaultExtension(m_strDefExt.c_str());
    if (!m_strFileName.empty())
        pDialog->SetFileName(m_strFileName.c_str());

    const HRESULT hrShow = pDialog->Show(m_hWndParent);
    // Cancelling is told apart from failure, because -1 would make DoModal open the classic dialog
    // after the user had already declined.
    if (hrShow == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return IDCANCEL;
    if (FAILED(hrShow))
        return -1;

    // From here on a failure returns IDCANCEL rather than -1: the user has already answered one
    // dialog and should not get a second.
    ComPtr<IShellItem> pItem;
    if (FAILED(pDialog->GetResult(&pItem)) || !pItem)
        return IDCANCEL;
    PWSTR pszPath = nullptr;
    if (FAILED(pItem->GetDisplayName(SIGDN_FILESYSPATH, &pszPath)) || !pszPath)
        return IDCANCEL;
    m_strPathName = pszPath;
    ::CoTaskMemFree(pszPath);
    return IDOK;
}

INT_PTR CFileDialog::DoModalClassic()
{
    // Filter: "name\0pattern\0...\0\0".
    std::wstring filter;
    // The nulls are pushed one by one because appending a literal would stop at its first null.
    // The entry "A", "*.a" becomes A, null, *.a, null, and the final push adds the closing null.
    for (const FileFilterEntry& entry : m_filters) {
        filter += entry.name;
        filter.push_back(L'\0');
        filter += entry.pattern;
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');

    // Serves as input and output: it carries the suggested name in and the full path out.
    // lstrcpynW cuts a longer name to 32767 characters plus the terminator.
    std::vector<wchar_t> fileBuffer(32768, L'\0');
    lstrcpynW(fileBuffer.data(), m_strFileName.c_str(), static_cast<int>(fileBuffer.size()));

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWndParent;
    ofn.lpstrFilter = m_filters.empty() ? nullptr : filter.c_str();
    ofn.lpstrFile = fileBuffer.data();
    ofn.nMaxFile = static_cast<DWORD>(fileBuffer.size());
    ofn.lpstrDefExt = m_strDefExt.empty() ? nullptr : m_strDefExt.c_str();
    ofn.Flags = m_dwFlags | OFN_EXPLORER;

    const BOOL bOk = m_bOpenFileDialog ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
    if (!bOk)
        return IDCANCEL;
    m_strPathName = fileBuffer.data();
    return IDOK;
}
