// The resources as they ended up in Velora.exe and VeloraDemo.exe: dialog templates with
// their controls, strings, the icon group, the manifest and the version information.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/resource.h"
#include "tests/app/AppUnderTest.h"

namespace velora::apptest {
namespace {

// Works out as 0x0804, the language also found in the version information's block name and
// translation.
constexpr WORD CHINESE_PRC = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Maps a program as a data file, so its resources can be read without running any of its code, and
// lets go of it in the destructor.
class ResourceModule {
 public:
  // `m_path` has to be declared before `m_module`, whose initialiser reads it. A failed load gives
  // a null handle, which the tests check before anything else.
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
    // LockResource gives a pointer into the mapped module and needs no unlocking. The bytes are
    // copied, so the result stays usable after the module is freed.
    HGLOBAL loaded = ::LoadResource(m_module, found);
    const auto* data = static_cast<const BYTE*>(::LockResource(loaded));
    return data == nullptr ? std::vector<BYTE>{} : std::vector<BYTE>(data, data + ::SizeofResource(m_module, found));
  }

 private:
  std::wstring m_path;
  HMODULE m_module;
};

// Reads an extended dialog template.
class TemplateReader {
 public:
  // Keeps a reference and no copy, so the vector has to outlive the reader.
  explicit TemplateReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}

