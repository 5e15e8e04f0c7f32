// Named by no library.
#pragma once
