// Compiled as C++17 on its own: the public header must stand alone for outside callers.
#include "velora/upgrade.h"
