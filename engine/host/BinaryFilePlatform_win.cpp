#include "engine/host/BinaryFilePlatform.h"

#include <stdio.h>

namespace velora::host {

std::FILE* OpenForBinaryRead(const wchar_t* path) { return _wfopen(path, L"rb"); }

bool Seek64(std::FILE* file, std::int64_t offset, int origin) {
  return _fseeki64(file, offset, origin) == 0;
}

}  // namespace velora::host
