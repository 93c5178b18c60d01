// The watermark windows in process under Wine: the page seeds the default profile, the node dialog
// adds, edits and validates nodes through real messages, renames, deletes and exports leave the
// right calls and files, failures change nothing on screen, and the popup hands back a profile.
#include "resource_ids.h"
#include "watermark_controls.h"
#include "watermark_ids.h"
#include "watermark_manage_page.h"
#include "watermark_popup.h"
#include "watermark_rules.h"
#include "watermark_setting_dlg.h"

#include "sealcore.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using Manager = CWatermarkManagerT<CDialog>;

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}

// UTF-16LE bytes of ASCII text, for searching files.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char ch : text) out += std::string{ch, '\0'};
  return out;
}

// The library records every call into a file of this process and keeps its store beside it; both
// are set before the library's first call, as it reads them once.
const bool kLibraryFilesSet = [] {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base =
      std::wstring(temp) + L"sealdesk_watermark_" + std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"SEALCORE_TRACE", (base + L"_trace.txt").c_str());
  SetEnvironmentVariableW(L"SEALCORE_STORE", (base + L"_store").c_str());
  return true;
}();

std::wstring EnvironmentPath(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  GetEnvironmentVariableW(name, value, MAX_PATH);
  return value;
}

// The library's call log since the test began.
class TraceReader {
 public:
  TraceReader() : path_(EnvironmentPath(L"SEALCORE_TRACE")), start_(ReadFileBytes(path_).size()) {}
  std::string Since() const { return ReadFileBytes(path_).substr(start_); }

 private:
  std::wstring path_;
  size_t start_;
};

std::wstring WatermarkFolder() {
  CString folder;
  EXPECT_EQ(Manager::GetWatermarkFolder(nullptr, folder), S_OK);
  return folder.str();
}

void EmptyWatermarkFolder() {
  const std::wstring folder = WatermarkFolder();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      RemoveDirectoryW((folder + name).c_str());
    else DeleteFileW((folder + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Message boxes answered from a queue (IDOK when it runs dry) and recorded by string id.
std::vector<UINT>& BoxIds() {
  static std::vector<UINT> ids;
  return ids;
}
std::vector<std::wstring>& BoxTexts() {
  static std::vector<std::wstring> texts;
  return texts;
}
std::deque<int>& BoxAnswers() {
  static std::deque<int> answers;
  return answers;
}
int AnswerBox(HWND, const wchar_t* text, const wchar_t*, UINT, UINT id) {
  BoxIds().push_back(id);
  BoxTexts().push_back(text);
  if (BoxAnswers().empty()) return IDOK;
  const int answer = BoxAnswers().front();
  BoxAnswers().pop_front();
  return answer;
}

// The save dialog answers with a scripted path (or cancels when it is empty).
std::wstring g_savePath;
BOOL AnswerSave(OPENFILENAMEW* request, BOOL) {
  if (g_savePath.empty() || g_savePath.size() + 1 > request->nMaxFile) return FALSE;
  lstrcpynW(request->lpstrFile, g_savePath.c_str(), static_cast<int>(request->nMaxFile));
  return TRUE;
}

BOOL ChooseRed(CHOOSECOLORW* request) {
  request->rgbResult = RGB(255, 0, 0);
  return TRUE;
}

// Runs a script on the modal dialog with the given caption once its loop is running; a dialog that
// never appears fails the test instead of hanging it.
class ModalDriver {
 public:
  static void Start(const wchar_t* caption, std::function<void(HWND)> script) {
    caption_ = caption;
    script_ = std::move(script);
    ticks_ = 0;
    timer_ = SetTimer(nullptr, 0, 20, Tick);
  }
  static bool Ran() { return ran_; }

 private:
  static BOOL CALLBACK Find(HWND window, LPARAM found) {
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    if (caption_ == text && IsWindowVisible(window)) {
      *reinterpret_cast<HWND*>(found) = window;
      return FALSE;
    }
    return TRUE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), Find, reinterpret_cast<LPARAM>(&found));
    if (found) {
      KillTimer(nullptr, timer_);
      ran_ = true;
      auto script = std::move(script_);
      script(found);
      // A script whose last click was refused must not leave the test waiting on the dialog.
      if (IsWindow(found)) PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
    } else if (++ticks_ > 500) {
      KillTimer(nullptr, timer_);
      ADD_FAILURE() << "no dialog captioned the expected way";
    }
  }
  static inline std::wstring caption_;
  static inline std::function<void(HWND)> script_;
  static inline UINT_PTR timer_ = 0;
  static inline int ticks_ = 0;
  static inline bool ran_ = false;
};

void Click(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
void Notify(HWND dialog, int id, UINT code) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
void Type(HWND edit, const std::wstring& characters) {
  for (wchar_t ch : characters) SendMessageW(edit, WM_CHAR, ch, 1);
}
std::wstring Text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}
std::wstring ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }
void SetItem(HWND dialog, int id, const wchar_t* text) { SetDlgItemTextW(dialog, id, text); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The window's pixels as the screen shows them (32-bit, top-down); saved beside the test as a BMP
// for looking at.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  int DarkPixels() const {
    int dark = 0;
    for (uint32_t p : pixels)
      if ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) < 3 * 128) ++dark;
    return dark;
  }
};
Capture CaptureWindow(HWND window, const char* bmpName) {
  Capture capture;
  RECT area;
  GetClientRect(window, &area);
  capture.width = area.right;
  capture.height = area.bottom;
  capture.pixels.resize(static_cast<size_t>(capture.width) * capture.height);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = capture.width;
  info.bmiHeader.biHeight = -capture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  const HDC screen = GetDC(window);
  const HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, capture.width, capture.height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  memcpy(capture.pixels.data(), bits, capture.pixels.size() * 4);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  const DWORD size = static_cast<DWORD>(capture.pixels.size() * 4);
  BITMAPFILEHEADER header = {
      0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
      static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
  HANDLE file = CreateFileA(bmpName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, &header, sizeof(header), &written, nullptr);
    WriteFile(file, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr);
    WriteFile(file, bits, size, &written, nullptr);
    CloseHandle(file);
  }
  DeleteObject(bitmap);
  return capture;
}

