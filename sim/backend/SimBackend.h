// How a program reaches simulated devices: it asks the simulator to join the device layer,
// once, at its start.
//
//   int main(int argc, char** argv) {
//     if (!velora::sim::JoinDeviceLayer()) return 1;  // before any device is opened or listed
//     ...
//   }
//
// Joining adds two entries to the device layer:
//   - the driver back-end of "sim:" paths: OpenDriverInterface(L"sim:...") opens a simulated
//     bootloader (sim/Simulator.h);
//   - the discovery of VELORA_SIM_DEVICES: OpenDiscovery() lists the "sim:" devices named there
//     (SimDeviceListDiscovery.h).
// A program that never joins has neither: a "sim:" path goes to the platform's driver, which
// does not know it, and OpenDiscovery() answers null while VELORA_SIM_DEVICES is set. Who
// joins: the command line, the demo program, the shared library when it is loaded, the
// benchmarks, the fuzz targets that run simulated devices and the test programs that link the
// simulator (tests/support/SimTestMain.cpp).
//
// Thread rules: any thread may call it, any number of times. The first call registers both
// entries; a call made meanwhile on another thread waits for it, and later calls return at
// once. Nothing is ever taken out again: the entries stay until the process ends.
#pragma once

namespace velora::sim {

// True when both entries are in the device layer. False when there was no memory for them (a
// later call tries again), or when another back-end already holds the "sim:" prefix.
[[nodiscard]] bool JoinDeviceLayer() noexcept;

}  // namespace velora::sim
