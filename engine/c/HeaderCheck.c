/* Compiled as C99 on its own: the C interface's header must stand alone for C callers. */
#include "velora/velora.h"
