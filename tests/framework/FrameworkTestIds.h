#pragma once
// Resource ids of the framework tests' own resources (FrameworkTests.rc).

#define IDD_FRAMEWORK_TEST 200
#define IDD_MISSING 299
#define IDC_TEST_BUTTON 1001
#define IDC_TEST_COMBO 1002
#define IDC_TEST_PROGRESS 1003
#define IDC_TEST_EDIT 1004
#define IDC_TEST_OWNERDRAW 1005
#define IDS_TEST_CHINESE 300
#define IDS_TEST_ASCII 301
