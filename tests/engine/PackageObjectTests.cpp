// The package object: one read of the file gives the walk's report and the SHA-256, and runs
// bound to it send its bytes without opening the file again, also many at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/Sha256.h"
#include "engine/RunDetail.h"
#include "engine/package/Package.h"
#include "engine/package/PackageWalk.h"
#include "tests/engine/EngineTestSupport.h"

namespace velora::test {
namespace {

// Kept in memory, and streamed from the open file (a bound of 0 keeps nothing).
struct Holding {
  const char* name;
  std::uint64_t memoryBound;
  bool inMemory;
};

const Holding HOLDINGS[] = {{"InMemory", Package::MEMORY_BOUND, true}, {"Streamed", 0, false}};

class PackageObject : public EngineTest, public ::testing::WithParamInterface<Holding> {
 protected:
  std::shared_ptr<const Package> Read(const ScratchFile& file) const {
    return Package::ReadPath(file.WidePath().c_str(), GetParam().memoryBound);
  }

  // Starts a run of `package` on `devicePath` and waits for its final event.
  static void Flash(const std::wstring& devicePath, std::shared_ptr<const Package> package,
                    EventRecorder& recorder, RunOutcome* outcome = nullptr) {
    void* ctx = OpenDeviceWithPackage(devicePath.c_str(), std::move(package),
                                      &EventRecorder::OnEvent, &recorder);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(upgrade_Start(ctx), 0);
    ASSERT_TRUE(recorder.WaitForFinal()) << "the run sent no final event";
    if (outcome != nullptr) *outcome = RunOutcomeOf(ctx);
    upgrade_CloseDevice(ctx);
  }
};

TEST_P(PackageObject, OneReadGivesTheWalksReportAndTheFilesDigest) {
  PackageLayout layout;
  layout.sections = {PatternSection(0x10000, 1, 5000), PatternSection(0x20000, 3, 700, 2),
                     PatternSection(0x30000, 2, 4096, 3)};
  layout.trailer = {1, 2, 3};
  const std::vector<std::uint8_t> bytes = EncodePackage(layout);
  const ScratchFile file(bytes);

  const auto package = Read(file);
  base::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  EXPECT_EQ(package->Sha256(), sha.Finish());
  EXPECT_TRUE(package->Sha256Complete());
  EXPECT_EQ(package->InMemory(), GetParam().inMemory);
  EXPECT_EQ(package->Size(), bytes.size());
  EXPECT_EQ(package->ProductId(), SIM_DEFAULT_PRODUCT);

  const PackageReport walked = WalkPackageFile(file.WidePath().c_str());
  const PackageReport& report = package->Report();
  EXPECT_TRUE(report.Valid());
  EXPECT_EQ(report.sectionsWalked, walked.sectionsWalked);
  EXPECT_EQ(report.total, walked.total);
  EXPECT_EQ(report.trailingBytes, walked.trailingBytes);
  EXPECT_EQ(report.warnings.size(), walked.warnings.size());
}

TEST_P(PackageObject, UnreadableAndMalformedFilesAreSaidSo) {
  const ScratchFolder dir("package-object");
  EXPECT_EQ(Package::ReadPath((dir / "missing.bin").wstring().c_str())->Report().error.kind,
            WalkFailure::CannotOpen);
  EXPECT_EQ(Package::ReadPath(dir.Path().wstring().c_str())->Report().error.kind,
            WalkFailure::CannotOpen);
  PackageLayout layout;
  layout.sectionCount = 2;
  layout.sections = {PatternSection(0, 1, 16)};
  const ScratchFile file(EncodePackage(layout));
  EXPECT_EQ(Read(file)->Report().error.kind, WalkFailure::ShortSectionHeader);
}

// The file is gone once the package object is made: the run still flashes its bytes, and its
// digest is the package's.
TEST_P(PackageObject, RunNeverOpensThePackageFileAgain) {
  PackageLayout layout;
  layout.sections = {PatternSection(0x10000, 1, 6000), PatternSection(0x40000, 2, 300, 5)};
#ifdef _WIN32
  // Windows removes no file that is open: a streamed package keeps it.
  if (!GetParam().inMemory) GTEST_SKIP() << "Windows keeps a file that is open";
#endif
  auto file = std::make_unique<ScratchFile>(EncodePackage(layout));
  const auto package = Read(*file);
  const std::filesystem::path path = file->Path();
  file.reset();
  ASSERT_FALSE(std::filesystem::exists(path));

  const auto device = sim::FindDevice(L"sim:");
  RunEvents recorder;
  RunOutcome outcome;
  Flash(L"sim:", package, recorder, &outcome);
  EXPECT_EQ(recorder.Final(), UPGRADE_MSG_OK);
  EXPECT_EQ(device->ReadFlash(1, 0x10000, 6000), layout.sections[0].data);
  EXPECT_EQ(device->ReadFlash(2, 0x40000, 300), layout.sections[1].data);
  EXPECT_TRUE(outcome.packageSha256Complete);
  EXPECT_EQ(outcome.packageSha256, package->Sha256());
}

// A package kept in memory sends what was checked whatever happens to the file; one streamed
// from the file fails the run instead of sending a mix of two packages.
TEST_P(PackageObject, FileRewrittenAfterTheReadNeverEndsInAMix) {
  PackageLayout layout;
  layout.sections = {PatternSection(0x10000, 1, 4096)};
#ifdef _WIN32
  // Windows lets no other program write a file that a streamed package holds open.
  if (!GetParam().inMemory) GTEST_SKIP() << "Windows refuses to write a file that is open";
#endif
  const ScratchFile file(EncodePackage(layout));
  const auto package = Read(file);
  {
    std::FILE* out = std::fopen(file.Path().string().c_str(), "r+b");
    ASSERT_NE(out, nullptr);
    const std::vector<std::uint8_t> other = PatternBytes(4096, 99);
    std::fseek(out, PACKAGE_HEADER_SIZE + SECTION_HEADER_SIZE, SEEK_SET);
    std::fwrite(other.data(), 1, other.size(), out);
    std::fclose(out);
  }
  const auto device = sim::FindDevice(L"sim:");
  RunEvents recorder;
  Flash(L"sim:", package, recorder);
  if (GetParam().inMemory) {
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_OK);
    EXPECT_EQ(device->ReadFlash(1, 0x10000, 4096), layout.sections[0].data);
  } else {
    EXPECT_EQ(recorder.Final(), UPGRADE_MSG_FILE_ERROR);
  }
}

TEST_P(PackageObject, ConcurrentRunsShareOnePackageObject) {
  PackageLayout layout;
  layout.sections = {PatternSection(0x10000, 1, 20000), PatternSection(0x80000, 2, 3000, 4)};
  const ScratchFile file(EncodePackage(layout));
  const auto package = Read(file);

  constexpr int RUNS = 6;
  std::vector<std::wstring> paths;
  for (int i = 0; i < RUNS; ++i) paths.push_back(L"sim:info2=SHARE" + std::to_wstring(i));
  std::vector<std::unique_ptr<RunEvents>> recorders;
  std::vector<RunOutcome> outcomes(RUNS);
  std::vector<std::thread> threads;
  for (int i = 0; i < RUNS; ++i) recorders.push_back(std::make_unique<RunEvents>());
  for (int i = 0; i < RUNS; ++i) {
    threads.emplace_back(
        [&, i] { Flash(paths[i], package, *recorders[i], &outcomes[static_cast<size_t>(i)]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < RUNS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorders[i]->Final(), UPGRADE_MSG_OK);
    EXPECT_EQ(outcomes[static_cast<size_t>(i)].packageSha256, package->Sha256());
    const auto device = sim::FindDevice(paths[i]);
    EXPECT_EQ(device->ReadFlash(1, 0x10000, 20000), layout.sections[0].data);
    EXPECT_EQ(device->ReadFlash(2, 0x80000, 3000), layout.sections[1].data);
  }
}

TEST_P(PackageObject, CheckAndReadinessAnswerFromTheObject) {
  PackageLayout layout;
  layout.sections = {PatternSection(0x10000, 1, 100)};
  auto file = std::make_unique<ScratchFile>(EncodePackage(layout));
  const auto package = Read(*file);
  file.reset();
  void* ctx = OpenDeviceWithPackage(L"sim:", package, nullptr, nullptr);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(upgrade_CheckFile(ctx));
  upgrade_CloseDevice(ctx);
  const RunOutcome ready = CheckRunReadiness(L"sim:", *package);
  EXPECT_EQ(ready.stage, RunStage::Finished);
  EXPECT_EQ(ready.packageProduct, SIM_DEFAULT_PRODUCT);
  EXPECT_EQ(OpenDeviceWithPackage(L"sim:", nullptr, nullptr, nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Holdings, PackageObject, ::testing::ValuesIn(HOLDINGS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velora::test
