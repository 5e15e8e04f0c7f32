// Classes: CVeloraApp — the application object: prepares the platform, runs the main
// dialog modally and ends the program when it closes.
#pragma once

#include "framework/App.h"

class CVeloraApp : public CWinApp {
public:
    CVeloraApp();

    // Returns FALSE in every case: the program's life is the main dialog's modal run, so the
    // framework never enters a message loop of its own.
    BOOL InitInstance() override;
};

extern CVeloraApp theApp;
