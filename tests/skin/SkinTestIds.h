#pragma once
// Resource ids of the skin tests' own resources (SkinTests.rc).

#define IDD_SKIN_TEST 210
#define IDD_SKIN_TEST_FRAMED 211
#define IDC_SKIN_UPGRADE 1007
#define IDC_SKIN_PROGRESS 1009
#define IDC_SKIN_PLAIN 1001
