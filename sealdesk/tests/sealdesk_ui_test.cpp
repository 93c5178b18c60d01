// sealdesk's own classes in process under Wine: the engine start-up and its allocations, PNG
// resources against Pillow's decode, the main window with its pages and library calls, the image
// button's pixels, the sorting list and the tooltip controls.
#include "engine_startup.h"
#include "identification_entry.h"
#include "library_errors.h"
#include "png_controls.h"
#include "png_resource.h"
#include "policy_forge_dlg.h"
#include "resource_ids.h"
#include "sort_list_ctrl.h"
#include "tooltip_controls.h"
#include "ui_helpers.h"

#include "base/memory_manager.h"
#include "graphics/dib_bitmap.h"
#include "sealcore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring TempPath(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"sealdesk_ui_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         name;
}

// The library records every call; set before the first call, as the library reads it once.
const std::wstring& TracePath() {
  // The static lambda runs once, on the first call. It also points the library's store at a
  // per-process temp folder, so the library keeps nothing between runs or across processes.
  static const std::wstring path = [] {
    const std::wstring trace = TempPath(L"trace.txt");
    SetEnvironmentVariableW(L"SEALCORE_TRACE", trace.c_str());
    SetEnvironmentVariableW(L"SEALCORE_STORE", TempPath(L"store").c_str());
    return trace;
  }();
  return path;
}
// Initialising this namespace-scope constant calls TracePath during static initialisation, so both
// environment variables are set before any test runs.
const bool kTraceSet = !TracePath().empty();

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty string, because the
// stream iterator starts at end.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens with write sharing so the trace can be read while the library may still hold it open for
// writing. It returns empty when the file cannot be opened, and the buffer is sized from the low
// 32 bits of the size.
std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}

// One message box that the code under test asked for, captured instead of shown.
struct BoxRecord {
  std::wstring text;
  UINT flags;
  UINT stringId;
};
// Function-local static, so it exists before its first use; the fixture empties it before each
// test.
std::vector<BoxRecord>& Boxes() {
  static std::vector<BoxRecord> boxes;
  return boxes;
}
// Answers every box with IDOK as if the person pressed OK, so no modal box blocks a test. The
// caption is dropped.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT flags, UINT stringId) {
  Boxes().push_back({text, flags, stringId});
  return IDOK;
}

// Puts the recorder in place of the message box function for each test and puts the previous one
// back afterwards.
class SealdeskWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    Boxes().clear();
    previous_ = SetMessageBoxFunction(RecordBox);
  }
  void TearDown() override { SetMessageBoxFunction(previous_); }
  MessageBoxFunction previous_ = nullptr;
};

// ---------------------------------------------------------------- engine

long g_liveBlocks = 0;
// Only a successful allocation adds a live block; a null result means nothing was made.
void CountAllocate(QX_MemoryManager*, void* result, QX_SIZE, QX_DWORD) {
  if (result) ++g_liveBlocks;
}
void CountAllocateTagged(QX_MemoryManager*, void* result, QX_SIZE, QX_DWORD, const char*, int) {
  if (result) ++g_liveBlocks;
}
// Reallocating from null makes a new block, so it counts. Resizing an existing block leaves the
// count as it was.
void CountReallocate(QX_MemoryManager*, void* old, void* result, QX_SIZE, QX_DWORD) {
  if (!old && result) ++g_liveBlocks;
}
void CountReallocateTagged(QX_MemoryManager*, void* old, void* result, QX_SIZE, QX_DWORD,
                           const char*, int) {
  if (!old && result) ++g_liveBlocks;
}
// Freeing null gives nothing back, so the count stays.
void CountFree(QX_MemoryManager*, void* pointer, QX_DWORD) {
  if (pointer) --g_liveBlocks;
}

