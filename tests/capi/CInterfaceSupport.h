// What the C interface's test cases share: packages in scratch files named by UTF-8 paths,
// simulated device paths of their own, and the device list variable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files/ScratchFolder.h"

namespace velora::test {

// A path as the C interface takes it.
std::string Utf8Path(const std::filesystem::path& path);

// One section of `size` bytes for area type 1 at 0x10000, for the simulated device's product.
std::vector<std::uint8_t> OnePackage(std::size_t size = 8192);

// A "sim:" path that no other test of the process uses (the simulator keeps a device per
// path for the life of the process), with `settings` ("key=value,...") added.
std::string FreshSimDevice(const std::string& settings = {});

// Sets (or with an empty value removes) an environment variable for the library to read.
void SetEnvironment(const char* name, const std::string& value);

}  // namespace velora::test
