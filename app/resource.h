// Resource identifiers of Velora.exe and VeloraDemo.exe.
#pragma once

#define IDM_ABOUTBOX 0x0010 // window-menu command of the About item
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDP_SOCKETS_INIT_FAILED 103
#define IDR_MAINFRAME 128

#define IDC_FILE_PATH 1000
#define IDC_SELECT_FILE 1001
#define IDC_UPGRADE 1007
#define IDC_DEVICE_LIST 1008
#define IDC_PROGRESS 1009
#define IDC_PANEL_FRAME 1011

// Window-menu commands of VeloraDemo.exe (multiples of 16: the low four bits of a window-menu
// command belong to the system).
#define IDM_DEMO_PLUG_IN 0x0020
#define IDM_DEMO_UNPLUG 0x0030
