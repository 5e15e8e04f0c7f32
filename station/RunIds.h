// The ids that pair a run's started line with its result line in a record that several
// stations (and several processes of one station, one after the other) write: "<32 hex digits>-
// <n>", the digits drawn at random once per RunIds, n counting its runs from 1.
#pragma once

#include <cstdint>
#include <string>

namespace velora::station {

class RunIds {
 public:
  RunIds();

  std::string Next();

 private:
  std::string m_prefix;
  std::uint64_t m_count = 0;
};

}  // namespace velora::station
