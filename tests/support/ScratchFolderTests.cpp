// Scratch folders made at the same moment, on several threads, never share a name, and one
// going away never takes another's files with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files/Files.h"
#include "tests/support/files/ScratchFolder.h"

namespace velora::test {
namespace {

TEST(ScratchFolder, FoldersMadeAtOnceAreDistinctAndEachKeepsItsFiles) {
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 50;
  std::mutex lock;
  std::vector<std::unique_ptr<ScratchFolder>> folders;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        auto folder = std::make_unique<ScratchFolder>("velora-scratch-test");
        folder->Write("owner.txt", {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i)});
        std::lock_guard guard(lock);
        folders.push_back(std::move(folder));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::filesystem::path> paths;
  for (const auto& folder : folders) paths.insert(folder->Path());
  ASSERT_EQ(paths.size(), folders.size()) << "two scratch folders got the same name";

  // Every other folder goes; the ones left still hold exactly what they were given.
  std::vector<std::filesystem::path> gone;
  for (std::size_t i = 0; i < folders.size(); i += 2) {
    gone.push_back(folders[i]->Path());
    folders[i].reset();
  }
  for (const std::filesystem::path& path : gone)
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const auto& folder : folders) {
    if (!folder) continue;
    EXPECT_EQ(ReadBytes(*folder / "owner.txt").size(), 2u) << folder->Path();
    EXPECT_EQ(folder->Entries(), std::vector<std::string>{"owner.txt"});
  }
}

TEST(ScratchFolder, AFileOfItsOwnIsRemovedWithItsFolder) {
  std::filesystem::path folder;
  {
    const ScratchFile file({1, 2, 3}, "package.bin");
    folder = file.Path().parent_path();
    EXPECT_EQ(ReadBytes(file.Path()), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::filesystem::path(file.WidePath()), file.Path());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace velora::test
