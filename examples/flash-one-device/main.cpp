// flash-one-device: flashes one firmware package onto one bootloader device through the
// Velora library, with a progress bar on the terminal.
//
//   flash-one-device DEVICE PACKAGE
//
// DEVICE is a device path as `velora list` prints it (for example usb:1-4.2:0 on Linux), or
// a simulated device such as sim:image1=flash.img. Exit code 0 when the upgrade succeeded.
#include <velora/upgrade.h>

#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

namespace {

// What the run's thread hands to the main thread.
struct Run {
  void* context = nullptr;
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  UpgradeMsgType result = UPGRADE_MSG_OK;
};

const char* ResultText(UpgradeMsgType type) {
  switch (type) {
    case UPGRADE_MSG_OK: return "upgrade ok";
    case UPGRADE_MSG_FILE_ERROR: return "open file fail!";
    case UPGRADE_MSG_DEVICE_ERROR: return "open device fail!";
    case UPGRADE_MSG_ERASE_ERROR: return "erase flash fail!";
    case UPGRADE_MSG_WRITE_ERROR: return "write flash fail!";
    default: return "upgrade fail!";
  }
}

void ShowProgress(int percent) {
  constexpr int WIDTH = 40;
  const int filled = percent * WIDTH / 100;
  std::fprintf(stderr, "\r[%s%s] %3d %%", std::string(filled, '#').c_str(),
               std::string(WIDTH - filled, ' ').c_str(), percent);
  std::fflush(stderr);
}

// Called on the run's own thread; the run waits until it returns.
void VELORA_CALLBACK OnUpgradeEvent(void* user, UpgradeMsgType type, std::int32_t value) {
  Run& run = *static_cast<Run*>(user);
  if (type == UPGRADE_MSG_PROGRESS) {
    ShowProgress(value);
    return;
  }
  // The final event: the context may be destroyed right here, and the run touches it no more.
  upgrade_CloseDevice(run.context);
  std::lock_guard<std::mutex> lock(run.mutex);
  run.finished = true;
  run.result = type;
  run.ended.notify_one();
}

// A command-line argument in the locale's encoding as the wide path the library takes.
bool Widen(const char* text, std::wstring& wide) {
  std::mbstate_t state{};
  const char* source = text;
  const std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
  if (length == static_cast<std::size_t>(-1)) return false;
  wide.assign(length, L'\0');
  source = text;
  state = std::mbstate_t{};
  std::mbsrtowcs(&wide[0], &source, length, &state);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: flash-one-device DEVICE PACKAGE\n");
    return 2;
  }
  std::setlocale(LC_CTYPE, "");
  std::wstring device, package;
  if (!Widen(argv[1], device) || !Widen(argv[2], package)) {
    std::fprintf(stderr, "flash-one-device: an argument is not valid text in this locale\n");
    return 2;
  }

  Run run;
  run.context = upgrade_OpenDevice(device.c_str(), package.c_str(), OnUpgradeEvent, &run);
  if (run.context == nullptr) {
    std::fprintf(stderr,
                 "flash-one-device: no upgrade context (a path of 260 characters or more?)\n");
    return 2;
  }
  if (!upgrade_CheckFile(run.context)) {
    std::fprintf(stderr, "flash-one-device: %s is not a valid firmware package\n", argv[2]);
    upgrade_CloseDevice(run.context);
    return 3;
  }
  if (upgrade_Start(run.context) != 0) {
    std::fprintf(stderr, "flash-one-device: the upgrade could not be started\n");
    upgrade_CloseDevice(run.context);
    return 1;
  }

  std::unique_lock<std::mutex> lock(run.mutex);
  run.ended.wait(lock, [&run] { return run.finished; });
  std::fprintf(stderr, "\n");
  std::printf("%s\n", ResultText(run.result));
  return run.result == UPGRADE_MSG_OK ? 0 : 1;
}
