// Names for the cases of parameterised tests: GoogleTest accepts letters, digits and '_' only.
#pragma once

#include <string>
#include <string_view>

namespace velora::test {

// `text` with every character that is not a letter or a digit replaced by '_'.
std::string TestName(std::string_view text);

// For INSTANTIATE_TEST_SUITE_P: names each case after its `name` member.
struct NameOfCase {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return TestName(info.param.name);
  }
};

}  // namespace velora::test
