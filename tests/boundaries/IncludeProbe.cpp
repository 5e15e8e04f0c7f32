// Compiled once per case of tests/boundaries/CMakeLists.txt: includes the one header the case
// names, as a target that links only the case's library.
#include VELORA_PROBE_HEADER

int VeloraIncludeProbe() {
  return 0;
}
