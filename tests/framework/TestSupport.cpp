/*
 * Moves the process into a scratch folder and back, builds nested folders beneath it, and drains
 * the thread's message queue. The constructor remembers the old directory for the destructor to
 * restore.
 */
#include "tests/framework/TestSupport.h"

namespace testsupport {

ScratchDir::ScratchDir(bool enter)
    : m_folder("velora-ui"), m_path(m_folder.Path().wstring() + L"\\")
{
    if (enter) {
        wchar_t current[MAX_PATH + 1];
        const DWORD len = ::GetCurrentDirectoryW(MAX_PATH + 1, current);
        // On success the length excludes the terminator; for a buffer that is too small it is the
        // size required.
        if (len > 0 && len <= MAX_PATH)
            m_previousDir.assign(current, len);
        ::SetCurrentDirectoryW(m_path.c_str());
    }
}

ScratchDir::~ScratchDir()
{
    // Leave the folder before the scratch folder removes it: a current directory cannot go.
    if (!m_previousDir.empty())
        ::SetCurrentDirectoryW(m_previousDir.c_str());
}

bool ScratchDir::MakeDir(const std::wstring& relative) const
{
    std::wstring path = m_path;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos)
            end = relative.size();
        // Empty parts from leading, doubled or trailing backslashes are skipped.
        if (end > start) {
            path += relative.substr(start, end - start) + L"\\";
            if (!::CreateDirectoryW(path.c_str(), nullptr) &&
                ::GetLastError() != ERROR_ALREADY_EXISTS)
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