// Tree items by text, for the page's tree.
std::vector<std::wstring> ChildTexts(CTreeCtrl& tree, HTREEITEM parent) {
  std::vector<std::wstring> texts;
  for (HTREEITEM child = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); child;
       child = tree.GetNextSiblingItem(child))
    texts.push_back(tree.GetItemText(child).str());
  return texts;
}
HTREEITEM FindChild(CTreeCtrl& tree, HTREEITEM parent, const wchar_t* text) {
  for (HTREEITEM child = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); child;
       child = tree.GetNextSiblingItem(child))
    if (tree.GetItemText(child) == text) return child;
  return nullptr;
}

void EndLabelEdit(CWnd& page, CTreeCtrl& tree, HTREEITEM item, const wchar_t* text) {
  NMTVDISPINFOW info = {};
  info.hdr.hwndFrom = tree.m_hWnd;
  info.hdr.idFrom = IDC_PROFILE_TREE;
  info.hdr.code = TVN_ENDLABELEDITW;
  info.item.hItem = item;
  info.item.pszText = const_cast<wchar_t*>(text);
  page.SendMessage(WM_NOTIFY, IDC_PROFILE_TREE, reinterpret_cast<LPARAM>(&info));
}

// The page inside a plain top-level window, as the main window's tab holds it.
class HostedWatermarkPage {
 public:
  HostedWatermarkPage() {
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr,
                            nullptr, nullptr, nullptr);
    page.Create(IDD_WATERMARK_MANAGE, CWnd::FromHandle(host_));
    page.ShowWindow(SW_SHOW);
  }
  ~HostedWatermarkPage() {
    if (page.m_hWnd) page.DestroyWindow();
    DestroyWindow(host_);
  }
  CWatermarkManageDlg page;
  CProfileTreeCtrl& tree() { return page.ProfileTree(); }
  HWND button(int id) { return page.GetDlgItemHandle(id); }

 private:
  HWND host_ = nullptr;
};

class WatermarkWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The templates page starts the library in the program; here the first test does.
    QRMS_Initialize(QRMS_MODE_USER);
    EmptyWatermarkFolder();
    BoxIds().clear();
    BoxTexts().clear();
    BoxAnswers().clear();
    previousBox_ = SetMessageBoxFunction(AnswerBox);
    previousSave_ = SetFileDialogFunction(AnswerSave);
    previousColor_ = SetColorDialogFunction(ChooseRed);
  }
  void TearDown() override {
    SetMessageBoxFunction(previousBox_);
    SetFileDialogFunction(previousSave_);
    SetColorDialogFunction(previousColor_);
    EmptyWatermarkFolder();
  }
  MessageBoxFunction previousBox_ = nullptr;
  FileDialogFunction previousSave_ = nullptr;
  ColorDialogFunction previousColor_ = nullptr;
};

const std::wstring kDefaultFile = L"Watermark Template.xml";

TEST_F(WatermarkWindows, FirstStartSeedsTheDefaultProfileWithThreeNodes) {
  TraceReader trace;
  HostedWatermarkPage hosted;
  CProfileTreeCtrl& tree = hosted.tree();
  EXPECT_EQ(ChildTexts(tree, nullptr), std::vector<std::wstring>{L"Watermark Template"});
  const HTREEITEM profile = tree.GetRootItem();
  EXPECT_EQ(ChildTexts(tree, profile),
            (std::vector<std::wstring>{L"Highly Confidential", L"Open time", L"Current User"}));
  EXPECT_EQ(tree.GetSelectedItem(), profile);
  EXPECT_TRUE(IsWindowEnabled(hosted.button(IDC_PROFILE_EXPORT)));
  EXPECT_FALSE(IsWindowEnabled(hosted.button(IDC_PROFILE_EDIT)));
  EXPECT_FALSE(IsWindowVisible(hosted.button(IDOK)));
  EXPECT_FALSE(IsWindowVisible(hosted.button(IDC_PROFILE_IMPORT)));
  EXPECT_NE(GetFileAttributesW((WatermarkFolder() + kDefaultFile).c_str()),
            INVALID_FILE_ATTRIBUTES);
  const std::string calls = trace.Since();
  EXPECT_NE(calls.find("QRMSWatermark_LoadIII(name=\"Watermark Template\""), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("QRMSWatermark_Save(watermark#"), std::string::npos);
  EXPECT_NE(calls.find("QRMSWatermark_GetCount(folder=null)"), std::string::npos);

  // A node item enables Edit and disables Export; the preview draws that node.
  tree.SelectItem(FindChild(tree, profile, L"Open time"));
  EXPECT_TRUE(IsWindowEnabled(hosted.button(IDC_PROFILE_EDIT)));
  EXPECT_FALSE(IsWindowEnabled(hosted.button(IDC_PROFILE_EXPORT)));
  EXPECT_NE(trace.Since().rfind("QRMSWatermarkRender_Rendering("), std::string::npos);

  // A second start does not write the profile again.
  TraceReader second;
  { HostedWatermarkPage again; }
  EXPECT_EQ(second.Since().find("QRMSWatermark_LoadIII"), std::string::npos);
}

