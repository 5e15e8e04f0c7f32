#pragma once
// The dialog layer in one include.
//
// A program: one static object of a CWinApp subclass whose InitInstance runs the main
// dialog with DoModal and returns FALSE; link velora_framework_winmain for the entry point.
//
//   class CMyApp : public CWinApp {
//       BOOL InitInstance() override
//       {
//           CWinApp::InitInstance();
//           CMyDlg dlg;
//           m_pMainWnd = &dlg;
//           dlg.DoModal();
//           return FALSE;
//       }
//   };
//   CMyApp theApp;
//
// A dialog: derive from CDialogEx (or a skinned CUIDialog), give the template id, write
// a message map that chains to the base's, bind controls in DoDataExchange with
// DDX_Control, and call the base OnInitDialog first in an override (Dialog.h).

#include "framework/App.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "framework/Gdi.h"
#include "framework/Image.h"
#include "framework/MessageMap.h"
#include "framework/Wnd.h"
