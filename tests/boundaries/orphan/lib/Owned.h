// Named by its library.
#pragma once
