/*
 * Finds two sections that claim the same device address, by sorting them by area and address and
 * sweeping once through the order.
 */
#include "cli/SharedAddresses.h"

#include <algorithm>
#include <tuple>

#include "cli/pack/ImageSegments.h"

namespace velora::cli {

std::optional<std::string> FindSharedAddresses(std::vector<SectionSpan> spans) {
  // An empty span covers no address, so it must not take part in the comparison.
  spans.erase(std::remove_if(spans.begin(), spans.end(),
                             [](const SectionSpan& span) { return span.length == 0; }),
              spans.end());
  std::stable_sort(spans.begin(), spans.end(), [](const SectionSpan& a, const SectionSpan& b) {
    return std::tie(a.areaType, a.address) < std::tie(b.areaType, b.address);
  });
  // In address order, a span clashes with another exactly when it starts before the furthest
  // end reached so far in its area.
  const SectionSpan* furthest = nullptr;
  for (const SectionSpan& span : spans) {
    // Computed in 64 bits so that a range reaching the top of the 32-bit addresses does not wrap.
    // The end is exclusive: a span starting at 0x2000 does not clash with one ending there.
    const auto end = [](const SectionSpan& s) { return std::uint64_t{s.address} + s.length; };
    if (furthest && furthest->areaType == span.areaType && span.address < end(*furthest)) {
      return furthest->source + " (" + AddressRange(furthest->address, furthest->length) +
             ") and " + span.source + " (" + AddressRange(span.address, span.length) +
             ") share addresses in area type " + std::to_string(span.areaType);
    }
    if (!furthest || furthest->areaType != span.areaType || end(span) > end(*furthest)) {
      furthest = &span;
    }
  }
  return std::nullopt;
}

}  // namespace velora::cli
