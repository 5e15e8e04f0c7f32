/*
 * Copies the text and overwrites characters in place: the length stays the same, and different
 * texts can give equal names.
 */
#include "tests/support/files/TestNames.h"

namespace velora::test {

std::string TestName(std::string_view text) {
  std::string name(text);
  for (char& ch : name) {
    const bool letterOrDigit =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!letterOrDigit) ch = '_';
  }
  return name;
}

}  // namespace velora::test
