/*
 * Maps the result events of an upgrade to fixed texts, in narrow and wide form. One constant table
 * holds the narrow texts, and the wide ones are derived from it, so a text is changed in one
 * place. Both lookups return pointers to storage kept by the program, which the caller must not
 * free, and null for an event that is not in the table.
 */
#include "engine/ResultTexts.h"

#include <array>
#include <string>

#include "velora/upgrade.h"

namespace velora {
namespace {

struct ResultText {
  std::int32_t event;
  const char* text;
};

constexpr std::array<ResultText, 5> RESULT_TEXTS{{
    {UPGRADE_MSG_OK, "upgrade ok"},
    {UPGRADE_MSG_FILE_ERROR, "open file fail!"},
    {UPGRADE_MSG_DEVICE_ERROR, "open device fail!"},
    {UPGRADE_MSG_ERASE_ERROR, "erase flash fail!"},
    {UPGRADE_MSG_WRITE_ERROR, "write flash fail!"},
}};

// The texts are ASCII: widening each byte is their exact wide form.
const std::array<std::wstring, RESULT_TEXTS.size()>& WideResultTexts() {
  // Built once, on the first wide lookup that finds its event; C++ makes this initialisation safe
  // between threads. The strings are const afterwards, so pointers into them stay valid.
  static const auto wide = [] {
    std::array<std::wstring, RESULT_TEXTS.size()> texts;
    for (std::size_t i = 0; i < RESULT_TEXTS.size(); ++i) {
      for (const char* c = RESULT_TEXTS[i].text; *c != '\0'; ++c)
        texts[i] += static_cast<wchar_t>(*c);
    }
    return texts;
  }();
  return wide;
}

}  // namespace

const char* UpgradeResultText(std::int32_t event) {
  for (const ResultText& result : RESULT_TEXTS) {
    if (result.event == event) return result.text;
  }
  return nullptr;
}

const wchar_t* UpgradeResultTextWide(std::int32_t event) {
  for (std::size_t i = 0; i < RESULT_TEXTS.size(); ++i) {
    // The wide array has the table's order, so the index found here fits both.
    if (RESULT_TEXTS[i].event == event) return WideResultTexts()[i].c_str();
  }
  return nullptr;
}

}  // namespace velora