  WORD Word() { return Take<WORD>(); }
  DWORD Dword() { return Take<DWORD>(); }
  short Short() { return static_cast<short>(Take<WORD>()); }
  // A string, or an ordinal shown as "#<number>".
  std::wstring SzOrOrd() {
    // The first word decides: 0 is an empty entry, 0xFFFF says that a number follows, and anything
    // else is already the first character. The words FFFF 0080 thus give "#128".
    const WORD first = Word();
    if (first == 0x0000) return L"";
    if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
    std::wstring text(1, static_cast<wchar_t>(first));
    // Ends on truncated data too, because reads past the end give 0.
    for (WORD c = Word(); c != 0; c = Word()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8. The offset counts from the start
  // of the template, which is what the alignment refers to.
  void AlignDword() { m_offset = (m_offset + 3) & ~std::size_t{3}; }
  void Skip(std::size_t count) { m_offset += count; }
  // Standing exactly at the end is still fine; only a read or skip beyond it counts.
  bool Overrun() const { return m_offset > m_bytes.size(); }

 private:
  template <typename T>
  T Take() {
    // Past the end the value stays 0, but the offset moves on all the same, so Overrun() reports
    // the short template later. memcpy is used because a DWORD may start at an offset that is not
    // a multiple of 4.
    T value{};
    if (m_offset + sizeof(T) <= m_bytes.size()) std::memcpy(&value, m_bytes.data() + m_offset, sizeof(T));
    m_offset += sizeof(T);
    return value;
  }

  const std::vector<BYTE>& m_bytes;
  std::size_t m_offset = 0;
};

struct Control {
  DWORD id;
  std::wstring className;
  std::wstring title;
  DWORD style;
  short x, y, cx, cy;
  bool operator==(const Control&) const = default;
};

// The defaults are what ParseDialog returns for something that is not an extended template, so a
// missing resource shows up as failed comparisons.
struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short cx = 0, cy = 0;
  std::wstring title;
  WORD pointSize = 0;
  std::wstring face;
  std::vector<Control> controls;
};

// The numbers are the predefined codes of the standard window classes, 0x80 to 0x85 in the
// template. Classes stored by name, such as the progress bar's, pass through unchanged.
std::wstring ClassOf(const std::wstring& name) {
  if (name == L"#128") return L"Button";
  if (name == L"#129") return L"Edit";
  if (name == L"#130") return L"Static";
  if (name == L"#133") return L"ComboBox";
  return name;
}

// The fields have no positions of their own: each starts where the one before it ended. Values
// that no test needs still have to be read, or everything after them would shift.
DialogTemplate ParseDialog(const std::vector<BYTE>& bytes) {
  DialogTemplate dialog;
  TemplateReader in(bytes);
  if (in.Word() != 1 || in.Word() != 0xFFFF) return dialog;  // not an extended template
  in.Dword();                                                // help id
  dialog.exStyle = in.Dword();
  dialog.style = in.Dword();
  const WORD count = in.Word();
  // The dialog's x and y, which no test looks at.
  in.Short();
  in.Short();
  dialog.cx = in.Short();
  dialog.cy = in.Short();
  in.SzOrOrd();  // menu
  in.SzOrOrd();  // class
  dialog.title = in.SzOrOrd();
  // The font fields exist only with this style bit; reading them without it would eat into the
  // first control.
  if (dialog.style & DS_SETFONT) {
    dialog.pointSize = in.Word();
    in.Word();  // weight
    in.Skip(2);  // italic, character set
    dialog.face = in.SzOrOrd();
  }
  // The overrun check stops a damaged count from filling the list with zeroed controls.
  for (WORD i = 0; i < count && !in.Overrun(); ++i) {
    // Each control starts on a 4-byte boundary, but the strings before it can end on any even
    // offset.
    in.AlignDword();
    Control control{};
    in.Dword();  // help id
    in.Dword();  // extended style
    control.style = in.Dword();
    control.x = in.Short();
    control.y = in.Short();
    control.cx = in.Short();
    control.cy = in.Short();
    control.id = in.Dword();
    control.className = ClassOf(in.SzOrOrd());
    control.title = in.SzOrOrd();
    // The word read first is the number of bytes to pass over.
    in.Skip(in.Word());  // creation data
    dialog.controls.push_back(control);
  }
  return dialog;
}

// 0804 is the language and 04b0 is code page 1200 in hexadecimal, which names the string block. A
// missing name gives an empty string; otherwise the text is copied out of `info`.
std::wstring VersionString(const std::vector<BYTE>& info, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = L"\\StringFileInfo\\080404b0\\" + name;
  if (!::VerQueryValueW(info.data(), query.c_str(), &value, &length) || value == nullptr) return L"";
  return static_cast<const wchar_t*>(value);
}

TEST(ResourceTest, MainDialogTemplate) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  const DialogTemplate dialog = ParseDialog(exe.Bytes(RT_DIALOG, IDD_MAIN_DIALOG));
  EXPECT_EQ(dialog.style, 0x90080048u);
  EXPECT_EQ(dialog.exStyle, 0x00040000u);
  EXPECT_EQ(dialog.cx, 306);
  EXPECT_EQ(dialog.cy, 253);
  EXPECT_EQ(dialog.title, L"");
  EXPECT_EQ(dialog.pointSize, 9);
  EXPECT_EQ(dialog.face, L"MS Shell Dlg");
  const std::vector<Control> expected = {
      {IDC_DEVICE_LIST, L"ComboBox", L"", 0x40210103, 82, 60, 131, 46},
      {IDC_SELECT_FILE, L"Button", L"Select File", 0x50010000, 221, 149, 55, 18},
      {IDC_UPGRADE, L"Button", L"UPGRADE", 0x50010000, 105, 177, 79, 20},
      {IDC_PROGRESS, L"msctls_progress32", L"", 0x50000000, 17, 214, 272, 11},
      {IDC_FILE_PATH, L"Edit", L"", 0x50810080, 25, 152, 188, 13},
      {IDC_PANEL_FRAME, L"Button", L"", 0x40000007, 17, 69, 272, 142},
  };
  // Stops the test on a different count, since the loop indexes both lists.
  ASSERT_EQ(dialog.controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dialog.controls[i].id, expected[i].id);
    // Window class names do not depend on case, so the spelling in the template may differ from
    // the expected one.
    EXPECT_EQ(_wcsicmp(dialog.controls[i].className.c_str(), expected[i].className.c_str()), 0)
        << ::testing::PrintToString(dialog.controls[i].className);
    EXPECT_EQ(dialog.controls[i].title, expected[i].title);
    EXPECT_EQ(dialog.controls[i].style, expected[i].style);
    EXPECT_EQ(dialog.controls[i].x, expected[i].x);
    EXPECT_EQ(dialog.controls[i].y, expected[i].y);
    EXPECT_EQ(dialog.controls[i].cx, expected[i].cx);
    EXPECT_EQ(dialog.controls[i].cy, expected[i].cy);
  }
}

