/*
 * Formats one reading of the system clock as the UTC text that UtcTimestamp returns.
 */
#include "station/UtcTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace velora::station {

std::string UtcTimestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  // Taken from the same reading as the seconds: 61500 ms since the epoch leaves 500, printed as
  // .500.
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[96];  // room for any int the fields could hold, so nothing is cut
  // tm counts years from 1900 and months from 0.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace velora::station