TEST_F(WatermarkWindows, NodeDialogValidatesAddsAndEditsThroughItsControls) {
  HostedWatermarkPage hosted;
  CProfileTreeCtrl& tree = hosted.tree();
  const HTREEITEM profile = tree.GetRootItem();
  tree.SelectItem(profile);
  const std::wstring file = WatermarkFolder() + kDefaultFile;
  TraceReader trace;

  ModalDriver::Start(L"Create Security Watermark", [](HWND dialog) {
    // OK with nothing filled in: the name first, then the text, then the page list.
    Click(dialog, IDOK);
    SetItem(dialog, IDC_NODE_NAME, L"Footer");
    Click(dialog, IDOK);
    SetItem(dialog, IDC_NODE_TEXT, L"Page text");
    Click(dialog, IDC_NODE_PAGE_LIST_MODE);
    const HWND pages = GetDlgItem(dialog, IDC_NODE_PAGE_LIST);
    EXPECT_TRUE(IsWindowEnabled(pages));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_NODE_FIRST_PAGE)));
    Type(pages, L"01-");  // the leading 0 is refused
    EXPECT_EQ(Text(pages), L"1-");
    Click(dialog, IDOK);
    // A name that a sibling bears in other letter case is a duplicate.
    SetItem(dialog, IDC_NODE_NAME, L"open TIME");
    // The refusal selected the whole list; typing goes on at its end.
    DWORD start = 0, end = 0;
    SendMessageW(pages, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end - start, 2u);
    SendMessageW(pages, EM_SETSEL, 2, 2);
    Type(pages, L"3,5,9-*");
    EXPECT_EQ(Text(pages), L"1-3,5,9-*");
    Click(dialog, IDOK);
    SetItem(dialog, IDC_NODE_NAME, L"Footer");

    // Dynamic text: "Current User" inserts its macro at the caret, the last entry nothing.
    const HWND text = GetDlgItem(dialog, IDC_NODE_TEXT);
    SendMessageW(text, EM_SETSEL, 4, 4);
    SendDlgItemMessageW(dialog, IDC_NODE_DYNAMIC_TEXT, CB_SETCURSEL, 3, 0);
    Notify(dialog, IDC_NODE_DYNAMIC_TEXT, CBN_SELENDOK);
    EXPECT_EQ(Text(text), L"Page$CURRENTUSER_EMAIL$ text");
    SendDlgItemMessageW(dialog, IDC_NODE_DYNAMIC_TEXT, CB_SETCURSEL, 12, 0);
    Notify(dialog, IDC_NODE_DYNAMIC_TEXT, CBN_SELENDOK);
    EXPECT_EQ(Text(text), L"Page$CURRENTUSER_EMAIL$ text");
    // The preview shows the text: dark pixels on the white page (black at full opacity).
    const HWND preview = GetDlgItem(dialog, IDC_NODE_PREVIEW);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const Capture drawn = CaptureWindow(preview, "node_preview.bmp");
    EXPECT_GT(drawn.DarkPixels(), 50);
    CaptureWindow(dialog, "node_dialog.bmp");

    // Once painted, the size combo's edit takes digits and "%" only.
    COMBOBOXINFO combo = {};
    combo.cbSize = sizeof(combo);
    ASSERT_TRUE(GetComboBoxInfo(GetDlgItem(dialog, IDC_NODE_SIZE), &combo));
    SetWindowTextW(combo.hwndItem, L"");
    Type(combo.hwndItem, L"3x6-");
    EXPECT_EQ(Text(combo.hwndItem), L"36");

    // The colour dialog's choice reaches the swatch and the node.
    Click(dialog, IDC_NODE_COLOR);

    // Rotation: 30 is custom, 45 its own radio; leaving the edit adds the degree mark.
    const HWND rotation = GetDlgItem(dialog, IDC_NODE_ROTATION);
    SetWindowTextW(rotation, L"");
    Type(rotation, L"3a0");
    EXPECT_EQ(Text(rotation), L"30");
    EXPECT_TRUE(Checked(dialog, IDC_NODE_ROTATE_CUSTOM));
    Notify(dialog, IDC_NODE_ROTATION, EN_KILLFOCUS);
    EXPECT_EQ(Text(rotation), L"30\u00BA");
    SetWindowTextW(rotation, L"45");
    EXPECT_TRUE(Checked(dialog, IDC_NODE_ROTATE_45));
    EXPECT_FALSE(Checked(dialog, IDC_NODE_ROTATE_CUSTOM));

    // Opacity typed as 150% is stored as 100 and shown so on leaving.
    const HWND opacity = GetDlgItem(dialog, IDC_NODE_OPACITY);
    SetWindowTextW(opacity, L"");
    Type(opacity, L"%150%");
    EXPECT_EQ(Text(opacity), L"150%");
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_NODE_OPACITY_SLIDER, TBM_GETPOS, 0, 0), 100);
    SetWindowTextW(opacity, L"40");
    Notify(dialog, IDC_NODE_OPACITY, EN_KILLFOCUS);
    EXPECT_EQ(Text(opacity), L"40%");

    // Scaling clears the size; focusing the size switches scaling off again.
    Click(dialog, IDC_NODE_SCALE_ON);
    SendDlgItemMessageW(dialog, IDC_NODE_SCALE_ON, BM_SETCHECK, BST_CHECKED, 0);
    Click(dialog, IDC_NODE_SCALE_ON);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_NODE_SCALE)));
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_NODE_SIZE, CB_GETCURSEL, 0, 0), CB_ERR);
    Notify(dialog, IDC_NODE_SIZE, CBN_SETFOCUS);
    EXPECT_FALSE(Checked(dialog, IDC_NODE_SCALE_ON));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_NODE_SCALE)));

    // A distance of 1.236 is taken as 1.24; a spin step moves it by 0.1.
    const HWND vertical = GetDlgItem(dialog, IDC_NODE_VERTICAL);
    SetWindowTextW(vertical, L"1.236");
    NMUPDOWN step = {};
    step.hdr.hwndFrom = GetDlgItem(dialog, IDC_NODE_VERTICAL_SPIN);
    step.hdr.idFrom = IDC_NODE_VERTICAL_SPIN;
    step.hdr.code = UDN_DELTAPOS;
    step.iDelta = -1;
    SendMessageW(dialog, WM_NOTIFY, IDC_NODE_VERTICAL_SPIN, reinterpret_cast<LPARAM>(&step));
    EXPECT_EQ(Text(vertical), L"1.34");

    // Pages: a first page above the last raises the last; 0 becomes 1.
    Click(dialog, IDC_NODE_PAGES_FROM);
    const HWND first = GetDlgItem(dialog, IDC_NODE_FIRST_PAGE);
    SetWindowTextW(first, L"0");
    EXPECT_EQ(Text(first), L"1");
    SetWindowTextW(first, L"7");
    Notify(dialog, IDC_NODE_FIRST_PAGE, EN_KILLFOCUS);
    EXPECT_EQ(ItemText(dialog, IDC_NODE_LAST_PAGE), L"7");
    SetItem(dialog, IDC_NODE_LAST_PAGE, L"3");
    Notify(dialog, IDC_NODE_LAST_PAGE, EN_KILLFOCUS);
    EXPECT_EQ(ItemText(dialog, IDC_NODE_LAST_PAGE), L"7");
    Click(dialog, IDOK);
  });
  EXPECT_EQ(
      SendMessageW(hosted.page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_ADD, BN_CLICKED), 0), 0);
  ASSERT_TRUE(ModalDriver::Ran());
  EXPECT_EQ(BoxIds(), (std::vector<UINT>{IDS_NODE_NAME_REQUIRED, IDS_NODE_CONTENT_EMPTY,
                                         IDS_WATERMARK_BAD_PAGE_RANGE, IDS_NODE_NAME_DUPLICATE}));
  const HTREEITEM footer = FindChild(tree, profile, L"Footer");
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(tree.GetSelectedItem(), footer);
  const std::string calls = trace.Since();
  for (const char* expected :
       {"QRMSWatermarkNode_SetContentOpacity(watermarknode#", " value=100) -> 0x00000000",
        "QRMSWatermarkNode_SetContentRotation(", " value=30) -> 0x00000000",
        "QRMSWatermarkNode_SetContentScale(", "QRMSWatermarkNode_SetImpactPageI(",
        "QRMSWatermark_AddNode(watermark#", " color=0x000000FF) -> 0x00000000",
        "QRMSWatermarkNode_SetContentFontSize(", " value=36) -> 0x00000000"})
    EXPECT_NE(calls.find(expected), std::string::npos) << expected << "\n" << calls;
  // The page saved the profile after the dialog added the node, and the file holds it.
  EXPECT_LT(calls.find("QRMSWatermark_AddNode("), calls.rfind("QRMSWatermark_Save("));
  const std::string stored = ReadFileBytes(file);
  EXPECT_NE(stored.find(Utf16("name=\"Footer\"")), std::string::npos);
  EXPECT_NE(stored.find(Utf16("Page$CURRENTUSER_EMAIL$ text")), std::string::npos);

  // Edit: the caption says so, the dialog shows the node, and a change of letter case is accepted.
  ModalDriver::Start(L"Edit Security Watermark", [](HWND dialog) {
    EXPECT_EQ(ItemText(dialog, IDC_NODE_NAME), L"Footer");
    EXPECT_EQ(ItemText(dialog, IDC_NODE_TEXT), L"Page$CURRENTUSER_EMAIL$ text");
    EXPECT_EQ(ItemText(dialog, IDC_NODE_OPACITY), L"40%");
    EXPECT_TRUE(Checked(dialog, IDC_NODE_PAGES_FROM));
    EXPECT_EQ(ItemText(dialog, IDC_NODE_FIRST_PAGE), L"7");
    SetItem(dialog, IDC_NODE_NAME, L"FOOTER");
    Click(dialog, IDOK);
  });
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_EDIT, BN_CLICKED), 0);
  EXPECT_EQ(tree.GetItemText(footer), L"FOOTER");
  EXPECT_NE(ReadFileBytes(file).find(Utf16("name=\"FOOTER\"")), std::string::npos);

  // Cancel leaves the stored profile as it was, whatever was typed.
  const std::string before = ReadFileBytes(file);
  ModalDriver::Start(L"Edit Security Watermark", [](HWND dialog) {
    SetItem(dialog, IDC_NODE_TEXT, L"changed");
    SetItem(dialog, IDC_NODE_NAME, L"Other");
    Click(dialog, IDCANCEL);
  });
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_EDIT, BN_CLICKED), 0);
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_EQ(tree.GetItemText(footer), L"FOOTER");
}

