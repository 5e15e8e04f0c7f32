// A program built as Visual C++ builds programs (its name decoration, its calling
// conventions, no MinGW runtime) that uses velora_upgrade.dll through velora_upgrade.lib and
// the public header alone: it writes a package, checks it, asks a simulated device for its
// product, flashes the package and exits 0 once the run has reported UPGRADE_MSG_OK.
// Without the Visual C++ runtime it has no C library: it talks to kernel32 directly.
#include "velora/upgrade.h"

extern "C" {
typedef void* HANDLE;
typedef unsigned long DWORD;
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) HANDLE __stdcall CreateEventW(void* attributes, int manualReset,
                                                    int initialState, const wchar_t* name);
__declspec(dllimport) HANDLE
    __stdcall CreateFileW(const wchar_t* name, DWORD access, DWORD share, void* attributes,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) int __stdcall DeleteFileW(const wchar_t* name);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) DWORD __stdcall GetTempPathW(DWORD length, wchar_t* buffer);
__declspec(dllimport) int __stdcall SetEvent(HANDLE event);
__declspec(dllimport) DWORD __stdcall WaitForSingleObject(HANDLE handle, DWORD milliseconds);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, DWORD length,
                                              DWORD* written, void* overlapped);
}

namespace {

constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
constexpr DWORD WAIT_OBJECT_0 = 0;
HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~static_cast<unsigned long long>(0));

constexpr unsigned PRODUCT = 0xAABB0011;
constexpr unsigned SECTION_ADDRESS = 0x2000;
constexpr unsigned SECTION_LENGTH = 8192;
constexpr DWORD RUN_LIMIT_MS = 60000;
constexpr wchar_t PACKAGE_NAME[] = L"velora-vc-client.bin";

[[noreturn]] void Fail(const char* text, unsigned code) {
  DWORD length = 0;
  while (text[length] != 0) ++length;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, nullptr);
  ExitProcess(code);
}

void PutU32(unsigned char* out, unsigned value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool WriteAll(HANDLE file, const unsigned char* data, DWORD length) {
  DWORD written = 0;
  return WriteFile(file, data, length, &written, nullptr) != 0 && written == length;
}

// One section of SECTION_LENGTH bytes in area 1, the data a counting pattern.
bool WritePackage(const wchar_t* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  unsigned char header[16 + 32] = {};
  PutU32(header + 0, 0xBB7863D1);
  PutU32(header + 4, PRODUCT);
  PutU32(header + 12, 1);
  PutU32(header + 16, 0xBB7863DD);
  PutU32(header + 20, SECTION_ADDRESS);
  PutU32(header + 24, SECTION_LENGTH);
  PutU32(header + 28, 1);
  bool ok = WriteAll(file, header, sizeof(header));
  unsigned char chunk[256];
  for (unsigned offset = 0; ok && offset < SECTION_LENGTH; offset += sizeof(chunk)) {
    for (unsigned i = 0; i < sizeof(chunk); ++i)
      chunk[i] = static_cast<unsigned char>((offset + i) * 7);
    ok = WriteAll(file, chunk, sizeof(chunk));
  }
  return CloseHandle(file) != 0 && ok;
}

// What the run reported; written on the run's thread before the event is set.
struct RunEvents {
  void* ctx = nullptr;
  HANDLE finished = nullptr;
  int progressEvents = 0;
  UpgradeMsgType final = UPGRADE_MSG_PROGRESS;
  std::int32_t percentAtEnd = -1;
};

// The final event is the run's last use of the context, so it is closed right here.
void VELORA_CALLBACK OnEvent(void* user, UpgradeMsgType type, std::int32_t) {
  auto* events = static_cast<RunEvents*>(user);
  if (type == UPGRADE_MSG_PROGRESS) {
    ++events->progressEvents;
    return;
  }
  events->final = type;
  events->percentAtEnd = upgrade_GetPercent(events->ctx);
  upgrade_CloseDevice(events->ctx);
  SetEvent(events->finished);
}

}  // namespace

extern "C" void ClientMain() {
  wchar_t package[300];
  const DWORD folderLength = GetTempPathW(260, package);
  if (folderLength == 0 || folderLength > 260) Fail("no temporary folder\n", 2);
  for (DWORD i = 0; i < sizeof(PACKAGE_NAME) / sizeof(PACKAGE_NAME[0]); ++i)
    package[folderLength + i] = PACKAGE_NAME[i];
  if (!WritePackage(package)) Fail("cannot write the package\n", 3);

  RunEvents events;
  events.finished = CreateEventW(nullptr, 1, 0, nullptr);
  if (events.finished == nullptr) Fail("cannot create an event\n", 4);

  void* ctx = upgrade_OpenDevice(L"sim:product=0xAABB0011", package, &OnEvent, &events);
  if (ctx == nullptr) Fail("upgrade_OpenDevice gave no context\n", 5);
  events.ctx = ctx;
  if (!upgrade_CheckFile(ctx)) Fail("upgrade_CheckFile refused the package\n", 6);
  DeviceProductType type = DEVICE_PRODUCT_UNKNOWN;
  if (upgrade_GetDevType(ctx, &type) != 0 || type != DEVICE_PRODUCT_KNOWN)
    Fail("upgrade_GetDevType failed\n", 7);
  if (upgrade_GetPercent(ctx) != 0) Fail("upgrade_GetPercent before the run is not 0\n", 8);
  if (upgrade_Start(ctx) != 0) Fail("upgrade_Start failed\n", 9);
  // A run cannot be stopped: the call answers 0 and the run goes on.
  if (upgrade_Stop(ctx) != 0) Fail("upgrade_Stop failed\n", 10);
  if (WaitForSingleObject(events.finished, RUN_LIMIT_MS) != WAIT_OBJECT_0)
    Fail("the run never ended\n", 11);
  if (events.final != UPGRADE_MSG_OK) Fail("the run did not end with UPGRADE_MSG_OK\n", 12);
  if (events.progressEvents == 0 || events.percentAtEnd != 100)
    Fail("the run did not report progress to 100\n", 13);

  CloseHandle(events.finished);
  DeleteFileW(package);
  ExitProcess(0);
}