// Counts the engine's live blocks while it exists.
class AllocationCounter {
 public:
  // previous_ reads manager_, which works only because manager_ is declared before previous_. The
  // hooks are installed after the count is reset to zero, and the destructor restores the hooks
  // that were there before.
  AllocationCounter() : manager_(QX_GetDefaultMemoryManager()), previous_(manager_->hooks) {
    g_liveBlocks = 0;
    manager_->hooks = &hooks_;
  }
  ~AllocationCounter() { manager_->hooks = previous_; }

 private:
  // Positional: the order must follow the field order of QX_AllocatorHooks. The object owns these
  // hooks, so they stay valid for as long as they are installed.
  QX_AllocatorHooks hooks_ = {CountAllocate, CountAllocateTagged, CountReallocate,
                              CountReallocateTagged, CountFree};
  QX_MemoryManager* manager_;
  QX_AllocatorHooks* previous_;
};

// The counter is built outside the inner scope, so the count still covers the engine's destructor
// at the closing brace.
TEST(SealdeskEngine, StartAndStopLeaveNoEngineBlockBehind) {
  AllocationCounter counter;
  {
    EngineModules engine;
    ASSERT_TRUE(engine.Start());
    EXPECT_NE(engine.codecManager(), nullptr);
    EXPECT_GT(g_liveBlocks, 0);
    std::unique_ptr<CQX_DIBitmap> bitmap(LoadPNGResource(IDB_PNG_ADD));
    ASSERT_NE(bitmap, nullptr);
    bitmap.reset();
    engine.StopAfterMainWindow();
    engine.Release();
    engine.Release();  // the destructor runs it once more
  }
  // Every block counted since the counter was built, including those made by the engine and by the
  // decoded bitmap, must have been freed by now.
  EXPECT_EQ(g_liveBlocks, 0);
}

// A system allocator that grants the first `allowance` requests and refuses the rest.
long g_allowance = 0;
// The manager's real system allocator, saved so the limited functions can forward to it.
QX_SystemAllocator* g_realSystem = nullptr;
// Post-decrement: with an allowance of 2, the checks see 2 and 1 and grant, then see 0 and refuse.
// The value keeps falling, so every later request is refused.
void* LimitedAllocate(QX_SystemAllocator*, QX_SIZE size, QX_DWORD flags) {
  if (g_allowance-- <= 0) return nullptr;
  return g_realSystem->Allocate(g_realSystem, size, flags);
}
void* LimitedAllocateTagged(QX_SystemAllocator*, QX_SIZE size, QX_DWORD flags, const char* tag1,
                            int tag2) {
  if (g_allowance-- <= 0) return nullptr;
  return g_realSystem->AllocateTagged(g_realSystem, size, flags, tag1, tag2);
}
void* LimitedReallocate(QX_SystemAllocator*, void* pointer, QX_SIZE size, QX_DWORD flags) {
  if (g_allowance-- <= 0) return nullptr;
  return g_realSystem->Reallocate(g_realSystem, pointer, size, flags);
}
void* LimitedReallocateTagged(QX_SystemAllocator*, void* pointer, QX_SIZE size, QX_DWORD flags,
                              const char* tag1, int tag2) {
  if (g_allowance-- <= 0) return nullptr;
  return g_realSystem->ReallocateTagged(g_realSystem, pointer, size, flags, tag1, tag2);
}
// Frees always go through, so blocks granted before the allowance ran out can be given back.
void LimitedFree(QX_SystemAllocator*, void* pointer, QX_DWORD flags) {
  g_realSystem->Free(g_realSystem, pointer, flags);
}