TEST_F(WatermarkWindows, RenamesDeletesAndFailuresKeepTreeAndFilesInStep) {
  HostedWatermarkPage hosted;
  CProfileTreeCtrl& tree = hosted.tree();
  const HTREEITEM profile = tree.GetRootItem();
  std::wstring file = WatermarkFolder() + kDefaultFile;
  const HTREEITEM open = FindChild(tree, profile, L"Open time");
  tree.SelectItem(open);

  // Node renames: a sibling's name or the node's own in other case change nothing.
  EndLabelEdit(hosted.page, tree, open, L"current user");
  EndLabelEdit(hosted.page, tree, open, L"OPEN TIME");
  EndLabelEdit(hosted.page, tree, open, L"");
  EXPECT_EQ(tree.GetItemText(open), L"Open time");
  EndLabelEdit(hosted.page, tree, open, L"Opened at");
  EXPECT_EQ(tree.GetItemText(open), L"Opened at");
  EXPECT_NE(ReadFileBytes(file).find(Utf16("name=\"Opened at\"")), std::string::npos);

  // A profile rename that the library cannot store shows its message and keeps the label.
  const std::wstring blocker = WatermarkFolder() + L"Renamed.xml";
  ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));
  EndLabelEdit(hosted.page, tree, profile, L"Renamed");
  EXPECT_EQ(tree.GetItemText(profile), L"Watermark Template");
  ASSERT_EQ(BoxIds().size(), 1u);
  EXPECT_FALSE(BoxTexts()[0].empty());
  RemoveDirectoryW(blocker.c_str());
  EndLabelEdit(hosted.page, tree, profile, L"Renamed");
  EXPECT_EQ(tree.GetItemText(profile), L"Renamed");
  // The profile's file moves to its new name.
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  file = blocker;
  EXPECT_NE(ReadFileBytes(file).find(Utf16("name=\"Renamed\"")), std::string::npos);

  // Enter during a label edit ends it and keeps the window; without an edit it does nothing.
  MSG enter = {tree.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_TRUE(WalkPreTranslateMessage(&enter, hosted.page.m_hWnd));
  EXPECT_TRUE(hosted.page.IsWindowVisible());

  // Deleting a node: No keeps it, Yes removes it from tree and file.
  const HTREEITEM user = FindChild(tree, profile, L"Current User");
  tree.SelectItem(user);
  BoxIds().clear();
  BoxTexts().clear();
  BoxAnswers() = {IDNO, IDYES};
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_DELETE, BN_CLICKED), 0);
  EXPECT_NE(FindChild(tree, profile, L"Current User"), nullptr);
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_DELETE, BN_CLICKED), 0);
  EXPECT_EQ(FindChild(tree, profile, L"Current User"), nullptr);
  EXPECT_EQ(BoxIds(), (std::vector<UINT>{IDS_DELETE_NODE, IDS_DELETE_NODE}));
  EXPECT_EQ(BoxTexts()[0], L"The watermark node 'Current User' will be deleted, are you sure?");
  EXPECT_EQ(ReadFileBytes(file).find(Utf16("name=\"Current User\"")), std::string::npos);

  // A profile whose file the library cannot delete stays; once it can, the last profile goes and
  // every button but New Profile is disabled.
  tree.SelectItem(profile);
  const std::wstring moved = file + L".moved";
  ASSERT_TRUE(MoveFileW(file.c_str(), moved.c_str()));
  BoxIds().clear();
  BoxAnswers() = {IDYES, IDOK};
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_DELETE, BN_CLICKED), 0);
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_EQ(BoxIds().size(), 2u);
  ASSERT_TRUE(MoveFileW(moved.c_str(), file.c_str()));
  BoxAnswers() = {IDYES};
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_DELETE, BN_CLICKED), 0);
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  for (int id : {IDC_PROFILE_ADD, IDC_PROFILE_EDIT, IDC_PROFILE_DELETE, IDC_PROFILE_EXPORT})
    EXPECT_FALSE(IsWindowEnabled(hosted.button(id))) << id;
  EXPECT_TRUE(IsWindowEnabled(hosted.button(IDC_PROFILE_NEW)));
}

