/*
 * Turns a broken expectation into a message on stderr and an abort, and builds the other helpers
 * on that check. An input reaches disk in two steps: a path is asked for by name, then the bytes
 * are written to it, replacing what the previous input left. After a run, the recorded events are
 * checked before the state held at the final event.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "device/DeviceTransport.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::fuzz {

void Require(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "\n*** check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

const std::filesystem::path& ScratchFile(const char* name) {
  // Memory-backed where the system has it: rewriting a file on disk for every input costs
  // more than the input's run.
  static const test::ScratchFolder folder("velora-fuzz", std::filesystem::is_directory("/dev/shm")
                                                             ? std::filesystem::path("/dev/shm")
                                                             : std::filesystem::path());
  // Lives as long as the process. Adding a name moves no map node, so references returned earlier
  // stay valid.
  static std::map<std::string, std::filesystem::path> paths;
  auto it = paths.find(name);
  if (it == paths.end()) it = paths.emplace(name, folder / (std::string(name) + ".bin")).first;
  return it->second;
}

void WriteScratch(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  Require(file != nullptr, "cannot create " + path.string());
  // An empty input needs no write: opening with "wb" has already cut the file to zero length.
  Require(size == 0 || std::fwrite(data, 1, size, file.get()) == size,
          "cannot write " + path.string());
}

void RequireFinishedRun(const test::EventRecorder& recorder) {
  const std::string broken = test::CheckEventRules(recorder.Events());
  Require(broken.empty(), "event rules: " + broken);
  const test::FinalSnapshot snapshot = recorder.Snapshot();
  Require(snapshot.registeredDevices == 0, "a device was still registered at the final event");
  Require(snapshot.simInterfaces == 0, "a driver interface was still open at the final event");
  Require(!snapshot.packageOpen, "the package file was still open at the final event");
  // Unlike the snapshot, this reads the registry at the time of the call.
  Require(DeviceRegistryCount() == 0, "a device stayed registered after the run");
}

}  // namespace velora::fuzz