// Memory running out at any point of the start-up: Start says so, and stopping gives back
// everything that was made.
TEST(SealdeskEngine, StartUpWithoutMemoryFailsAndStopsCleanly) {
  // The limited allocator copies the real allocator's reserved entries so that only the allocating
  // entries change.
  QX_MemoryManager* manager = QX_GetDefaultMemoryManager();
  g_realSystem = manager->system;
  QX_SystemAllocator limited = {
      LimitedAllocate,         LimitedAllocateTagged,   LimitedReallocate, LimitedReallocateTagged,
      g_realSystem->Reserved1, g_realSystem->Reserved2, LimitedFree};
  // Each allowance makes memory run out at a different point of the start-up.
  for (long allowance : {0L, 1L, 2L, 5L, 20L}) {
    SCOPED_TRACE(allowance);
    // A fresh counter per pass resets the count and restores the hooks when the pass ends.
    AllocationCounter counter;
    g_allowance = allowance;
    manager->system = &limited;
    EngineModules engine;
    const bool started = engine.Start();
    // The real allocator goes back before stopping, so the clean-up is never short of memory.
    manager->system = g_realSystem;
    // With nothing granted, Start must report failure. For larger allowances the start may or may
    // not succeed, and only the leak check applies.
    if (allowance == 0) {
      EXPECT_FALSE(started);
    }
    engine.StopAfterMainWindow();
    engine.Release();
    // This check runs before the engine's destructor, so StopAfterMainWindow and Release alone
    // must have given back every block.
    EXPECT_EQ(g_liveBlocks, 0);
  }
}

// ---------------------------------------------------------------- PNG resources

TEST(SealdeskPng, ResourcesDecodeAsPillowDecodesThem) {
  // The resource id, the name of the reference .raw file, the DIB format the decoder must pick,
  // and that format's bytes per pixel.
  struct Case {
    UINT id;
    const char* name;
    int format;
    int bytesPerPixel;
  };
  // Palette images come out as RGB, gray with alpha as ARGB, and 16-bit gray as 8 bits per pixel,
  // like 8-bit gray.
  const Case cases[] = {
      {5001, "gray", QX_DIB_8bppRgb, 1}, {5002, "rgb", QX_DIB_Rgb, 3},
      {5003, "palette", QX_DIB_Rgb, 3},  {5004, "grayalpha", QX_DIB_Argb, 4},
      {5005, "rgba", QX_DIB_Argb, 4},    {5006, "gray16", QX_DIB_8bppRgb, 1},
  };
  // The reference files hold rows packed with no padding. For example, a 24×24 ARGB image is
  // 24·4·24 = 2304 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected =
        ReadBytes(std::string(SEALDESK_TEST_IMAGES) + "/" + c.name + ".raw");
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<CQX_DIBitmap> bitmap(LoadPNGResource(c.id));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetFormat(), c.format);
    const int width = bitmap->GetWidth();
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(c.bytesPerPixel);
    ASSERT_EQ(expected.size(), rowBytes * static_cast<size_t>(bitmap->GetHeight()));
    // Comparing only the first rowBytes of each scanline keeps any stride padding out of the
    // comparison. The row number is printed on a mismatch.
    for (int y = 0; y < bitmap->GetHeight(); ++y)
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(bitmap->GetScanline(y)), rowBytes),
                expected.substr(rowBytes * static_cast<size_t>(y), rowBytes))
          << "row " << y;
  }
  EXPECT_EQ(LoadPNGResource(4999), nullptr);  // no such resource
  // Seven bytes without the PNG signature must decode to null.
  const unsigned char notPng[] = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  EXPECT_EQ(DecodePngBytes(notPng, sizeof(notPng)), nullptr);
}

// The templates page as a child of a popup, as tests need a page without the main window.
struct HostedPage {
  // Both wrappers know their template from construction. Create builds the popup first, and the &&
  // skips the page if the popup fails.
  CDialog popup{IDD_ABOUTBOX};
  CDialog page{IDD_TEMPLATE_MANAGER};
  bool Create() { return popup.Create(IDD_ABOUTBOX) && page.Create(IDD_TEMPLATE_MANAGER, &popup); }
  // Destroying the popup also destroys the page, its child window.
  ~HostedPage() {
    if (popup.m_hWnd) popup.DestroyWindow();
  }
};

// ---------------------------------------------------------------- main window

