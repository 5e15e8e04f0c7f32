// The resources as they ended up in Velora.exe and VeloraDemo.exe: dialog templates with
// their controls, strings, the icon group, the manifest and the version information.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/resource.h"
#include "tests/app/AppUnderTest.h"

namespace velora::apptest {
namespace {

// The language the resources are looked up under unless a caller names another; its value, 0x0804,
// also appears in the version information checks.
constexpr WORD CHINESE_PRC = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Maps an executable of the program folder as data only, so its resources can be read without
// running any of its code. A failed load leaves a null handle, which each test must rule out
// first: given a null module, the resource functions would search the test program itself.
class ResourceModule {
 public:
  explicit ResourceModule(const std::wstring& exeName)
      : m_path(ProgramFolder() + L"\\" + exeName),
        m_module(::LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~ResourceModule() {
    if (m_module != nullptr) ::FreeLibrary(m_module);
  }
  // A copy would free the same module a second time.
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  HMODULE Handle() const { return m_module; }
  const std::wstring& Path() const { return m_path; }

  // The bytes of a resource in Chinese (PRC), empty when there is none.
  std::vector<BYTE> Bytes(LPCWSTR type, UINT id, WORD language = CHINESE_PRC) const {
    HRSRC found = ::FindResourceExW(m_module, type, MAKEINTRESOURCEW(id), language);
    if (found == nullptr) return {};
    // The bytes are copied out of the mapped file, so the vector stays valid after the module is
    // freed. The handle from LoadResource needs no release of its own.
    HGLOBAL loaded = ::LoadResource(m_module, found);
    const auto* data = static_cast<const BYTE*>(::LockResource(loaded));
    return data == nullptr ? std::vector<BYTE>{}
                           : std::vector<BYTE>(data, data + ::SizeofResource(m_module, found));
  }

 private:
  // Must stay declared before m_module: members are initialised in this order, and the load reads
  // the path.
  std::wstring m_path;
  HMODULE m_module;
};

// Reads an extended dialog template.
class TemplateReader {
 public:
  // Keeps a reference, not a copy, so the vector must outlive the reader; a temporary would dangle
  // after this line.
  explicit TemplateReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}

