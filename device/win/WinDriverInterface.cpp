/*
 * Opens a device path as a file and sends driver requests through the resulting handle. The
 * opening function passes the handle to an object that owns it from then on and closes it when
 * destroyed. Refusals come back as null or false, with the reason left in the last-error value.
 */
#include "device/win/WinDriverInterface.h"

#include <windows.h>

namespace velora::win {

namespace {

class WinDriverInterface final : public DriverInterface {
 public:
  explicit WinDriverInterface(HANDLE handle) : m_handle(handle) {}

  // The caller's last-error value (a refused request's reason) survives the close.
  ~WinDriverInterface() override {
    const DWORD error = GetLastError();
    CloseHandle(m_handle);
    SetLastError(error);
  }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t* returned) override {
    // DeviceIoControl needs this count because no OVERLAPPED is passed. The caller's `returned` is
    // written only after success and keeps its old value on a refusal.
    DWORD moved = 0;
    const BOOL ok = DeviceIoControl(m_handle, code, const_cast<void*>(in), inSize, out, outSize,
                                    &moved, nullptr);
    if (!ok) return false;
    *returned = moved;
    return true;
  }

 private:
  HANDLE m_handle;
};

}  // namespace

std::unique_ptr<DriverInterface> OpenWinDriverInterface(const wchar_t* path) {
  const HANDLE handle =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // If the allocation throws, no object owns the handle yet, so it is closed here. The error is
  // set after CloseHandle, which could otherwise replace it.
  try {
    return std::make_unique<WinDriverInterface>(handle);
  } catch (...) {
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace velora::win