// Closes the About box a few ticks after it shows; remembers whether it was seen.
struct AboutCloser {
  // Static, because the thread-timer callback receives no context pointer.
  static bool seen;
  static int ticks;
  static UINT_PTR timer;
  // Once About is found, the box closes on the tick where ticks passes 2. If About never appears,
  // ticks grows each tick, and after 200 ticks (about 6 s at 30 ms) IDOK goes to the active window
  // so the modal loop cannot hang. Ticks counted before About showed also count.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND about = FindWindowW(L"#32770", L"About sealdesk");
    if (about && IsWindowVisible(about)) seen = true;
    if ((about && ++ticks > 2) || ticks > 200) {
      KillTimer(nullptr, timer);
      PostMessageW(about ? about : GetActiveWindow(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    if (!about) ++ticks;
  }
};
bool AboutCloser::seen = false;
int AboutCloser::ticks = 0;
UINT_PTR AboutCloser::timer = 0;

// Reads a menu item's label by its position.
std::wstring MenuText(HMENU menu, int position) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
  return text;
}

TEST_F(SealdeskWindows, MainWindowHoldsTwoTabsStartsTheLibraryAndShowsAbout) {
  // The engine starts before the dialog is created, since the page's library start is traced and
  // checked below.
  EngineModules engine;
  ASSERT_TRUE(engine.Start());
  {
    CPolicyForgeDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_POLICYFORGE_DIALOG));
    EXPECT_EQ(dialog.GetWindowText(), L"sealdesk");
    ASSERT_EQ(dialog.tab().GetItemCount(), 2);
    wchar_t label[64] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = label;
    item.cchTextMax = 64;
    // Index 1 is the second tab.
    dialog.tab().SendMessage(TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(label, L"Security Watermark");
    EXPECT_TRUE(dialog.templatesPage().IsWindowVisible());
    EXPECT_FALSE(dialog.watermarkPage().IsWindowVisible());
    // The pages are children of the tab control, not of the dialog.
    EXPECT_EQ(::GetParent(dialog.templatesPage()), dialog.tab().m_hWnd);
    EXPECT_TRUE(dialog.templatesPage().libraryReady());
    EXPECT_TRUE(::IsWindowEnabled(dialog.templatesPage().GetDlgItemHandle(IDC_TEMPLATE_CREATE)));
    EXPECT_FALSE(::IsWindowEnabled(dialog.templatesPage().GetDlgItemHandle(IDC_TEMPLATE_EDIT)));

    // The tab control's own notification switches the pages.
    dialog.tab().SetCurSel(1);
    // A tab control does not send TCN_SELCHANGE when its selection is changed with TCM_SETCURSEL,
    // so the notification is built by hand and sent to the dialog.
    NMHDR change = {dialog.tab().m_hWnd, IDC_MAIN_TAB, static_cast<UINT>(TCN_SELCHANGE)};
    dialog.SendMessage(WM_NOTIFY, IDC_MAIN_TAB, reinterpret_cast<LPARAM>(&change));
    EXPECT_FALSE(dialog.templatesPage().IsWindowVisible());
    EXPECT_TRUE(dialog.watermarkPage().IsWindowVisible());

    // Escape on a page reaches the page (whose Cancel does nothing), not the main window.
    dialog.tab().SetCurSel(0);
    // The same notification, after SetCurSel(0), switches back to the templates page.
    dialog.SendMessage(WM_NOTIFY, IDC_MAIN_TAB, reinterpret_cast<LPARAM>(&change));
    HWND list = dialog.templatesPage().GetDlgItemHandle(IDC_TEMPLATE_LIST);
    // An Escape key-down aimed at the list. A true result means it was taken before dispatch,
    // while the dialog and its page stay visible.
    MSG escape = {list, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    EXPECT_TRUE(WalkPreTranslateMessage(&escape, dialog.m_hWnd));
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_TRUE(dialog.templatesPage().IsWindowVisible());

    // About stands last in the system menu, under a separator.
    HMENU menu = GetSystemMenu(dialog, FALSE);
    // Position count-1 is the last item, and count-2 must be the separator above it.
    const int count = GetMenuItemCount(menu);
    EXPECT_EQ(MenuText(menu, count - 1), L"&About PolicyForge...");
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR,
              static_cast<UINT>(MF_SEPARATOR));
    // The timer must be set first: this WM_SYSCOMMAND runs About modally and returns only once
    // About closes, so the timer fires inside About's own message loop.
    AboutCloser::timer = SetTimer(nullptr, 0, 30, AboutCloser::Tick);
    dialog.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    EXPECT_TRUE(AboutCloser::seen);
    // The main window must be enabled again after the modal box ends.
    EXPECT_TRUE(dialog.IsWindowEnabled());

    dialog.DestroyWindow();
    // Destroying the main window also destroys the pages and leaves their wrappers with no window.
    EXPECT_EQ(dialog.templatesPage().m_hWnd, nullptr);
    EXPECT_EQ(dialog.watermarkPage().m_hWnd, nullptr);
  }
  // Stopping comes after the main window is gone.
  engine.StopAfterMainWindow();
  EXPECT_TRUE(Boxes().empty());

