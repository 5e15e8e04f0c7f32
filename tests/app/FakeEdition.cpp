/*
 * Supplies the program's AppEdition() for the tests from one function-local static, so the dialog
 * and TestDiscovery() share the same FakeDiscovery.
 */
#include "tests/app/FakeEdition.h"

namespace velora::apptest {
namespace {

class FakeEdition : public CAppEdition {
 public:
  discovery::DeviceDiscovery& Discovery() override { return m_discovery; }
  FakeDiscovery m_discovery;
};

FakeEdition& Edition() {
  static FakeEdition edition;
  return edition;
}

}  // namespace

FakeDiscovery& TestDiscovery() {
  return Edition().m_discovery;
}

}  // namespace velora::apptest

CAppEdition& AppEdition() {
  return velora::apptest::Edition();
}