TEST(ResourceTest, AboutBoxTemplate) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  const DialogTemplate dialog = ParseDialog(exe.Bytes(RT_DIALOG, IDD_ABOUTBOX));
  EXPECT_EQ(dialog.style, 0x80C800C8u);
  EXPECT_EQ(dialog.cx, 170);
  EXPECT_EQ(dialog.cy, 62);
  EXPECT_EQ(dialog.title, L"关于 Velora");
  EXPECT_EQ(dialog.face, L"MS Shell Dlg");
  ASSERT_EQ(dialog.controls.size(), 4u);
  // A title given as a number: the control refers to a resource by its id and carries no text.
  EXPECT_EQ(dialog.controls[0].title, L"#128");
  EXPECT_EQ(dialog.controls[0].style, 0x50000003u);
  EXPECT_EQ(dialog.controls[1].title, L"Velora，1.0 版");
  EXPECT_EQ(dialog.controls[1].style, 0x50020080u);
  EXPECT_EQ(dialog.controls[2].style, 0x50020000u);
  EXPECT_FALSE(dialog.controls[2].title.empty());
  EXPECT_EQ(dialog.controls[3].id, static_cast<DWORD>(IDOK));
  EXPECT_EQ(dialog.controls[3].title, L"确定");
  EXPECT_EQ(dialog.controls[3].style, 0x50030001u);
  EXPECT_EQ(dialog.controls[3].x, 113);
  EXPECT_EQ(dialog.controls[3].y, 41);
}

TEST(ResourceTest, Strings) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  wchar_t text[128] = {};
  ::LoadStringW(exe.Handle(), IDS_ABOUTBOX, text, 128);
  EXPECT_STREQ(text, L"关于 Velora(&A)...");
  ::LoadStringW(exe.Handle(), IDP_SOCKETS_INIT_FAILED, text, 128);
  EXPECT_STREQ(text, L"Windows 套接字初始化失败。");
}

#pragma pack(push, 2)
// The packing makes this 14 bytes, as stored in the group. With default alignment it would be
// padded to 16 and the entries after the first would be misread.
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
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof(count));
  ASSERT_EQ(count, 13);
  // A 6-byte header and 13 entries of 14 bytes make 188 bytes, with nothing left over.
  ASSERT_EQ(group.size(), 6 + count * sizeof(IconDirEntry));
  std::vector<std::pair<int, int>> images;
  for (WORD i = 0; i < count; ++i) {
    IconDirEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(IconDirEntry), sizeof(entry));
    // The width is a single byte, so 256 does not fit and is stored as 0.
    images.emplace_back(entry.width == 0 ? 256 : entry.width, entry.bitCount);
    EXPECT_EQ(entry.width, entry.height);
    // The group only describes the images; the pixels are a separate resource found through this
    // id.
    EXPECT_FALSE(exe.Bytes(RT_ICON, entry.id).empty()) << "image " << entry.id << " is missing";
  }
  const std::vector<std::pair<int, int>> expected = {
      {16, 4}, {32, 4}, {16, 8}, {32, 8}, {48, 8}, {16, 32}, {20, 32},
      {24, 32}, {32, 32}, {40, 32}, {48, 32}, {64, 32}, {256, 32}};
  // The order counts as well as the sizes and colour depths.
  EXPECT_EQ(images, expected);
}

TEST(ResourceTest, ManifestAsksForCommonControlsSixAsInvokerDpiAware) {
  ResourceModule exe(L"Velora.exe");
  ASSERT_NE(exe.Handle(), nullptr);
  const std::vector<BYTE> bytes = exe.Bytes(RT_MANIFEST, 1);
  // Searched as plain text, so the attributes have to stand in just this order and spacing.
  const std::string manifest(bytes.begin(), bytes.end());
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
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
    // Four bytes are exactly one pair of language and code page.
    ASSERT_EQ(length, 4u);
    // Language in the low word, code page in the high one: the same pair that VersionString puts
    // into its query.
    EXPECT_EQ(*translation, MAKELONG(0x0804, 1200));

    EXPECT_EQ(VersionString(info, L"FileVersion"), L"1.0.0.1");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), L"1.0.0.1");
    // Each program has to carry its own file name, so a version block shared unchanged by both
    // would fail.
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), exeName);
    EXPECT_EQ(VersionString(info, L"InternalName"), exeName);
    EXPECT_FALSE(VersionString(info, L"CompanyName").empty());
    EXPECT_FALSE(VersionString(info, L"ProductName").empty());
    EXPECT_FALSE(VersionString(info, L"LegalCopyright").empty());
  }
  // The description is checked for Velora.exe alone, hence outside the loop.
  std::vector<BYTE> info(::GetFileVersionInfoSizeW((ProgramFolder() + L"\\Velora.exe").c_str(), nullptr));
  ASSERT_TRUE(::GetFileVersionInfoW((ProgramFolder() + L"\\Velora.exe").c_str(), 0,
                                    static_cast<DWORD>(info.size()), info.data()));
  EXPECT_EQ(VersionString(info, L"FileDescription"), L"Velora");
}

}  // namespace
}  // namespace velora::apptest
