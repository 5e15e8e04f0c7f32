// The table of driver back-ends: one prefix rule for case, and who answers which path.
#include <gtest/gtest.h>

#include "base/PathPrefix.h"
#include "device/DeviceTransport.h"
#include "device/backends/DriverBackends.h"
#include "sim/SimSettings.h"

namespace velora::device::test {
namespace {

// Checks that path prefixes match regardless of ASCII case and that each prefix belongs to one
// back-end. The first test puts the same inputs through the shared prefix helper and the
// simulator's own path check, which must agree. The others look up, register and open through the
// table, and they need the simulator back-end registered before they run.
TEST(PathPrefix, FoldsAsciiCaseOnly) {
  struct Case {
    const wchar_t* path;
    bool sim;
  };
  // U+017F, the long s, has S as its Unicode upper case, so a locale-aware or Unicode comparison
  // could accept it where this rule must not.
  for (const Case& c :
       {Case{L"sim:", true}, Case{L"SIM:x", true}, Case{L"sIm:", true}, Case{L"sim", false},
        Case{L" sim:", false}, Case{L"usb#sim:", false}, Case{L"\u017Fim:", false}}) {
    EXPECT_EQ(base::HasPathPrefix(std::wstring_view(c.path), L"sim:"), c.sim)
        << static_cast<int>(c.path[0]);
    EXPECT_EQ(sim::IsSimPath(c.path), c.sim);
  }
  EXPECT_TRUE(base::HasPathPrefix(std::string_view("SIM:product=1"), "sim:"));
}

TEST(DriverBackendTable, EachPrefixHasOneBackEndWhateverItsCase) {
  const DriverBackend* simulator = FindDriverBackend(L"SIM:product=1");
  ASSERT_NE(simulator, nullptr);  // joined by the test program's main (SimTestMain.cpp)
  EXPECT_EQ(FindDriverBackend(L"sim:"), simulator);
  // Reusing the simulator's own opener leaves the prefix as the only ground for refusal: first a
  // duplicate differing in case, then an empty one. The third call has a new prefix but no opener.
  EXPECT_FALSE(RegisterDriverBackend({L"Sim:", simulator->open}));
  EXPECT_FALSE(RegisterDriverBackend({L"", simulator->open}));
  EXPECT_FALSE(RegisterDriverBackend({L"other:", nullptr}));
  EXPECT_EQ(FindDriverBackend(L"\\\\?\\usb#vid_1209"), nullptr);  // the platform driver's
#ifndef _WIN32
  ASSERT_NE(FindDriverBackend(L"USB:1-2:0"), nullptr);
  EXPECT_NE(FindDriverBackend(L"usb:1-2:0"), simulator);
#endif
}

TEST(DriverBackendTable, AnUpperCaseSimulatorPathOpensTheSimulator) {
  CDfuDevice* device = nullptr;
  ASSERT_EQ(DeviceOpen(L"SIM:PRODUCT=0x01020304", &device), DEV_OK);
  DeviceClose(device);
}

}  // namespace
}  // namespace velora::device::test