TEST_F(WatermarkWindows, NewProfileCountsPastTakenNamesAndOpensItsLabel) {
  const std::wstring folder = WatermarkFolder();
  for (const wchar_t* name : {L"New Profile", L"New Profile(1)"}) {
    QRMSWatermarkHandle handle = nullptr;
    ASSERT_EQ(QRMSWatermark_Create(&handle), 0u);
    QRMSWatermark_SetName(handle, name);
    ASSERT_EQ(QRMSWatermark_Save(handle, nullptr), 0u);
    QRMSWatermark_Release(handle);
  }
  HostedWatermarkPage hosted;
  CProfileTreeCtrl& tree = hosted.tree();
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_NEW, BN_CLICKED), 0);
  const HTREEITEM created = tree.GetSelectedItem();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(tree.GetItemText(created), L"New Profile(2)");
  EXPECT_NE(GetFileAttributesW((folder + L"New Profile(2).xml").c_str()), INVALID_FILE_ATTRIBUTES);
  const HWND edit = reinterpret_cast<HWND>(tree.SendMessage(TVM_GETEDITCONTROL));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Text(edit), L"New Profile(2)");
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 14u);
  tree.SendMessage(TVM_ENDEDITLABELNOW, TRUE);
  EXPECT_TRUE(BoxIds().empty());

  // Renaming it to a name another profile's file bears is refused with a message that says so,
  // and neither file changes.
  const std::string other = ReadFileBytes(folder + L"New Profile.xml");
  const std::string own = ReadFileBytes(folder + L"New Profile(2).xml");
  EndLabelEdit(hosted.page, tree, created, L"New Profile");
  EXPECT_EQ(tree.GetItemText(created), L"New Profile(2)");
  ASSERT_EQ(BoxIds(), std::vector<UINT>{IDS_PROFILE_NAME_TAKEN});
  EXPECT_EQ(BoxTexts()[0],
            L"A profile named \"New Profile\" already exists. Please enter a different name.");
  EXPECT_EQ(ReadFileBytes(folder + L"New Profile.xml"), other);
  EXPECT_EQ(ReadFileBytes(folder + L"New Profile(2).xml"), own);
}

