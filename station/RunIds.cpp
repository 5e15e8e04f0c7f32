#include "station/RunIds.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace velora::station {

RunIds::RunIds() {
  // Some C++ runtimes' random_device is a fixed sequence: the clocks and this object's
  // address go into the seed too, so two processes started at once still differ.
  std::random_device device;
  const auto wall =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const auto steady =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto self = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
  std::seed_seq seed{device(),
                     device(),
                     device(),
                     device(),
                     static_cast<unsigned>(wall),
                     static_cast<unsigned>(wall >> 32),
                     static_cast<unsigned>(steady),
                     static_cast<unsigned>(steady >> 32),
                     static_cast<unsigned>(self),
                     static_cast<unsigned>(self >> 32)};
  std::mt19937_64 random(seed);
  char digits[40];
  std::snprintf(digits, sizeof digits, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  m_prefix = digits;
}

std::string RunIds::Next() {
  return m_prefix + "-" + std::to_string(++m_count);
}

}  // namespace velora::station
