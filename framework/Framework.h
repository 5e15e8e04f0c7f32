#pragma once
// The dialog layer in one include.

#include "framework/App.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "framework/Gdi.h"
#include "framework/Handle.h"
#include "framework/Image.h"
#include "framework/MessageMap.h"
#include "framework/Wnd.h"
