// The path box's text as the package path: what pasting leaves around a path goes, the path
// itself stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "app/PackagePathText.h"

namespace {

struct PathCase {
  const wchar_t* text;
  const wchar_t* path;
};

TEST(PackagePathTextTest, TakesOffSurroundingBlanksAndOnePairOfQuotes) {
  const PathCase cases[] = {
      {LR"(C:\fw\a.bin)", LR"(C:\fw\a.bin)"},
      {LR"("C:\fw\a.bin")", LR"(C:\fw\a.bin)"},            // Explorer's "Copy as path"
      {LR"(  C:\fw\a.bin )", LR"(C:\fw\a.bin)"},           // spaces around
      {L"\tC:\\fw\\a.bin\t", LR"(C:\fw\a.bin)"},           // tabs around
      {LR"(  "C:\fw\a.bin"  )", LR"(C:\fw\a.bin)"},        // both
      {LR"("C:\my fw\a b.bin")", LR"(C:\my fw\a b.bin)"},  // spaces inside stay
      {LR"(""C:\fw\a.bin"")", LR"("C:\fw\a.bin")"},        // one pair only
      {LR"(" C:\fw\a.bin ")", LR"( C:\fw\a.bin )"},        // inside the quotes nothing goes
      {LR"("C:\fw\a.bin)", LR"("C:\fw\a.bin)"},            // a lone quote stays
      {LR"(C:\fw\a.bin")", LR"(C:\fw\a.bin")"},
      {L"\"", L"\""},
      {L"\"\"", L""},
      {L"   ", L""},
      {L"", L""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(PackagePathFromText(c.text), c.path)
        << "text: [" << testing::PrintToString(std::wstring(c.text)) << "]";
  }
}

}  // namespace