  WORD Word() { return Take<WORD>(); }
  DWORD Dword() { return Take<DWORD>(); }
  // A string, or an ordinal shown as "#<number>".
  std::wstring SzOrOrd() {
    // The first word decides the form: 0 is an empty field, 0xFFFF announces an ordinal in the
    // next word, and anything else is already the first character of a null-terminated text. The
    // words FFFF 0080 give "#128".
    const WORD first = Word();
    if (first == 0x0000) return L"";
    if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
    std::wstring text(1, static_cast<wchar_t>(first));
    // Ends on a truncated template too, because words past the end read as 0.
    for (WORD c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // Rounds up to a multiple of 4 counted from the start of the template: 13 becomes 16, and 16
  // stays 16.
  void AlignDword() { m_offset = (m_offset + 3) & ~std::size_t{3}; }
  void Skip(std::size_t count) { m_offset += count; }
  // An offset equal to the size is a template read exactly to its end, which is no overrun.
  bool Overrun() const { return m_offset > m_bytes.size(); }

 private:
  template <typename T>
  T Take() {
    // A value that does not fit in the remaining bytes reads as zero. The copy through memcpy
    // matters because fields may lie at unaligned offsets.
    T value{};
    if (m_offset + sizeof(T) <= m_bytes.size())
      std::memcpy(&value, m_bytes.data() + m_offset, sizeof(T));
    // Advances even when nothing could be read, which is what makes Overrun notice. With one byte
    // left, Word() returns 0 and leaves the offset one past the end.
    m_offset += sizeof(T);
    return value;
  }

  const std::vector<BYTE>& m_bytes;
  std::size_t m_offset = 0;
};

// One control as ParseDialog reads it. The class name has already been through ClassOf, while the
// title may still be an ordinal such as "#128".
struct Control {
  DWORD id;
  std::wstring className;
  std::wstring title;
  DWORD style;
};

// The defaults are what a missing or unreadable template yields: no style, no font and no
// controls, so the comparisons in the tests fail instead of reading garbage.
struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring title;
  WORD pointSize = 0;
  std::wstring face;
  std::vector<Control> controls;
};

// Templates name the system's predefined classes by ordinal, 0x80 for a button, which SzOrOrd
// writes in decimal as "#128". Other names, such as msctls_progress32, pass through unchanged.
std::wstring ClassOf(const std::wstring& name) {
  if (name == L"#128") return L"Button";
  if (name == L"#129") return L"Edit";
  if (name == L"#130") return L"Static";
  if (name == L"#133") return L"ComboBox";
  return name;
}

DialogTemplate ParseDialog(const std::vector<BYTE>& bytes) {
  DialogTemplate dialog;
  TemplateReader in(bytes);
  // The || fixes the order of the two reads: version first, then signature. An empty vector reads
  // as 0 and so leaves here as well.
  if (in.Word() != 1 || in.Word() != 0xFFFF) return dialog;  // not an extended template
  in.Dword();                                                // help id
  dialog.exStyle = in.Dword();
  dialog.style = in.Dword();
  const WORD count = in.Word();
  in.Skip(4 * sizeof(short));  // position and size
  in.SzOrOrd();                // menu
  in.SzOrOrd();                // class
  dialog.title = in.SzOrOrd();
  // The font fields exist only with this style bit; reading them without it would swallow the
  // start of the first control.
  if (dialog.style & DS_SETFONT) {
    dialog.pointSize = in.Word();
    in.Word();   // weight
    in.Skip(2);  // italic, character set
    dialog.face = in.SzOrOrd();
  }
  // The overrun check bounds the loop when the count promises more controls than the bytes hold.
  for (WORD i = 0; i < count && !in.Overrun(); ++i) {
    // Each control starts on a 4-byte boundary, but the strings before it can end on any even
    // offset.
    in.AlignDword();
    Control control{};
    in.Dword();  // help id
    in.Dword();  // extended style
    control.style = in.Dword();
    in.Skip(4 * sizeof(short));  // position and size
    control.id = in.Dword();
    control.className = ClassOf(in.SzOrOrd());
    control.title = in.SzOrOrd();
    // The word holds the number of bytes that follow it; reading it moves past the word itself,
    // and Skip past the data.
    in.Skip(in.Word());  // creation data
    dialog.controls.push_back(control);
  }
  return dialog;
}

// The block name joins language 0x0804 and code page 0x04b0 (1200, Unicode) in hex. A missing
// entry and an empty one both come back as an empty string.
std::wstring VersionString(const std::vector<BYTE>& info, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = L"\\StringFileInfo\\080404b0\\" + name;
  if (!::VerQueryValueW(info.data(), query.c_str(), &value, &length) || value == nullptr)
    return L"";
  return static_cast<const wchar_t*>(value);
}

// What a control must be for the program to behave as designed: its id, class and text, the
// style bits it needs and those it must not have. Positions and sizes are left to the
// template: the screenshots show them.
struct ExpectedControl {
  DWORD id;
  const wchar_t* className;
  const wchar_t* title;  // nullptr: any text but an empty one
  // Bits in neither mask go unchecked, so a template may change them without failing a test.
  DWORD styleSet;
  DWORD styleClear;
};

// A failed size check leaves only this function, not the calling test, and keeps the loop from
// indexing past the shorter list.
void ExpectControls(const DialogTemplate& dialog, const std::vector<ExpectedControl>& expected) {
  // The template's order is the tab order.
  ASSERT_EQ(dialog.controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Control& control = dialog.controls[i];
    const ExpectedControl& want = expected[i];
    SCOPED_TRACE(::testing::Message() << "control " << i << " (id " << want.id << ")");
    EXPECT_EQ(control.id, want.id);
    // Window class names are case-insensitive, so the spelling in the template may differ in case.
    EXPECT_EQ(_wcsicmp(control.className.c_str(), want.className), 0)
        << ::testing::PrintToString(control.className);
    if (want.title != nullptr) {
      EXPECT_EQ(control.title, want.title);
    } else {
      EXPECT_FALSE(control.title.empty());
    }
    // Comparing with the whole mask demands every bit of it; a test for non-zero would pass with
    // just one of them set.
    EXPECT_EQ(control.style & want.styleSet, want.styleSet) << std::hex << control.style;
    EXPECT_EQ(control.style & want.styleClear, 0u) << std::hex << control.style;
  }
}

// The id of controls the program never addresses, stored in the template as 0xFFFFFFFF.
constexpr DWORD STATIC_ID = static_cast<DWORD>(-1);

TEST(ResourceTest, MainDialogIsACaptionlessPopupWithItsControlsInTabOrder) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  const DialogTemplate dialog = ParseDialog(exe.Bytes(RT_DIALOG, IDD_MAIN_DIALOG));
  // The skin draws the whole window: no caption or frame of the system's, yet a system menu
  // (Alt+Space, the About entry) and a taskbar button.
  EXPECT_EQ(dialog.style & (WS_POPUP | WS_VISIBLE | WS_SYSMENU | DS_SETFONT),
            WS_POPUP | WS_VISIBLE | WS_SYSMENU | DS_SETFONT);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; comparing with 0 rules out either one
  // alone.
  EXPECT_EQ(dialog.style & (WS_CAPTION | WS_THICKFRAME), 0u);
  EXPECT_EQ(dialog.exStyle & WS_EX_APPWINDOW, static_cast<DWORD>(WS_EX_APPWINDOW));
  EXPECT_EQ(dialog.title, L"");
  EXPECT_EQ(dialog.pointSize, 9);
  EXPECT_EQ(dialog.face, L"MS Shell Dlg");
  // The button type is a number in the low four bits, not a set of flags. A plain push button is
  // type 0, so all of BS_TYPEMASK must be clear. A group box is type 7, which leaves 0xF & ~7 = 8
  // to be clear.
  ExpectControls(
      dialog,
      {
          // A sorted list to pick from, not to type in; shown only when there is a choice.
          {IDC_DEVICE_LIST, L"ComboBox", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT,
           WS_VISIBLE},
          {IDC_SELECT_FILE, L"Button", L"Select File", WS_VISIBLE | WS_TABSTOP,
           BS_TYPEMASK | WS_DISABLED},
          {IDC_UPGRADE, L"Button", L"UPGRADE", WS_VISIBLE | WS_TABSTOP, BS_TYPEMASK | WS_DISABLED},
          {IDC_PROGRESS, L"msctls_progress32", L"", WS_VISIBLE, PBS_MARQUEE | PBS_VERTICAL},
          // The package path can be typed as well as chosen.
          {IDC_FILE_PATH, L"Edit", L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
           ES_READONLY | ES_MULTILINE | WS_DISABLED},
          // Only marks where the skin draws the panel.
          {IDC_PANEL_FRAME, L"Button", L"", BS_GROUPBOX,
           WS_VISIBLE | WS_TABSTOP | (BS_TYPEMASK & ~BS_GROUPBOX)},
      });
}

TEST(ResourceTest, AboutBoxIsAModalBoxWithCaptionTextsAndItsDefaultButton) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  const DialogTemplate dialog = ParseDialog(exe.Bytes(RT_DIALOG, IDD_ABOUTBOX));
  EXPECT_EQ(dialog.style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  EXPECT_EQ(dialog.title, L"关于 Velora");
  EXPECT_EQ(dialog.face, L"MS Shell Dlg");
  // An icon control names its icon by ordinal in the title field, which SzOrOrd turns into this
  // form.
  const std::wstring icon = L"#" + std::to_wstring(IDR_MAINFRAME);
  ExpectControls(dialog, {
                             {STATIC_ID, L"Static", icon.c_str(), WS_VISIBLE | SS_ICON,
                              SS_TYPEMASK & ~SS_ICON},
                             // "&" in a version text must show as itself.
                             {STATIC_ID, L"Static", L"Velora，1.0 版", WS_VISIBLE | SS_NOPREFIX, 0},
                             {STATIC_ID, L"Static", nullptr, WS_VISIBLE, 0},
                             // Enter and Escape close the box through IDOK.
                             {IDOK, L"Button", L"确定", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              (BS_TYPEMASK & ~BS_DEFPUSHBUTTON) | WS_DISABLED},
                         });
}

TEST(ResourceTest, Strings) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  // The 128 passed to LoadStringW counts characters with the terminator, not bytes.
  wchar_t text[128] = {};
  ::LoadStringW(exe.Handle(), IDS_ABOUTBOX, text, 128);
  EXPECT_STREQ(text, L"关于 Velora(&A)...");
  ::LoadStringW(exe.Handle(), IDP_SOCKETS_INIT_FAILED, text, 128);
  EXPECT_STREQ(text, L"Windows 套接字初始化失败。");
}

#pragma pack(push, 2)
// An entry of the icon group as stored in the resource, 14 bytes long. Without the packing the
// DWORD member would pad the struct to 16, and each entry after the first would be read from the
// wrong place.
struct IconDirEntry {
  BYTE width, height, colourCount, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(ResourceTest, IconGroupHoldsThirteenImages) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  const std::vector<BYTE> group = exe.Bytes(RT_GROUP_ICON, IDR_MAINFRAME);
  // The group starts with three words, the last of which, at offset 4, is the number of images.
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof(count));
  ASSERT_EQ(count, 13);
  // 6 + 13 * 14 = 188 bytes; this also proves that the reads in the loop stay inside the vector.
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconDirEntry));
  std::vector<std::pair<int, int>> images;
  for (WORD i = 0; i < count; ++i) {
    IconDirEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(IconDirEntry), sizeof(entry));
    // A byte cannot hold 256, so the format stores that width as 0.
    images.emplace_back(entry.width == 0 ? 256 : entry.width, entry.bitCount);
    EXPECT_EQ(entry.width, entry.height);
    // The group only describes the images; each one is a separate RT_ICON resource under the id
    // given in its entry.
    EXPECT_FALSE(exe.Bytes(RT_ICON, entry.id).empty()) << "image " << entry.id << " is missing";
  }
  // Width and colour depth in the order of the group, so reordering the images in the icon file
  // fails the test too.
  const std::vector<std::pair<int, int>> expected = {
      {16, 4},  {32, 4},  {16, 8},  {32, 8},  {48, 8},  {16, 32}, {20, 32},
      {24, 32}, {32, 32}, {40, 32}, {48, 32}, {64, 32}, {256, 32}};
  EXPECT_EQ(images, expected);
}

