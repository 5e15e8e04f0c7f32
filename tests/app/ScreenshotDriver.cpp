// Takes the documentation's screenshots of VeloraDemo.exe: the main dialog idle, during an
// upgrade, with the result box, and the About box. Run it in the program folder under a
// display (tests/app/take-screenshots.sh does); it writes 24-bit BMP files into the folder
// given as its argument.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/resource.h"
#include "tests/app/AppUnderTest.h"
#include "tests/app/PackageFile.h"
#include "tests/support/files/Files.h"

using namespace velora::apptest;

namespace {

// The smallest rectangle around both, so that a box reaching beyond the dialog is captured whole.
RECT Union(const RECT& a, const RECT& b) {
  RECT both;
  ::UnionRect(&both, &a, &b);
  return both;
}

RECT WindowRect(HWND hWnd) {
  RECT rect{};
  ::GetWindowRect(hWnd, &rect);
  return rect;
}

// The main dialog's visible part: its window region starts 8 pixels in and ends 3 before
// the right and bottom edges.
RECT DialogShape(HWND hDialog) {
  // A window that is gone gives a zero rectangle, which the insets turn into a width of -3 - 8 =
  // -11; CaptureScreen refuses that.
  RECT rect = WindowRect(hDialog);
  rect.left += 8;
  rect.top += 8;
  rect.right -= 3;
  rect.bottom -= 3;
  return rect;
}

// Copies from the screen rather than from a window, so anything lying on top of the rectangle ends
// up in the picture. Returns false for an empty rectangle, an incomplete read or a failed write.
bool CaptureScreen(const RECT& rect, const std::wstring& path) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC hScreen = ::GetDC(nullptr);
  HDC hMemory = ::CreateCompatibleDC(hScreen);
  HBITMAP hBitmap = ::CreateCompatibleBitmap(hScreen, width, height);
  // The old object is put back right after the copy, because GetDIBits requires a bitmap that is
  // not selected into any device context.
  HGDIOBJ hOld = ::SelectObject(hMemory, hBitmap);
  ::BitBlt(hMemory, 0, 0, width, height, hScreen, rect.left, rect.top, SRCCOPY);
  ::SelectObject(hMemory, hOld);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;  // bottom-up, as BMP files store rows
  info.biPlanes = 1;
  // At 24 bits there is no colour table, so the header alone can stand in for a BITMAPINFO and the
  // pixels follow the headers directly in the file.
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // BMP rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes and are stored in 304.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<std::size_t>(stride) * height);
  const int rows = ::GetDIBits(hMemory, hBitmap, 0, height, pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ::DeleteObject(hBitmap);
  ::DeleteDC(hMemory);
  ::ReleaseDC(nullptr, hScreen);
  // Checked only after the GDI objects are released, so a failed read does not leak them.
  if (rows != height) return false;

  BITMAPFILEHEADER file{};
  // Stored low byte first, this puts the letters "BM" at the start of the file.
  file.bfType = 0x4D42;
  // 14 + 40 = 54 bytes of headers before the first pixel.
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info), sizeof(info));
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  // The stream remembers a failure to open or write, so one test at the end covers all of it.
  return static_cast<bool>(out);
}

// Lets the program finish painting before a capture.
void Settle() {
  std::this_thread::sleep_for(1500ms);
}

bool Shoot(const RECT& rect, const std::wstring& folder, const wchar_t* name) {
  const bool ok = CaptureScreen(rect, folder + L"\\" + name + L".bmp");
  std::fwprintf(ok ? stdout : stderr, L"%ls %ls\n", ok ? L"captured" : L"cannot capture", name);
  return ok;
}

}  // namespace

// Walks one program instance through its states and photographs each. Exits with 0 when every
// picture was taken, 1 when something failed and 2 on wrong usage.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: app_screenshots <output folder>\n");
    return 2;
  }
  const std::wstring folder = argv[1];

  const std::filesystem::path packageFolder = L"C:\\firmware";
  std::filesystem::create_directories(packageFolder);
  const std::wstring package = (packageFolder / L"velora-demo-1.0.bin").wstring();
  velora::test::WriteBytes(package, DemoPackage(1024 * 1024));

  int failures = 0;
  {
    // Declared in an inner block so that it is destroyed before the package folder is deleted.
    AppUnderTest app(L"VeloraDemo.exe");
    if (app.Dialog() == nullptr) {
      std::fwprintf(stderr, L"the main dialog did not appear\n");
      return 1;
    }
    app.SetPackagePath(package);
    Settle();
    failures += !Shoot(DialogShape(app.Dialog()), folder, L"main-idle");

    app.ClickUpgrade();
    // No Settle before this picture: the upgrade keeps moving, and a pause would show a later
    // position.
    WaitFor([&] { return app.ProgressPosition() >= 57; });
    failures += !Shoot(DialogShape(app.Dialog()), folder, L"main-upgrading");

    std::optional<MessageBoxWindow> box = app.WaitForMessageBox();
    if (box) {
      Settle();
      failures +=
          !Shoot(Union(DialogShape(app.Dialog()), WindowRect(box->hWnd)), folder, L"main-result");
      app.Dismiss(*box);
    } else {
      ++failures;
    }

    app.SystemCommand(IDM_ABOUTBOX);
    // "#32770" is the system's class for dialogs, which message boxes share, so the title is
    // needed to tell the About box apart.
    const HWND hAbout = app.WaitForWindow(L"#32770", L"关于 Velora");
    if (hAbout != nullptr) {
      Settle();
      failures += !Shoot(Union(DialogShape(app.Dialog()), WindowRect(hAbout)), folder, L"about");
      Click(::GetDlgItem(hAbout, IDOK));
      app.WaitUntilGone(hAbout);
    } else {
      ++failures;
    }
    ::PostMessageW(app.Dialog(), WM_CLOSE, 0, 0);
    app.WaitForExit();
  }
  // With an error code, remove_all does not throw on a file system error, and a failed cleanup
  // leaves the exit code alone.
  std::error_code ignored;
  std::filesystem::remove_all(packageFolder, ignored);
  return failures == 0 ? 0 : 1;
}