  // The page started the library once, counted issuers for its window and gave the protector back.
  const std::string trace = ReadBytes(TracePath());
  // A status of 0x00000000 after each traced call means it succeeded. The whole trace is printed
  // if the first line is missing.
  EXPECT_NE(trace.find("QRMS_Initialize(mode=1) -> 0x00000000"), std::string::npos) << trace;
  EXPECT_NE(trace.find("QRMSSealer_GetIssuerCount("), std::string::npos);
  EXPECT_NE(trace.find("QRMSSealer_Release(sealer#1) -> 0x00000000"), std::string::npos);
}

// The Create button's image, read back from the window, against Pillow's decode of the same PNG.
TEST_F(SealdeskWindows, ImageButtonDrawsThePngAsPillowDecodesIt) {
  // The raw reference for the 24×24 image: four bytes per pixel in R, G, B, A order, 2304 bytes.
  const std::string rgba = ReadBytes(std::string(SEALDESK_TEST_IMAGES) + "/add.rgba");
  ASSERT_EQ(rgba.size(), 24u * 24u * 4u);
  HostedPage hosted;
  ASSERT_TRUE(hosted.Create());
  CDialog& page = hosted.page;
  hosted.popup.ShowWindow(SW_SHOW);
  CPNGButton button;
  // The existing Create button on the page becomes the image button.
  ASSERT_TRUE(button.SubclassDlgItem(IDC_TEMPLATE_CREATE, &page));
  button.SetImages(IDB_PNG_ADD, IDB_PNG_ADD, IDB_PNG_ADD);
  button.SetCaption(L"Create");
  page.ShowWindow(SW_SHOW);
  CRect client;
  button.GetClientRect(&client);
  HDC screen = GetDC(button);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  // A negative height makes a top-down DIB, so row 0 is the top row, as the indexing below
  // assumes.
  info.bmiHeader.biWidth = client.Width();
  info.bmiHeader.biHeight = -client.Height();
  info.bmiHeader.biPlanes = 1;
  // 32 bits per pixel means four bytes per pixel in blue, green, red order, with no row padding.
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, target);
  // Renders the button's client area into the memory bitmap.
  ASSERT_TRUE(PrintWindow(button, memory, PRF_CLIENT));
  SIZE extent = {0, 0};
  // Measures the caption in the button's own font, so CaptionLayout gives the image the same
  // position the button drew it at.
  HGDIOBJ oldFont = SelectObject(memory, button.GetFont());
  GetTextExtentPoint32W(memory, L"Create", 6, &extent);
  SelectObject(memory, oldFont);
  int left = 0, top = 0;
  RECT caption;
  CPNGButton::CaptionLayout(24, extent.cx, client.Width(), client.Height(), left, top, caption);
  const auto* pixels = static_cast<const unsigned char*>(bits);
  // The button first fills itself with its context's background: read it beside the image.
  ASSERT_GE(left, 4);
  // The pixel two columns left of the image's top-left corner.
  const unsigned char* beside = pixels + (top * client.Width() + left - 2) * 4;
  const COLORREF background = RGB(beside[2], beside[1], beside[0]);
  int worst = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const unsigned char* want =
          reinterpret_cast<const unsigned char*>(rgba.data()) + (y * 24 + x) * 4;
      const unsigned char* got = pixels + ((top + y) * client.Width() + left + x) * 4;
      const int alpha = want[3];
      // Background channels in DIB order (blue, green, red). want[2 - c] maps RGBA to that order,
      // so c = 0 reads blue.
      const int back[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
      for (int c = 0; c < 3; ++c) {
        const int source = want[2 - c];
        // Rounded alpha blend over the background. For example, source 200 at alpha 128 over 240
        // gives (25600 + 30480 + 127) / 255 = 220.
        const int expected = (source * alpha + back[c] * (255 - alpha) + 127) / 255;
        worst = std::max(worst, std::abs(expected - got[c]));
      }
    }
  }
  // Up to 3 levels of difference are allowed per channel, to absorb rounding.
  EXPECT_LE(worst, 3);
  // The old bitmap is selected back before the DIB is deleted.
  SelectObject(memory, old);
  DeleteObject(target);
  DeleteDC(memory);
  ReleaseDC(button, screen);
}

