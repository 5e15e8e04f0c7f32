#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "device/DeviceTransport.h"

namespace velora::fuzz {

void Require(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "\n*** check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

struct ScratchFiles {
  ~ScratchFiles() {
    for (const auto& [name, path] : paths) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
  std::map<std::string, std::filesystem::path> paths;
};

ScratchFiles& Scratch() {
  static ScratchFiles files;
  return files;
}

}  // namespace

const std::filesystem::path& ScratchFile(const char* name) {
  auto& paths = Scratch().paths;
  auto it = paths.find(name);
  if (it == paths.end()) {
    // Memory-backed where the system has it: rewriting a file on disk for every input costs
    // more than the input's run.
    std::error_code error;
    const auto dir = std::filesystem::is_directory("/dev/shm", error)
                         ? std::filesystem::path("/dev/shm")
                         : std::filesystem::temp_directory_path();
    const auto path =
        dir / ("velora-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()) + ".bin");
    it = paths.emplace(name, path).first;
  }
  return it->second;
}

void WriteScratch(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  Require(file != nullptr, "cannot create " + path.string());
  Require(size == 0 || std::fwrite(data, 1, size, file.get()) == size,
          "cannot write " + path.string());
}

void RequireFinishedRun(const testing::RunRecorder& recorder) {
  const std::string broken = testing::CheckEventRules(recorder.Events());
  Require(broken.empty(), "event rules: " + broken);
  const testing::FinalSnapshot snapshot = recorder.Snapshot();
  Require(snapshot.registeredDevices == 0, "a device was still registered at the final event");
  Require(snapshot.simInterfaces == 0, "a driver interface was still open at the final event");
  Require(!snapshot.packageOpen, "the package file was still open at the final event");
  Require(DeviceRegistryCount() == 0, "a device stayed registered after the run");
}

}  // namespace velora::fuzz
