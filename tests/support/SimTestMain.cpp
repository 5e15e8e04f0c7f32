// The main of the test programs that link the simulator: like every program that reaches
// simulated devices, it joins the simulator to the device layer first, then runs the tests.
#include <gtest/gtest.h>

#include <cstdio>

#include "sim/backend/SimBackend.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!velora::sim::JoinDeviceLayer()) {
    std::fprintf(stderr, "the simulator could not join the device layer\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