// ---------------------------------------------------------------- lists and tooltips

std::vector<std::wstring> Column(CListCtrl& list, int column) {
  // The texts of one column, top row first.
  std::vector<std::wstring> texts;
  for (int row = 0; row < list.GetItemCount(); ++row)
    texts.push_back(list.GetItemText(row, column).str());
  return texts;
}

// Sends the parent the same LVN_COLUMNCLICK that a header click gives; iItem is -1 because no row
// is involved.
void ClickHeader(CWnd& host, CListCtrl& list, int column) {
  NMLISTVIEW click = {};
  click.hdr = {list.m_hWnd, static_cast<UINT_PTR>(list.GetDlgCtrlID()),
               static_cast<UINT>(LVN_COLUMNCLICK)};
  click.iItem = -1;
  click.iSubItem = column;
  host.SendMessage(WM_NOTIFY, static_cast<WPARAM>(list.GetDlgCtrlID()),
                   reinterpret_cast<LPARAM>(&click));
}

TEST_F(SealdeskWindows, HeaderClicksSortAndReverseOnlyColumnsTheListAdded) {
  HostedPage hosted;
  ASSERT_TRUE(hosted.Create());
  CDialog& host = hosted.page;
  CIdentificationSortListCtrlV2 list;
  ASSERT_TRUE(list.SubclassDlgItem(IDC_TEMPLATE_LIST, &host));
  // The subclassed list has full-row select on.
  EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
  // The null pointer ends the list of names: three names make three columns.
  list.AddColumns(L"Language", L"Name", L"Description", nullptr);
  EXPECT_EQ(list.columnCount(), 3);
  IdentificationEntry entries[3];
  const wchar_t* names[] = {L"beta", L"Alpha", L"alpha"};
  for (int i = 0; i < 3; ++i) {
    entries[i].language = L"English";
    entries[i].name = names[i];
    list.InsertItem(i, entries[i].language);
    list.SetItemText(i, 1, entries[i].name);
    // Each row's data points at its entry. The entries live on this stack longer than the list
    // uses them.
    list.SetItemData(i, reinterpret_cast<DWORD_PTR>(&entries[i]));
  }
  ClickHeader(host, list, 1);
  EXPECT_EQ(Column(list, 1),
            std::vector<std::wstring>({L"Alpha", L"alpha", L"beta"}));  // code units
  // A second click on the same column reverses the order.
  ClickHeader(host, list, 1);
  EXPECT_EQ(Column(list, 1), std::vector<std::wstring>({L"beta", L"alpha", L"Alpha"}));
  EXPECT_FALSE(list.ascending());
  // Detaches the wrapper, so the window goes with its page later.
  list.UnsubclassWindow();

  // Columns inserted directly are not the list's: a click changes nothing.
  CPolicyTemplateSortListCtrlV2 plain;
  HostedPage otherHosted;
  ASSERT_TRUE(otherHosted.Create());
  CDialog& other = otherHosted.page;
  ASSERT_TRUE(plain.SubclassDlgItem(IDC_TEMPLATE_LIST, &other));
  // A column inserted directly, not through AddColumns, so the click below leaves the rows as b,
  // a.
  plain.InsertColumn(0, L"Template");
  plain.InsertItem(0, L"b");
  plain.InsertItem(1, L"a");
  ClickHeader(other, plain, 0);
  EXPECT_EQ(Column(plain, 0), std::vector<std::wstring>({L"b", L"a"}));
}

