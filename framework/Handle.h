#pragma once
// Classes: CHandle — owns a kernel handle (thread, event, file) and closes it.

#include <windows.h>

#include <utility>

class CHandle {
public:
    CHandle() = default;
    explicit CHandle(HANDLE h) : m_h(h) {}
    ~CHandle() { Close(); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    CHandle(CHandle&& other) noexcept : m_h(other.Detach()) {}
    CHandle& operator=(CHandle&& other) noexcept
    { if (this != &other) Attach(other.Detach()); return *this; }

    HANDLE m_h = nullptr;
    operator HANDLE() const { return m_h; }
    // Null and INVALID_HANDLE_VALUE both mean "no handle".
    bool IsValid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }

    void Attach(HANDLE h) { Close(); m_h = h; }
    HANDLE Detach() { return std::exchange(m_h, nullptr); }
    void Close()
    { if (IsValid()) ::CloseHandle(m_h); m_h = nullptr; }
};