TEST(ResourceTest, ManifestAsksForCommonControlsSixAsInvokerDpiAware) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  // Windows takes the manifest of an executable from the resource with id 1.
  const std::vector<BYTE> bytes = exe.Bytes(RT_MANIFEST, 1);
  const std::string manifest(bytes.begin(), bytes.end());
  // These searches compare literal text: a manifest that means the same but orders or spaces its
  // attributes differently fails.
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
}

TEST(ResourceTest, VersionInformation) {
  for (const wchar_t* exeName : {L"Velora.exe", L"VeloraDemo.exe"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(exeName)));
    const std::wstring path = ProgramFolder() + L"\\" + exeName;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    // VerQueryValueW hands back pointers into info, not copies, so they hold only as long as that
    // vector does.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

    DWORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    // Four bytes are a single language and code page pair, so there is exactly one translation.
    ASSERT_EQ(length, 4u);
    // Language in the low word, code page in the high one: the same pair that VersionString spells
    // out in its query.
    EXPECT_EQ(*translation, MAKELONG(0x0804, 1200));

    EXPECT_EQ(VersionString(info, L"FileVersion"), L"1.0.0.1");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), L"1.0.0.1");
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), exeName);
    EXPECT_EQ(VersionString(info, L"InternalName"), exeName);
    EXPECT_FALSE(VersionString(info, L"CompanyName").empty());
    EXPECT_FALSE(VersionString(info, L"ProductName").empty());
    EXPECT_FALSE(VersionString(info, L"LegalCopyright").empty());
  }
  // The description is compared for Velora.exe alone, hence outside the loop.
  std::vector<BYTE> info(
      ::GetFileVersionInfoSizeW((ProgramFolder() + L"\\Velora.exe").c_str(), nullptr));
  ASSERT_TRUE(::GetFileVersionInfoW((ProgramFolder() + L"\\Velora.exe").c_str(), 0,
                                    static_cast<DWORD>(info.size()), info.data()));
  EXPECT_EQ(VersionString(info, L"FileDescription"), L"Velora");
}

}  // namespace
}  // namespace velora::apptest