TEST_F(WatermarkWindows, ExportWritesTheExactBytesAndAsksBeforeReplacing) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"wm_export_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  HostedWatermarkPage hosted;
  hosted.tree().SelectItem(hosted.tree().GetRootItem());

  // The expected value is the library's own for the stored profile.
  QRMSWatermarkHandle stored = nullptr;
  ASSERT_EQ(QRMSWatermark_LoadII((WatermarkFolder() + kDefaultFile).c_str(), &stored), 0u);
  wchar_t* value = nullptr;
  ASSERT_EQ(QRMSWatermark_GetValue(stored, &value), 0u);
  const std::string expected = watermark_rules::ExportFileBytes(L"Watermark Template", value);
  QRMS_ReleaseBuffer(value);
  QRMSWatermark_Release(stored);

  g_savePath = folder + L"\\A.txt";
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_EXPORT, BN_CLICKED), 0);
  const std::wstring written = folder + L"\\A.txt.txt";
  EXPECT_EQ(ReadFileBytes(written), expected);
  EXPECT_EQ(expected.substr(0, 2 + 14), "\xFF\xFE" + Utf16("Name:\r\n"));
  ASSERT_EQ(BoxIds(), std::vector<UINT>{IDS_EXPORT_DONE});

  // The same name again: No keeps the file, Yes replaces it.
  WriteExportFile(written.c_str(), "old");
  BoxIds().clear();
  BoxTexts().clear();
  BoxAnswers() = {IDNO};
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_EXPORT, BN_CLICKED), 0);
  EXPECT_EQ(ReadFileBytes(written), "old");
  BoxAnswers() = {IDYES};
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_EXPORT, BN_CLICKED), 0);
  EXPECT_EQ(ReadFileBytes(written), expected);
  EXPECT_EQ(BoxIds(), (std::vector<UINT>{IDS_EXPORT_REPLACE, IDS_EXPORT_REPLACE, IDS_EXPORT_DONE}));
  EXPECT_EQ(BoxTexts()[0], written + L" is already existing. Do you want to replace it?");

  // A folder that does not exist: the system's code in message 1056.
  BoxIds().clear();
  BoxTexts().clear();
  g_savePath = folder + L"\\missing\\B";
  hosted.page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PROFILE_EXPORT, BN_CLICKED), 0);
  ASSERT_EQ(BoxIds(), std::vector<UINT>{IDS_EXPORT_FAILED});
  EXPECT_EQ(BoxTexts()[0],
            L"Failed to export the selected watermark. The error code is 0x80070003.");
  g_savePath.clear();
  DeleteFileW(written.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST_F(WatermarkWindows, PopupListsTheFolderAndReturnsTheChosenProfile) {
  // An empty folder: the popup seeds nothing and OK is disabled.
  ModalDriver::Start(L"Security Watermark Management", [](HWND dialog) {
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_PROFILE_TREE, TVM_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDCANCEL)));
    Click(dialog, IDCANCEL);
  });
  CString path;
  EXPECT_FALSE(SelectWatermarkProfile(path));
  EXPECT_EQ(GetFileAttributesW((WatermarkFolder() + kDefaultFile).c_str()),
            INVALID_FILE_ATTRIBUTES);

  { HostedWatermarkPage seeding; }
  ModalDriver::Start(L"Security Watermark Management", [](HWND dialog) {
    const HWND tree = GetDlgItem(dialog, IDC_PROFILE_TREE);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 4);
    // Nothing selected: neither OK nor Enter closes the popup.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, 0);
    Click(dialog, IDOK);
    MSG enter = {tree, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    EXPECT_TRUE(WalkPreTranslateMessage(&enter, dialog));
    EXPECT_TRUE(IsWindowVisible(dialog));
    // A node item chooses its profile.
    const auto root =
        reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    const auto child = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
    Click(dialog, IDOK);
  });
  TraceReader trace;
  ASSERT_TRUE(SelectWatermarkProfile(path));
  EXPECT_EQ(path.str(), WatermarkFolder() + kDefaultFile);
  EXPECT_NE(trace.Since().find("QRMSWatermark_GetCount(folder=\""), std::string::npos);
  // What the extended policy page does with the result.
  QRMSWatermarkHandle chosen = nullptr;
  ASSERT_EQ(QRMSWatermark_LoadII(path, &chosen), 0u);
  wchar_t* name = nullptr;
  ASSERT_EQ(QRMSWatermark_GetName(chosen, &name), 0u);
  EXPECT_STREQ(name, L"Watermark Template");
  QRMS_ReleaseBuffer(name);
  QRMSWatermark_Release(chosen);
}

}  // namespace