TEST_F(SealdeskWindows, RightsRowsShowTheirTextCutTo79Characters) {
  HostedPage hosted;
  ASSERT_TRUE(hosted.Create());
  CDialog& host = hosted.page;
  // A list box in place of the template list: owner-drawn rows with strings.
  HWND box = CreateWindowExW(
      0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY,
      0, 0, 200, 100, host, reinterpret_cast<HMENU>(4000), nullptr, nullptr);
  CTTCheckListBox rights;
  ASSERT_TRUE(rights.SubclassWindow(box));
  // 120 characters, longer than the 79 the tooltip text keeps.
  const std::wstring longText(120, L'r');
  rights.AddString(L"View");
  rights.AddString(longText.c_str());
  RECT row;
  rights.GetItemRect(1, &row);
  TOOLINFOW info = {};
  info.cbSize = sizeof(info);
  // A point in the middle of row 1 hits tool 1, and the tool id is the row index.
  EXPECT_EQ(rights.OnToolHitTest(CPoint(10, (row.top + row.bottom) / 2), &info), 1);
  EXPECT_EQ(info.uId, 1u);
  EXPECT_EQ(rights.OnToolHitTest(CPoint(10, 95), &info), -1);
  // A mouse move over a row, seen before dispatch, makes that row the thread tooltip's one tool.
  MSG move = {box, WM_MOUSEMOVE, 0, MAKELPARAM(10, (row.top + row.bottom) / 2), 0, {0, 0}};
  // False lets the mouse move go on to be dispatched.
  EXPECT_FALSE(rights.PreTranslateMessage(&move));
  HWND tip = ThreadToolTipWindow();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  TOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  ASSERT_TRUE(SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(tool.uId, 1u);
  EXPECT_EQ(tool.hwnd, box);
  MSG away = {box, WM_MOUSEMOVE, 0, MAKELPARAM(10, 95), 0, {0, 0}};
  rights.PreTranslateMessage(&away);
  // Moving off the rows removes the tool.
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
  NMTTDISPINFOW need = {};
  // A text request for tool 1 gets row 1's text cut to its first 79 characters.
  need.hdr = {nullptr, 1, static_cast<UINT>(TTN_NEEDTEXTW)};
  rights.SendMessage(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&need));
  EXPECT_EQ(std::wstring(need.lpszText), longText.substr(0, 79));
}

