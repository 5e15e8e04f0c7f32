// The main dialog's device list without a window: items sorted by description with
// upper-cased paths, the selection a rebuild carries over, and the device "UPGRADE" takes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/DeviceListModel.h"

namespace {

using velora::discovery::DeviceInterface;

// Pass std::nullopt as the description for a device that reports none.
DeviceInterface Device(const std::wstring& path, std::optional<std::wstring> description) {
  DeviceInterface itf;
  itf.path = path;
  itf.description = std::move(description);
  return itf;
}

TEST(DeviceListModelTest, SortsByDescriptionAndKeepsUpperCasePaths) {
  CDeviceListModel model;
  // Given out of order on purpose. The device without a description gets the placeholder text,
  // whose "(" sorts before letters, so it becomes item 0 and also the upgrade target.
  model.Rebuild({Device(L"\\\\?\\usb#b", L"beta board"), Device(L"\\\\?\\usb#a", L"Alpha board"),
                 Device(L"\\\\?\\usb#c", std::nullopt)});
  ASSERT_EQ(model.GetCount(), 3);
  EXPECT_EQ(model.GetItem(0).text, L"(Unnamed DFU device)");
  EXPECT_EQ(model.GetItem(0).path, L"\\\\?\\USB#C");
  EXPECT_EQ(model.GetItem(1).text, L"Alpha board");
  EXPECT_EQ(model.GetItem(2).text, L"beta board");  // case does not count
  EXPECT_EQ(model.GetCurSel(), 0);
  EXPECT_EQ(model.UpgradePath(), L"\\\\?\\USB#C");
}

TEST(DeviceListModelTest, RebuildKeepsTheSelectedDeviceOrFallsBackToTheFirst) {
  struct Step {
    const char* name;
    std::vector<DeviceInterface> present;
    int select;         // selected before the rebuild (-2: leave as it is)
    int selectedAfter;  // -1: nothing
    const wchar_t* selectedPath;
  };
  // The steps build on each other. Selecting index 1 picks Gamma; Alpha's arrival moves it to 2,
  // and Beta's removal brings it back to 1. Once Gamma goes, the selection falls to Alpha at 0,
  // then to -1 for the empty list, and to 0 again when Gamma returns.
  const Step steps[] = {
      {"first listing", {Device(L"b", L"Beta"), Device(L"g", L"Gamma")}, -2, 0, L"B"},
      {"a device sorting first arrives",
       {Device(L"a", L"Alpha"), Device(L"b", L"Beta"), Device(L"g", L"Gamma")},
       1,
       2,
       L"G"},
      {"another one goes", {Device(L"a", L"Alpha"), Device(L"g", L"Gamma")}, -2, 1, L"G"},
      {"the selected one goes", {Device(L"a", L"Alpha"), Device(L"b", L"Beta")}, -2, 0, L"A"},
      {"all gone", {}, -2, -1, nullptr},
      {"back again", {Device(L"g", L"Gamma")}, -2, 0, L"G"},
  };
  // One model serves all steps, since the selection carried from one rebuild to the next is what
  // is tested.
  CDeviceListModel model;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.select != -2) model.SetCurSel(step.select);
    model.Rebuild(step.present);
    EXPECT_EQ(model.GetCurSel(), step.selectedAfter);
    // With nothing selected the index is -1, so there is no item to look up.
    if (step.selectedPath != nullptr) {
      EXPECT_EQ(model.GetItem(model.GetCurSel()).path, step.selectedPath);
    }
  }
}

TEST(DeviceListModelTest, UpgradeTakesItemZeroWhateverIsSelected) {
  CDeviceListModel model;
  EXPECT_EQ(model.UpgradePath(), L"");
  // Beta is listed first but sorts to index 1. Selecting it must leave the upgrade path at Alpha,
  // the item at 0.
  model.Rebuild({Device(L"beta", L"Beta"), Device(L"alpha", L"Alpha")});
  model.SetCurSel(1);
  EXPECT_EQ(model.UpgradePath(), L"ALPHA");
  // Valid indexes are 0 and 1 here, so 7 drops the earlier selection instead of keeping it.
  model.SetCurSel(7);  // outside the list: no selection
  EXPECT_EQ(model.GetCurSel(), -1);
  model.Clear();
  EXPECT_EQ(model.GetCount(), 0);
  EXPECT_EQ(model.GetCurSel(), -1);
  EXPECT_EQ(model.UpgradePath(), L"");
}

}  // namespace
