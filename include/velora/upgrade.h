// Velora upgrade engine: the exported interface.
//
// A caller creates an upgrade context for a device-interface path and a firmware package
// path, may validate the package and query the device's identity, starts a run and
// receives its events through a callback on the run's own thread.
//
//   void* ctx = upgrade_OpenDevice(devicePath, packagePath, OnEvent, self);
//   if (upgrade_CheckFile(ctx)) upgrade_Start(ctx);
//   ... OnEvent(self, UPGRADE_MSG_PROGRESS, percent) ... OnEvent(self, UPGRADE_MSG_OK, 0)
//   upgrade_CloseDevice(ctx);  // after the final event (also allowed inside its callback)
//
// Closing a context while its run is still going (a mistake, or giving up on a run) is safe:
// the close returns at once, no event begins after it returned, and the run goes on to its end
// without a receiver and then frees the context itself. An event already being delivered
// when the close is called may still be finishing on the run's thread.
//
// On Windows a host may unload velora_upgrade.dll (FreeLibrary) at any time after closing its
// contexts: a run still going keeps the DLL loaded until it has ended.
//
// Functions return 0 for success and -1 for failure unless noted. Paths are wide strings.
#ifndef VELORA_UPGRADE_H
#define VELORA_UPGRADE_H

#include <cstdint>

#if defined(_WIN32)
#if defined(VELORA_UPGRADE_STATIC)
#define VELORA_API
#elif defined(VELORA_UPGRADE_BUILD)
#define VELORA_API __declspec(dllexport)
#else
#define VELORA_API __declspec(dllimport)
#endif
#define VELORA_CALLBACK __stdcall
#else
#define VELORA_API __attribute__((visibility("default")))
#define VELORA_CALLBACK
#endif

// Events of a run. Every run delivers zero or more UPGRADE_MSG_PROGRESS events followed
// by exactly one of the others (the final event), always with value 0.
enum UpgradeMsgType : std::int32_t {
  UPGRADE_MSG_OK = 256,            // every section written and verified
  UPGRADE_MSG_PROGRESS = 257,      // value: progress in percent
  UPGRADE_MSG_FILE_ERROR = 258,    // package missing, malformed or for another product
  UPGRADE_MSG_DEVICE_ERROR = 259,  // the device did not open
  UPGRADE_MSG_ERASE_ERROR = 260,   // an erase failed, or a section header became unreadable
  UPGRADE_MSG_WRITE_ERROR = 261,   // a write or its verification failed
};

// Receives each event on the run's thread; the run waits until it returns.
typedef void(VELORA_CALLBACK* UpgradeCallback)(void* user, UpgradeMsgType type, std::int32_t value);

enum DeviceProductType : std::int32_t {
  DEVICE_PRODUCT_UNKNOWN = 0,
  DEVICE_PRODUCT_KNOWN = 1,  // the device reports product 0xAABB0011
};

// The ODM byte the device reports (0 to 255), passed on uninterpreted.
enum DeviceODMType : std::uint32_t {};

// Creates a context; touches neither device nor file. Either path may be null. Returns null
// when no memory is left or a path has 260 characters or more.
VELORA_API void* upgrade_OpenDevice(const wchar_t* devicePath, const wchar_t* filePath,
                                    UpgradeCallback callback, void* user);
// Destroys a context; null is ignored. During a run (from any thread, also inside a callback)
// it only detaches the caller: no further event is delivered, and the run frees the context
// when it ends. The context must not be used again after this call.
VELORA_API void upgrade_CloseDevice(void* ctx);
// True exactly when the package is structurally valid.
VELORA_API bool upgrade_CheckFile(void* ctx);
// The last progress value a run reported; 0 before the first run. Any thread may call it.
VELORA_API std::int32_t upgrade_GetPercent(void* ctx);
// Starts a run on a new detached thread: 0 when started; -1 when no thread could be made, or
// when a run started on this context has not ended yet. A run ends when its final event's
// callback has returned, so a start from inside that callback answers -1.
VELORA_API std::int32_t upgrade_Start(void* ctx);
// A run cannot be cancelled: does nothing and returns 0.
VELORA_API std::int32_t upgrade_Stop(void* ctx);
// Identity queries: each opens the device, asks once and closes it. Out arguments are
// written only on success. text32 holds 32 bytes, text8 8 bytes, both NUL-terminated.
VELORA_API std::int32_t upgrade_GetDevType(void* ctx, DeviceProductType* type);
VELORA_API std::int32_t upgrade_GetDevInfo(void* ctx, char* text32, char* text8);
VELORA_API std::int32_t upgrade_GetAppInfo(void* ctx, char* text32, DeviceODMType* odmType);

#endif  // VELORA_UPGRADE_H
