// The edition the dialog tests link: a discovery whose answer the test sets.
#pragma once

#include <vector>

#include "app/AppEdition.h"

namespace velora::apptest {

class FakeDiscovery : public discovery::DeviceDiscovery {
 public:
  bool ListPresent(std::vector<discovery::DeviceInterface>& present) override {
    ++listCalls;
    present.clear();
    if (!available) return false;
    present = devices;
    return true;
  }

  std::vector<discovery::DeviceInterface> devices;
  bool available = true;  // false: the set of present devices cannot be had
  int listCalls = 0;
};

FakeDiscovery& TestDiscovery();

}  // namespace velora::apptest
