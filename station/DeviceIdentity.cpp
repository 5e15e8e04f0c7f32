#include "station/DeviceIdentity.h"

#include "base/Utf8.h"

namespace velora::station {

DeviceIdentity IdentityOf(const discovery::DeviceInterface& present) {
  DeviceIdentity identity;
  identity.path = base::WideToUtf8ForDisplay(present.path);
  identity.serial = base::WideToUtf8ForDisplay(present.serial);
  if (present.id.vid != 0 || present.id.pid != 0) {
    identity.vid = present.id.vid;
    identity.pid = present.id.pid;
  }
  return identity;
}

// Windows hands serial numbers over in the case of the path or instance id they come from,
// not in the device's own; there they are compared without regard to ASCII case.
bool SameSerial(const std::string& listed, const std::string& wanted) {
#if defined(_WIN32)
  const auto upper = [](std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  return upper(listed) == upper(wanted);
#else
  return listed == wanted;
#endif
}

}  // namespace velora::station
