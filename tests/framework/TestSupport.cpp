#include "tests/framework/TestSupport.h"

#include <shellapi.h>

#include <vector>

namespace testsupport {

namespace {

void RemoveTree(const std::wstring& path)
{
    // SHFileOperation wants a double-NUL-terminated list and no trailing backslash.
    std::wstring from = path;
    if (!from.empty() && from.back() == L'\\')
        from.pop_back();
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    ::SHFileOperationW(&op);
}

} // namespace

ScratchDir::ScratchDir(bool enter)
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base = (n > 0 && n <= MAX_PATH) ? std::wstring(temp, n) : std::wstring(L".\\");
    static unsigned counter = 0;
    for (;;) {
        m_path = base + L"velora-ui-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter) + L"\\";
        if (::CreateDirectoryW(m_path.c_str(), nullptr))
            break;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            m_path.clear();
            return;
        }
    }
    if (enter) {
        wchar_t current[MAX_PATH + 1];
        const DWORD len = ::GetCurrentDirectoryW(MAX_PATH + 1, current);
        if (len > 0 && len <= MAX_PATH)
            m_previousDir.assign(current, len);
        ::SetCurrentDirectoryW(m_path.c_str());
    }
}

ScratchDir::~ScratchDir()
{
    if (!m_previousDir.empty())
        ::SetCurrentDirectoryW(m_previousDir.c_str());
    if (!m_path.empty())
        RemoveTree(m_path);
}

bool ScratchDir::MakeDir(const std::wstring& relative) const
{
    std::wstring path = m_path;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos)
            end = relative.size();
        if (end > start) {
            path += relative.substr(start, end - start) + L"\\";
            if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
        start = end + 1;
    }
    return true;
}

void PumpMessages()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

} // namespace testsupport
