// Shared by the fuzz targets: a checked condition that stops the fuzzer with a readable
// message, a per-process scratch file, and the common checks of a finished run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "tests/support/EventRecorder.h"

namespace velora::fuzz {

// Prints `what` and aborts (libFuzzer then saves the input) when `condition` is false.
void Require(bool condition, const std::string& what);

// A file named after `name` in a scratch folder of this process in /dev/shm (else the
// temporary folder); the folder is removed when the process ends.
const std::filesystem::path& ScratchFile(const char* name);
void WriteScratch(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// A run ended by the rules every run obeys (one final event, last, value 0; progress within
// 0..100 and never decreasing), with device and package released before its final event.
void RequireFinishedRun(const test::EventRecorder& recorder);

}  // namespace velora::fuzz