TEST_F(SealdeskWindows, ComboTooltipShowsOnlyClippedTextAndGoesWithTheLastCombo) {
  HostedPage hosted;
  ASSERT_TRUE(hosted.Create());
  CDialog& host = hosted.page;
  {
    CTTComboBox combo;
    // The shared tooltip window already exists once a combo object is constructed.
    HWND tip = CTTComboBox::TooltipWindow();
    ASSERT_NE(tip, nullptr);
    HWND box = CreateWindowExW(
        0, L"COMBOBOX", L"",
        WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 0, 0, 80,
        200, host, reinterpret_cast<HMENU>(4001), nullptr, nullptr);
    ASSERT_TRUE(combo.SubclassWindow(box));
    EXPECT_EQ(CTTComboBox::SubclassedWindowCount(), 2u);  // the tooltip and the list part
    // A 60-pixel area: the tooltip shows only when the text is wider than this.
    RECT area = {0, 0, 60, 16};
    ShowComboTooltipIfClipped(L"short", area, box, box);
    EXPECT_FALSE(IsWindowVisible(tip));
    ShowComboTooltipIfClipped(L"a text much wider than sixty pixels", area, box, box);
    EXPECT_TRUE(IsWindowVisible(tip));
    wchar_t shown[64] = {};
    GetWindowTextW(tip, shown, 64);
    EXPECT_STREQ(shown, L"a text much wider than sixty pixels");
    // Sends timer 1 directly rather than waiting for it.
    SendMessageW(tip, WM_TIMER, 1, 0);  // the 9-second timer hides it
    EXPECT_FALSE(IsWindowVisible(tip));
    ReleaseCapture();
    DestroyWindow(box);
  }
  // Once the last combo is destroyed, the shared tooltip is gone too.
  EXPECT_EQ(CTTComboBox::TooltipWindow(), nullptr);
}

// ---------------------------------------------------------------- small routines

TEST(SealdeskHelpers, CentredPositionStaysInsideTheDesktop) {
  struct Case {
    RECT parent, window, desktop;
    POINT expected;
  };
  // Centring gives parent.left + (parentWidth − width) / 2; for example, 100 + (400 − 200) / 2 =
  // 200. The second case's −250 is moved to 0. The third case's 850 is moved to 1024 − 300 = 724.
  // The fourth case's y of 650 is moved to 768 − 300 = 468. The fifth case's y of −350 stays.
  const Case cases[] = {
      {{100, 100, 500, 400}, {0, 0, 200, 100}, {0, 0, 1024, 768}, {200, 200}},
      {{-300, 100, 100, 400},
       {0, 0, 300, 100},
       {0, 0, 1024, 768},
       {0, 200}},  // kept off the left edge
      {{900, 100, 1100, 400}, {0, 0, 300, 100}, {0, 0, 1024, 768}, {724, 200}},    // and the right
      {{100, 700, 500, 900}, {0, 0, 200, 300}, {0, 0, 1024, 768}, {200, 468}},     // and the bottom
      {{100, -400, 500, -200}, {0, 0, 200, 100}, {0, 0, 1024, 768}, {200, -350}},  // never the top
  };
  for (const Case& c : cases) {
    const POINT at = CenteredPosition(c.parent, c.window, c.desktop);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
  // With no windows, nothing is centred and the result is 0.
  EXPECT_EQ(CenterWindowOver(nullptr, nullptr), 0);
}

TEST(SealdeskHelpers, ImageAndCaptionLayout) {
  int left = 0, top = 0;
  RECT caption;
  // A 24-pixel image and 40 pixels of text in a 120×30 button give left = (120 − 6 − 40 − 24) / 2
  // − 2 = 23 and top = (30 − 24) / 2 = 3. The caption starts after the image and a 6-pixel gap
  // (left + 30) and ends 40 pixels later.
  CPNGButton::CaptionLayout(24, 40, 120, 30, left, top, caption);
  EXPECT_EQ(left, (120 - 6 - 40 - 24) / 2 - 2);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(caption.left, left + 30);
  EXPECT_EQ(caption.right, left + 70);
  char* ansi = nullptr;
  ToAnsi(&ansi, L"plain text");
  EXPECT_STREQ(ansi, "plain text");
  // ToAnsi allocates its result, and the caller frees it with delete[].
  delete[] ansi;
}

TEST_F(SealdeskWindows, LibraryErrorsShowTheLibrarysOwnText) {
  // The library's text for the code goes into one OK-only box, caught by the recorder.
  ShowLibraryError(QRMS_E_TEMPLATE_FILE);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, L"The custom template file cannot be read or written.");
  EXPECT_EQ(Boxes()[0].flags, static_cast<UINT>(MB_OK));
  // A code with no text must add no box.
  ShowLibraryError(0x12345678);  // no text: nothing shown
  EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
