// The template pages and watermark dialogs driven as a person drives them (mouse messages at the
// point clicked, keystrokes): editing an identification keeps its description, the node dialog's
// font list shows the stored font and draws its rows, every text of the pages is whole, a renamed
// profile is handed back under its new file, an expired date is shown and refused, and node values
// stay within the library's ranges. Built a second time with SEALDESK_LIBRARY_REFUSALS, the library
// refuses chosen calls: a failed save keeps the wizard open, a refused node value keeps the dialog.
#include "engine_startup.h"
#include "memory_dc.h"
#include "no_pickers.h"
#include "person_input.h"
#include "resource_ids.h"
#include "template_ids.h"
#include "template_manager_page.h"
#include "template_sheets.h"
#include "user_pickers.h"
#include "watermark_manage_page.h"
#include "watermark_popup.h"
#include "watermark_setting_dlg.h"

#include "sealcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace person;

// Command ids of the wizard's Next and Finish buttons; the tests look them up on the sheet window
// with GetDlgItem and click them with ClickItem, and a step that needs one of them waits until it
// is usable.
constexpr int kWizardNext = 0x3024;
constexpr int kWizardFinish = 0x3025;
// Steps find these windows by caption, so a changed window title leaves the step that waits for it
// retrying and the run stopping short.
const wchar_t kEditCaption[] = L"Edit Custom Rights Policy Template";
const wchar_t kIdentificationCaption[] = L"Identification Information";

// A per-process prefix in the temporary folder, so test processes running side by side never share
// a trace file or a store. For example, a temporary path "C:\Temp\" and process 412 give
// "C:\Temp\sealdesk_person_412".
std::wstring TempBase() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"sealdesk_person_" + std::to_wstring(GetCurrentProcessId());
}

// The library reads these once, at its first call.
const bool kLibrarySet = [] {
  // Runs during static initialisation, before any test body or the templates page can make the
  // library's first call, so the trace and the store are already chosen when the library reads
  // them.
  SetEnvironmentVariableW(L"SEALCORE_TRACE", (TempBase() + L"_trace.txt").c_str());
  SetEnvironmentVariableW(L"SEALCORE_STORE", (TempBase() + L"_store").c_str());
#ifdef SEALDESK_LIBRARY_REFUSALS
  // The first template save and the node's page range at the dialog's first OK are refused.
  SetEnvironmentVariableW(L"SEALCORE_FAULT",
                          L"QRMSCusTemplate_Save#1=0x80050225;"
                          L"QRMSWatermarkNode_SetImpactPageI#2=0x80050202");
#endif
  // The value itself is unused; returning it only makes the lambda run at static initialisation.
  return true;
}();

// Reads a whole file as raw bytes. It gives an empty string when the file cannot be opened. Write
// sharing lets the file be read while the library still holds it open for writing.
std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  // The string is sized from the file's length at open time and zero-filled; only the low part of
  // the size is asked for.
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  // ReadFile is skipped for an empty file, so &bytes[0] is never taken on an empty string.
  if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}
// Everything the library has traced in this process so far; tests take its size as a mark and
// search only the text written after it.
std::string Trace() { return ReadBytes(TempBase() + L"_trace.txt"); }

// Appends the process id, so templates and profiles made by one run never collide with another
// run's, e.g. "Kept name" in process 412 becomes "Kept name 412".
std::wstring Unique(const wchar_t* name) {
  return std::wstring(name) + L" " + std::to_wstring(GetCurrentProcessId());
}

// Message boxes are recorded by string id (0 for the library's own texts) and answered with OK.
std::vector<UINT> g_boxes;
// While installed, message boxes show no window: each box's id is appended in order and OK is
// returned at once. Steps that wait for a message therefore check g_boxes instead of looking for a
// window.
int RecordBox(HWND, const wchar_t*, const wchar_t*, UINT, UINT id) {
  g_boxes.push_back(id);
  return IDOK;
}
#ifndef SEALDESK_LIBRARY_REFUSALS
// The system's own message box, for the tests that show it.
int RecordAndShowBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags, UINT id) {
  // Records the id like RecordBox, then shows the real box, which blocks until a step finds it
  // with OwnedDialog and clicks its button.
  g_boxes.push_back(id);
  return MessageBoxW(owner, text, caption, flags);
}
// Linear search of the ids recorded since SetUp cleared the list.
bool BoxShown(UINT id) {
  for (UINT shown : g_boxes)
    if (shown == id) return true;
  return false;
}
#endif

// The templates page, once per process: it starts the library.
struct TemplatesPage {
  // Members are built in declaration order: the engine first, then the pickers, then the hidden
  // host dialog and the templates page made as its child in the constructor body.
  EngineModules engine;
  NoPickers pickers;
  CDialog host{IDD_ABOUTBOX};
  CPolicyTemplateManagerDlg page;
  TemplatesPage() {
    // Starts the engine before the pickers are installed and any window is created; each test's
    // SetUp then checks libraryReady on the page.
    engine.Start();
    // Installs NoPickers, so a user pick answers from the class above and never opens Outlook or a
    // directory window.
    SetUserPickers(&pickers);
    // The about box template serves only as a modeless parent window for the templates page.
    host.Create(IDD_ABOUTBOX);
    page.Create(IDD_TEMPLATE_MANAGER, &host);
    page.ShowWindow(SW_SHOW);
    host.ShowWindow(SW_SHOW);
  }
};
// Built on first use and never deleted, so its windows stay alive across every test in the process
// and are not torn down during static destruction.
TemplatesPage& Templates() {
  static TemplatesPage* page = new TemplatesPage;
  return *page;
}

class PersonDriven : public ::testing::Test {
 protected:
  // The first SetUp in the process builds the templates page; a page whose library is not ready
  // stops the test before any window is driven.
  void SetUp() override {
    ASSERT_TRUE(Templates().page.libraryReady());
    // Cleared so each test's expectations on g_boxes see only its own messages.
    g_boxes.clear();
    previous_ = SetMessageBoxFunction(RecordBox);
  }
  // Restores the function that was in place before SetUp, also undoing any function a test body
  // installed, such as RecordAndShowBox.
  void TearDown() override { SetMessageBoxFunction(previous_); }
  MessageBoxFunction previous_ = nullptr;
};

// The page the sheet shows now; it is null until the sheet has made a page, so the steps that call
// this return false and retry.
HWND CurrentPage(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}
// A control a person could click: present, visible and enabled.
bool Usable(HWND window) { return window && IsWindowVisible(window) && IsWindowEnabled(window); }

// The create wizard: the window of this thread that carries the banner.
HWND FindWizard() {
  // The callback stops the enumeration by returning FALSE at the first visible window of this
  // thread with a banner child. The result stays null while no wizard is up.
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        if (!IsWindowVisible(window) || !GetDlgItem(window, IDC_WIZARD_BANNER)) return TRUE;
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

#ifndef SEALDESK_LIBRARY_REFUSALS
// Integer midpoint, e.g. {10, 20, 30, 40} gives {20, 30}.
POINT CentreOfRect(const RECT& rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Clicks into an edit at its end and replaces what it holds by typing.
void Retype(HWND edit, const std::wstring& text) {
  // The click focuses the edit and End puts the caret after the text. Two backspaces more than the
  // text's length leave it empty before the new text is typed. Decimal fields that refuse to be
  // emptied by backspace use ClearAndType instead.
  Click(edit);
  Key(edit, VK_END);
  Backspaces(edit, static_cast<int>(Text(edit).size()) + 2);
  Type(edit, text);
}
#endif

// The rights list's row set up as the check list's own tick notification leaves it (the click on
// the glyph is the window framework's to test).
void GrantRight(HWND page, int row) {
  // Uses the MFC object attached to the rights list, so the list must be a CCheckListBox
  // subclassed by the page. Selecting and ticking the row, then sending CLBN_CHKCHANGE to the
  // page, reproduces what the page sees after a click on the glyph.
  auto* rights =
      dynamic_cast<CCheckListBox*>(CWnd::FromHandlePermanent(GetDlgItem(page, IDC_RIGHTS_LIST)));
  rights->SetCurSel(row);
  rights->SetCheck(row, 1);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_RIGHTS_LIST, CLBN_CHKCHANGE),
               reinterpret_cast<LPARAM>(rights->m_hWnd));
}

// Owns one watermark profile handle: it is created and named at construction and released at
// destruction.
struct Profile {
  QRMSWatermarkHandle handle = nullptr;
  explicit Profile(const wchar_t* name) {
    QRMSWatermark_Create(&handle);
    QRMSWatermark_SetName(handle, name);
  }
  ~Profile() { QRMSWatermark_Release(handle); }
  // Finds a node by name and reads one integer through the given getter. The result is -1 when the
  // lookup fails, finds nothing, or the getter leaves the value untouched. The node handle from
  // the lookup is released before returning.
  int32_t Value(const wchar_t* node,
                QRMS_RESULT(QRMS_CALL* getter)(QRMSWatermarkNodeHandle, int32_t*)) const {
    QRMSWatermarkNodeHandle found = nullptr;
    int32_t value = -1;
    if (QRMSWatermark_GetNodeII(handle, node, &found) == 0 && found) {
      getter(found, &value);
      QRMSWatermarkNode_Release(found);
    }
    return value;
  }
};

// Opens the Add dialog on a new profile, names the node, types its text, then runs the steps.
struct NodeDialogRun {
  // The profile is made with the dialog's run and destroyed with it, so each run starts from an
  // empty profile.
  explicit NodeDialogRun(const wchar_t* profileName = L"Refused values") : profile(profileName) {}
  Profile profile;
  HWND window = nullptr;
  bool closedWithOk = false;
  bool done = false;
  size_t reached = 0;
  // Runs the node dialog modally on a fresh node. The first step waits for the dialog, then types
  // a name and a text so later steps meet a node the dialog can accept. The caller's steps run
  // after it, while DoModal is still in progress.
  void Run(std::vector<Stepper::Step> then) {
    QRMSWatermarkNodeHandle node = nullptr;
    QRMSWatermarkNode_Create(&node);
    // The dialog receives the profile, 0 and the new node; the test never releases this node,
    // unlike the one it fetches in the font test.
    CWatermarkSettingDlg dialog(nullptr, profile.handle, 0, node);  // the dialog releases the node
    // A step that returns false has not acted yet and is tried again later; this one waits until
    // the dialog's window exists.
    std::vector<Stepper::Step> steps = {[this] {
      window = FindCaption(L"Create Security Watermark");
      if (!window) return false;
      HWND name = GetDlgItem(window, IDC_NODE_NAME);
      Click(name);
      Type(name, L"Checked");
      HWND text = GetDlgItem(window, IDC_NODE_TEXT);
      Click(text);
      Type(text, L"CHECKED");
      return true;
    }};
    steps.insert(steps.end(), then.begin(), then.end());
    Stepper stepper(steps);
    // The dialog's result and the stepper's progress are read only once DoModal has returned.
    closedWithOk = dialog.DoModal() == IDOK;
    done = stepper.done();
    reached = stepper.reached();
  }
};

#ifndef SEALDESK_LIBRARY_REFUSALS

// A window's client area as the window paints it when asked to print itself (owner-drawn rows
// included); the X server, not the process, holds what the screen shows.
struct Shot {
  // Pixels are stored row after row from the top, width per row. At drops the top byte, so a
  // colour compares equal whatever that byte holds.
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};
// Renders the client area into a 32-bit DIB section. The negative height makes the rows run
// top-down, matching Shot::At.
Shot PrintClient(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  Shot shot;
  shot.width = client.right;
  shot.height = client.bottom;
  shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
  BITMAPINFO info = {};
  info.bmiHeader = {
      sizeof(BITMAPINFOHEADER), shot.width, -shot.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Pre-filled with white, so any part the window leaves unpainted reads as white.
  PatBlt(memory, 0, 0, shot.width, shot.height, WHITENESS);
  PrintWindow(window, memory, PW_CLIENTONLY);
  // Makes sure the batched drawing has reached the bits before they are copied out.
  GdiFlush();
  memcpy(shot.pixels.data(), bits, shot.pixels.size() * 4);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

// With SEALDESK_SHOTS set (milliseconds), names the screen area to photograph on standard error
// and holds still that long, so that a script outside Wine can take the screenshot.
void HoldForShot(const std::vector<HWND>& windows, const char* name) {
  // Returns at once unless SEALDESK_SHOTS is set. The area is the union of the windows' screen
  // rectangles. For example, a single window at (100, 50)-(500, 350) prints "SHOT name
  // 400x300+100+50".
  wchar_t setting[16] = {};
  if (!GetEnvironmentVariableW(L"SEALDESK_SHOTS", setting, 16)) return;
  RECT area = {};
  for (HWND window : windows) {
    RECT rect;
    GetWindowRect(window, &rect);
    // The first window's rectangle seeds the area; each later one widens it.
    if (IsRectEmpty(&area)) area = rect;
    else UnionRect(&area, &area, &rect);
  }
  fprintf(stderr, "SHOT %s %ldx%ld+%ld+%ld\n", name, area.right - area.left, area.bottom - area.top,
          area.left, area.top);
  fflush(stderr);
  // The setting is read as milliseconds; a value _wtoi cannot parse gives 0, so there is no wait.
  const DWORD until = GetTickCount() + static_cast<DWORD>(_wtoi(setting));
  MSG msg;
  while (GetTickCount() < until) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}
// The one-window form.
void HoldForShot(HWND window, const char* name) { HoldForShot(std::vector<HWND>{window}, name); }

// Class names up to 63 characters, e.g. "Static", "Button" or "#32770" for dialog windows.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The columns one line of text inks when drawn from x = 0 in the font selected into `dc`: a face
// whose last glyph overhangs its advance inks past the width the text measures, and a control that
// leaves room for the measured width alone cuts that glyph.
int InkedWidth(HDC dc, const std::wstring& text, SIZE measured) {
  // Draws the text black on white, 4 pixels down, in a bitmap 32 columns wider and 8 rows taller
  // than measured, so overhanging ink still lands inside it. It returns the rightmost non-white
  // column plus one, e.g. ink reaching column 52 gives 53. It returns 0 when the memory DC has no
  // pixels.
  const int width = measured.cx + 32, height = measured.cy + 8;
  MemoryDC memory(width, height);
  if (!memory.pixels()) return 0;
  // Borrows whatever font `dc` has selected, which TextNeeds sets to the control's own font.
  HGDIOBJ oldFont = SelectObject(memory.dc(), GetCurrentObject(dc, OBJ_FONT));
  RECT all = {0, 0, width, height};
  FillRect(memory.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(memory.dc(), RGB(0, 0, 0));
  // Transparent drawing changes only glyph pixels, so every non-white pixel is ink.
  SetBkMode(memory.dc(), TRANSPARENT);
  RECT at = {0, 4, width, height};
  DrawTextW(memory.dc(), text.c_str(), -1, &at, DT_SINGLELINE | DT_EXPANDTABS | DT_NOCLIP);
  GdiFlush();
  int inked = 0;
  // Indexing by y * width + x relies on MemoryDC rows being exactly `width` 32-bit pixels.
  const auto* pixels = reinterpret_cast<const DWORD*>(memory.pixels());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF) inked = std::max(inked, x + 1);
  // The borrowed font is deselected before MemoryDC goes out of scope.
  SelectObject(memory.dc(), oldFont);
  return inked;
}

// The size a text needs in a control's own font: one line, or wrapped at the given width. One line
// needs at least the columns it inks; `measured` receives its width as the font measures it.
SIZE TextNeeds(HWND control, const std::wstring& text, int wrapWidth, LONG* measured = nullptr) {
  // Draws nothing: DT_CALCRECT only measures. A positive wrapWidth gives the word-wrapped height
  // at that width; otherwise one line is measured.
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT rect = {0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
  DrawTextW(dc, text.c_str(), -1, &rect,
            DT_CALCRECT | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SIZE needs = {rect.right - rect.left, rect.bottom - rect.top};
  if (measured) *measured = needs.cx;
  // Only a single line is widened to its ink, e.g. a label measuring 80 columns whose last glyph
  // inks to 82 needs 82.
  if (wrapWidth <= 0) needs.cx = std::max<LONG>(needs.cx, InkedWidth(dc, text, needs));
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return needs;
}

// Why a static, check box, radio button or group box of the window cannot show its text whole
// (empty when it can).
std::wstring Clipping(HWND control) {
  // Hidden controls and empty texts are never reported; the checks below cover only statics and
  // the named button kinds.
  const std::wstring text = Text(control);
  if (text.empty() || !IsWindowVisible(control)) return {};
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  RECT client;
  GetClientRect(control, &client);
  const std::wstring kind = ClassOf(control);
  SIZE needs = {0, 0};
  int width = client.right, height = client.bottom;
  if (kind == L"Static") {
    // Only left, centre and right statics are checked (those up to SS_RIGHT in the type field).
    // Other static types and statics that shorten their text with an ellipsis are skipped.
    if ((style & SS_TYPEMASK) > SS_RIGHT || (style & SS_ELLIPSISMASK)) return {};
    // A plain static wraps its text at its client width, so the wrapped height is compared with
    // the client height below.
    needs = TextNeeds(control, text, client.right);
  } else if (kind == L"Button") {
    const LONG type = style & BS_TYPEMASK;
    // A group box is reported at once when its label inks past its measured width. Otherwise the
    // label must also fit the box's width less 20 and its height.
    if (type == BS_GROUPBOX) {
      // The box clears room on its frame for the label's measured width only.
      LONG measured = 0;
      needs = TextNeeds(control, text, 0, &measured);
      if (needs.cx > measured)
        return L"\"" + text + L"\" inks " + std::to_wstring(needs.cx) +
               L" columns, its box clears " + std::to_wstring(measured);
      width -= 2 * 10;  // the label starts past the frame's corner and leaves room on the right
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
               type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
      // Check boxes and radio buttons lose the glyph's width plus 4 before their text. A multiline
      // one wraps in the remaining width.
      width -= GetSystemMetrics(SM_CXMENUCHECK) + 4;  // the glyph and the gap after it
      needs = TextNeeds(control, text, (style & BS_MULTILINE) ? width : 0);
    } else {
      return {};
    }
  } else {
    return {};
  }
  // The text must fit both ways. A report reads, e.g., "\"Name\" needs 120x16, has 100x16".
  if (needs.cx <= width && needs.cy <= height) return {};
  return L"\"" + text + L"\" needs " + std::to_wstring(needs.cx) + L"x" +
         std::to_wstring(needs.cy) + L", has " + std::to_wstring(width) + L"x" +
         std::to_wstring(height);
}

// The control's window rectangle, converted from screen coordinates into the parent's client
// coordinates.
RECT RectIn(HWND parent, HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Every text of the window's controls that is cut, and every control that lies on a group box's
// frame or label instead of inside it.
std::vector<std::wstring> LayoutFaults(HWND window) {
  // Looks at direct visible children only. Each is checked by Clipping, then each control that
  // touches a group box must sit inside an inset: 3 pixels in from the sides and bottom and a
  // label's height down from the top. For example, frame {10, 10, 200, 100} with a 13-pixel label
  // gives inside {13, 23, 197, 97}. A control at top 15 is reported; one wholly outside the frame
  // is skipped.
  std::vector<std::wstring> faults;
  std::vector<HWND> groups, others;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring clipped = Clipping(child);
    if (!clipped.empty()) faults.push_back(clipped);
    const bool group = ClassOf(child) == L"Button" &&
                       (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
    (group ? groups : others).push_back(child);
  }
  for (HWND group : groups) {
    const RECT frame = RectIn(window, group);
    // An empty label is measured as "X", so the inset still clears one line of the box's font.
    const int label = TextNeeds(group, Text(group).empty() ? L"X" : Text(group), 0).cy;
    const RECT inside = {frame.left + 3, frame.top + label, frame.right - 3, frame.bottom - 3};
    for (HWND other : others) {
      const RECT rect = RectIn(window, other);
      RECT common;
      if (!IntersectRect(&common, &rect, &frame)) continue;
      if (rect.left < inside.left || rect.top < inside.top || rect.right > inside.right ||
          rect.bottom > inside.bottom)
        faults.push_back(L"control " + std::to_wstring(GetDlgCtrlID(other)) + L" (\"" +
                         Text(other) + L"\") lies on the frame of \"" + Text(group) + L"\"");
    }
  }
  return faults;
}

// The page's controls that the sheet does not show whole: outside its client area, or under one of
// its own controls (buttons, the wizard's line, banner and steps; the tab control holds the pages).
std::vector<std::wstring> HiddenBySheet(HWND sheet, HWND page) {
  // A page control is reported when it is not wholly inside the sheet's client area, or when it
  // overlaps any visible sheet child. The page, the tab control and dialog-class children are
  // excluded, so other pages never count.
  std::vector<std::wstring> faults;
  RECT client;
  GetClientRect(sheet, &client);
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const RECT rect = RectIn(sheet, child);
    RECT inside;
    bool hidden = !IntersectRect(&inside, &rect, &client) || !EqualRect(&inside, &rect);
    // The loop stops at the first overlap, because `hidden` is part of its condition.
    for (HWND own = GetWindow(sheet, GW_CHILD); own && !hidden; own = GetWindow(own, GW_HWNDNEXT)) {
      if (own == page || own == tab || !IsWindowVisible(own) || ClassOf(own) == L"#32770") continue;
      const RECT other = RectIn(sheet, own);
      RECT common;
      hidden = IntersectRect(&common, &rect, &other) != FALSE;
    }
    if (hidden)
      faults.push_back(L"control " + std::to_wstring(GetDlgCtrlID(child)) + L" (\"" + Text(child) +
                       L"\") is not shown whole by the sheet");
  }
  return faults;
}

// Joins texts one per line for failure output, keeping the low byte of each character, which reads
// right for ASCII text.
std::string Narrow(const std::vector<std::wstring>& texts) {
  std::string out;
  for (const auto& text : texts) out += std::string(text.begin(), text.end()) + "\n";
  return out;
}

// ---------------------------------------------------------------- identification edit

struct EditWay {
  // `wizard` chooses the create wizard or the edit sheet; `doubleClick` chooses opening the row by
  // double-click, or selecting it and clicking Edit.
  bool wizard;
  bool doubleClick;
};

// Adds the EditWay parameter to the message-recording fixture.
class IdentificationEdit : public PersonDriven, public ::testing::WithParamInterface<EditWay> {};

// A template holding one identification (language 1033) is opened, and the row is opened the
// chosen way. The dialog's name and description are read, the dialog is confirmed, and the sheet
// is cancelled. The page's own entries must still hold the description afterwards.
TEST_P(IdentificationEdit, ShowsTheDescriptionAndKeepsIt) {
  const EditWay way = GetParam();
  const std::wstring name = Unique(L"Kept name");
  const wchar_t description[] = L"Kept description";
  HWND sheetWindow = nullptr, page = nullptr;
  std::wstring shownName, shownDescription;
  bool okEnabled = false;
  std::vector<Stepper::Step> steps = {
      [&] {
        sheetWindow = way.wizard ? FindWizard() : FindCaption(kEditCaption);
        page = sheetWindow ? CurrentPage(sheetWindow) : nullptr;
        HWND list = page ? GetDlgItem(page, IDC_IDENT_LIST) : nullptr;
        // Waits until the list shows exactly the one stored row before clicking its label.
        if (!list || ListView_GetItemCount(list) != 1) return false;
        RECT row;
        ListView_GetItemRect(list, 0, &row, LVIR_LABEL);
        if (way.doubleClick) DoubleClick(list, CentreOfRect(row));
        else Click(list, CentreOfRect(row));
        return true;
      },
      [&] {
        // The double-click has already opened the dialog, so there is no Edit button to press.
        if (way.doubleClick) return true;
        HWND edit = GetDlgItem(page, IDC_IDENT_EDIT);
        if (!Usable(edit)) return false;
        Click(edit);
        return true;
      },
      [&] {
        HWND dialog = FindCaption(kIdentificationCaption);
        if (!dialog) return false;
        shownName = Text(GetDlgItem(dialog, IDC_IDENT_NAME));
        shownDescription = Text(GetDlgItem(dialog, IDC_IDENT_DESCRIPTION));
        HoldForShot(dialog, way.wizard ? "identification_edit_in_wizard" : "identification_edit");
        okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
        // Cancel when OK is disabled still closes the dialog, so the run goes on and the failure
        // shows in okEnabled instead of a stalled step.
        ClickItem(dialog, okEnabled ? IDOK : IDCANCEL);
        return true;
      },
      [&] {
        if (FindCaption(kIdentificationCaption)) return false;
        // The sheet is cancelled; the kept description is read from the page's entries after
        // DoModal, not from the template.
        ClickItem(sheetWindow, IDCANCEL);
        return true;
      },
  };
  std::wstring kept;
  if (way.wizard) {
    CPolicyTemplateCreateSheet sheet(nullptr);
    // Set before AddWizardPages, so the pages start with this identification.
    QRMSCusTemplate_SetIdentification(sheet.templateHandle(), 0, 1033, name.c_str(), description);
    sheet.AddWizardPages();
    Stepper stepper(steps);
    sheet.DoModal();
    EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
    ASSERT_EQ(sheet.pages().identification.entries().size(), 1u);
    kept = sheet.pages().identification.entries()[0]->description.str();
  } else {
    // In the edit sheet case the test owns the template handle and releases it after reading the
    // page's entries.
    QRMSCusTemplateHandle handle = nullptr;
    ASSERT_EQ(QRMSCusTemplate_Create(&handle), QRMS_S_OK);
    QRMSCusTemplate_SetIdentification(handle, 0, 1033, name.c_str(), description);
    CPolicyTemplateEditSheet sheet(kEditCaption);
    sheet.AddEditPages(handle);
    Stepper stepper(steps);
    sheet.DoModal();
    EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
    ASSERT_EQ(sheet.pages().identification.entries().size(), 1u);
    kept = sheet.pages().identification.entries()[0]->description.str();
    QRMSCusTemplate_Release(handle);
  }
  EXPECT_EQ(shownName, name);
  EXPECT_EQ(shownDescription, description);
  EXPECT_TRUE(okEnabled);
  EXPECT_EQ(kept, description);
}

// Every combination of wizard or edit sheet with single or double click.
INSTANTIATE_TEST_SUITE_P(WizardAndSheet, IdentificationEdit,
                         ::testing::Values(EditWay{true, false}, EditWay{true, true},
                                           EditWay{false, false}, EditWay{false, true}));

// ---------------------------------------------------------------- whole texts, screenshots

TEST_F(PersonDriven, EveryTextOfTheWizardAndItsDialogsIsWhole) {
  // Faults are collected per window name and reported together at the end, so one run lists every
  // cut text.
  std::map<std::string, std::vector<std::wstring>> faults;
  const auto look = [&](HWND window, const char* name) {
    HoldForShot(window, name);
    for (const auto& fault : LayoutFaults(window)) faults[name].push_back(fault);
  };
  // The templates page is checked once, before the wizard opens.
  look(Templates().page.m_hWnd, "templates_page");
  HWND wizard = nullptr;
  // Builds a step that waits until the wizard's current page holds `control`. It then checks that
  // page's layout and how the sheet covers it, and runs `then`. `wizard` is captured by reference
  // because only the first step sets it.
  const auto onPage = [&](int control, const char* name, std::function<void(HWND)> then) {
    return [=, &wizard, &faults]() -> bool {
      HWND page = wizard ? CurrentPage(wizard) : nullptr;
      if (!page || !GetDlgItem(page, control)) return false;
      look(page, name);
      for (const auto& fault : HiddenBySheet(wizard, page)) faults[name].push_back(fault);
      HoldForShot(wizard, (std::string("wizard_") + name).c_str());
      then(page);
      return true;
    };
  };
  // Clicks Next only when a person could; otherwise the step retries.
  const auto next = [&] {
    if (!Usable(GetDlgItem(wizard, kWizardNext))) return false;
    ClickItem(wizard, kWizardNext);
    return true;
  };
  // Walks the wizard as a person would. Step one adds an identification, step two adds a user,
  // grants row 1 and asks for a request address. Steps three and four are only looked at, then the
  // wizard is cancelled.
  Stepper stepper({
      [&] { return (wizard = FindWizard()) != nullptr; },
      onPage(IDC_IDENT_LIST, "step1", [](HWND page) { ClickItem(page, IDC_IDENT_ADD); }),
      [&] {
        HWND dialog = FindCaption(kIdentificationCaption);
        if (!dialog) return false;
        look(dialog, "identification_dialog");
        HWND name = GetDlgItem(dialog, IDC_IDENT_NAME);
        Click(name);
        Type(name, Unique(L"Whole texts"));
        HWND description = GetDlgItem(dialog, IDC_IDENT_DESCRIPTION);
        Click(description);
        Type(description, L"Looked at");
        return true;
      },
      [&] {
        HWND dialog = FindCaption(kIdentificationCaption);
        if (!Usable(GetDlgItem(dialog, IDOK))) return false;
        ClickItem(dialog, IDOK);
        return true;
      },
      next,
      onPage(IDC_USERS_LIST, "step2", [](HWND page) { ClickItem(page, IDC_USERS_ADD); }),
      [&] {
        HWND dialog = FindCaption(L"Add User or Group");
        if (!dialog) return false;
        look(dialog, "add_user_dialog");
        HWND address = GetDlgItem(dialog, IDC_ADDUSER_ADDRESS);
        Click(address);
        Type(address, L"reader@example.com");
        ClickItem(dialog, IDOK);
        return true;
      },
      [&] {
        if (FindCaption(L"Add User or Group")) return false;
        HWND page = CurrentPage(wizard);
        // Row 1 of the rights list is granted, so the page has a user with a right before Next.
        GrantRight(page, 1);
        ClickItem(page, IDC_REQUEST_CHECK);
        HoldForShot(wizard, "wizard_step2_ticked");
        return true;
      },
      [&] {
        HWND page = CurrentPage(wizard);
        HWND address = GetDlgItem(page, IDC_REQUEST_ADDRESS);
        // Waits for the request address to be enabled by the tick before typing into it.
        if (!IsWindowEnabled(address)) return false;
        Type(address, L"owner@example.com");
        return true;
      },
      next,
      onPage(IDC_EXPIRE_NEVER, "step3", [](HWND) {}),
      next,
      onPage(IDC_WATERMARK_CHECK, "step4", [](HWND) {}),
      [&] {
        ClickItem(wizard, IDCANCEL);
        return true;
      },
  });
  // The wizard is opened by the page's Create button, not by a DoModal call in the test, so the
  // test pumps the stepper itself.
  Click(GetDlgItem(Templates().page.m_hWnd, IDC_TEMPLATE_CREATE));
  stepper.Pump();
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  // One failure per window that had faults, listing them all.
  for (const auto& [window, list] : faults) ADD_FAILURE() << window << ":\n" << Narrow(list);
}

// ---------------------------------------------------------------- expired template

TEST_F(PersonDriven, AnExpiredDateIsShownAndNeverWrittenSilently) {
  // The template expires on 14 March 2021 at 10:30. Opening the edit sheet at page 2 shows the
  // expiration page with that date. OK must be refused with IDS_EXPIRATION_INVALID, and the sheet
  // must stay open. After choosing Never, applying the page must write no dated expiration.
  QRMSCusTemplateHandle handle = nullptr;
  ASSERT_EQ(QRMSCusTemplate_Create(&handle), QRMS_S_OK);
  QRMSCusTemplate_SetIdentification(handle, 0, 1033, Unique(L"Expired").c_str(), L"d");
  QRMSCusTemplate_SetUserAndRights(handle, L"a@example.com", QRMS_RIGHT_VIEW);
  ASSERT_EQ(QRMSCusTemplate_SetContentExpirationII(handle, 2021, 3, 14, 10, 30, 0), QRMS_S_OK);
  CPolicyTemplateEditSheet sheet(kEditCaption);
  sheet.AddEditPages(handle);
  sheet.SetActivePage(2);
  HWND window = nullptr;
  SYSTEMTIME shown = {};
  bool stayedOpen = false;
  std::vector<std::wstring> hidden;
  Stepper stepper({
      [&] {
        window = FindCaption(kEditCaption);
        HWND page = window ? CurrentPage(window) : nullptr;
        if (!page || !GetDlgItem(page, IDC_EXPIRE_DATE)) return false;
        DateTime_GetSystemtime(GetDlgItem(page, IDC_EXPIRE_DATE), &shown);
        HoldForShot(window, "edit_sheet_expiration");
        hidden = HiddenBySheet(window, page);
        // RecordBox answers the message at once, so the next step looks for the recorded id
        // instead of a window.
        ClickItem(window, IDOK);
        return true;
      },
      [&] {
        if (!BoxShown(IDS_EXPIRATION_INVALID)) return false;
        stayedOpen = IsWindowVisible(window) != FALSE;
        // The user chooses: the content never expires.
        ClickItem(CurrentPage(window), IDC_EXPIRE_NEVER);
        return true;
      },
      [&] {
        if (!IsDlgButtonChecked(CurrentPage(window), IDC_EXPIRE_NEVER)) return false;
        ClickItem(window, IDOK);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(shown.wYear, 2021);
  EXPECT_EQ(shown.wMonth, 3);
  EXPECT_EQ(shown.wDay, 14);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(hidden.empty()) << Narrow(hidden);
  // The trace is marked so only what ApplyToTemplate writes is searched.
  const size_t mark = Trace().size();
  sheet.pages().expiration.ApplyToTemplate();
  const std::string written = Trace().substr(mark);
  // The opening parenthesis keeps the two names apart: "ExpirationI(" does not occur inside
  // "ExpirationII(".
  EXPECT_EQ(written.find("QRMSCusTemplate_SetContentExpirationII("), std::string::npos) << written;
  EXPECT_NE(written.find("QRMSCusTemplate_SetContentExpirationI("), std::string::npos) << written;
  QRMSCusTemplate_Release(handle);
}

// ---------------------------------------------------------------- node dialog

TEST_F(PersonDriven, NodeDialogShowsTheStoredFontAndDrawsEveryRow) {
  // A node stored with the font "System" is opened for editing. The font combo must show that
  // face, and each row of its dropped list that is fully visible must be drawn, that is, hold more
  // than one colour.
  Profile profile(L"Fonts");
  QRMSWatermarkNodeHandle stored = nullptr;
  QRMSWatermarkNode_Create(&stored);
  QRMSWatermarkNode_SetName(stored, L"Stamp");
  QRMSWatermarkNode_SetContent(stored, L"STAMP");
  QRMSWatermarkNode_SetContentFontName(stored, L"System");
  // AddNode returns 0 on success. The test's own handle is released after the add, and the node is
  // read back by index 0 for the dialog.
  ASSERT_EQ(QRMSWatermark_AddNode(profile.handle, stored), 0u);
  QRMSWatermarkNode_Release(stored);
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeI(profile.handle, 0, &node), 0u);

  // This dialog is given 1 and the fetched node. The test releases this node after DoModal.
  CWatermarkSettingDlg dialog(nullptr, profile.handle, 1, node);
  // The caption is set so the first step can find the dialog as "Edit Security Watermark".
  dialog.caption_ = L"Edit Security Watermark";
  std::wstring shownFace;
  std::vector<std::wstring> layout;
  int rows = 0, drawnRows = 0;
  HWND window = nullptr, fonts = nullptr;
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  Stepper stepper({
      [&] {
        window = FindCaption(L"Edit Security Watermark");
        if (!window) return false;
        fonts = GetDlgItem(window, IDC_NODE_FONT);
        shownFace = Text(fonts);
        layout = LayoutFaults(window);
        // The combo's list window is taken before the drop-down, then shown by clicking the combo.
        GetComboBoxInfo(fonts, &info);
        Click(fonts);
        return true;
      },
      [&] { return IsWindowVisible(info.hwndList) != FALSE; },
      [&] {
        HoldForShot({window, info.hwndList}, "node_dialog_font_list");
        // A row is drawn when its pixels are not all of one colour.
        const Shot list = PrintClient(info.hwndList);
        RECT client;
        GetClientRect(info.hwndList, &client);
        // Counting starts at the list's top index and stops at the first row reaching past the
        // client bottom. Only whole visible rows count, and more than 3 are expected.
        const int top = static_cast<int>(SendMessageW(info.hwndList, LB_GETTOPINDEX, 0, 0));
        const int count = static_cast<int>(SendMessageW(info.hwndList, LB_GETCOUNT, 0, 0));
        for (int row = top; row < count; ++row) {
          RECT rect;
          SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&rect));
          if (rect.bottom > client.bottom) break;
          ++rows;
          std::map<uint32_t, int> colours;
          for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) ++colours[list.At(x, y)];
          if (colours.size() > 1) ++drawnRows;
        }
        // A second click on the combo closes the list; the next step waits for that before
        // cancelling.
        Click(fonts);
        return true;
      },
      [&] {
        if (IsWindowVisible(info.hwndList)) return false;
        ClickItem(window, IDCANCEL);
        return true;
      },
  });
  dialog.DoModal();
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  QRMSWatermarkNode_Release(node);
  EXPECT_EQ(shownFace, L"System");
  EXPECT_TRUE(layout.empty()) << Narrow(layout);
  EXPECT_GT(rows, 3);
  EXPECT_EQ(drawnRows, rows);
}

// ---------------------------------------------------------------- node dialog refusals

// A decimal field refuses a backspace that would empty it, so its text goes with Delete.
void ClearAndType(HWND edit, const std::wstring& text) {
  // Home then Delete, two more times than the text has characters, empties the field. Backspace,
  // which the decimal field may refuse, is never used.
  Click(edit);
  Key(edit, VK_HOME);
  for (size_t i = Text(edit).size() + 2; i > 0; --i) Key(edit, VK_DELETE);
  Type(edit, text);
}

// A message box that the window owns, once it is shown.
HWND OwnedDialog(HWND owner) {
  // The owner goes in and the result comes out through one struct passed as the LPARAM. A message
  // box has the dialog class "#32770", so the first visible one owned by `owner` is taken.
  struct Search {
    HWND owner, found;
  } search = {owner, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != s->owner ||
            ClassOf(window) != L"#32770")
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The window a person types a field's value into: the size combo's edit part, else the control.
HWND TypedField(HWND dialog, int id) {
  // Every field but the size combo is typed into directly. For the combo, COMBOBOXINFO's hwndItem
  // is its edit part.
  HWND control = GetDlgItem(dialog, id);
  if (id != IDC_NODE_SIZE) return control;
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  GetComboBoxInfo(control, &info);
  return info.hwndItem;
}

// What the refused field shows when the message has gone: focus and selection included.
struct RefusedField {
  // What the field looked like after the message closed, read by Take and checked by
  // ExpectKeptForMending.
  bool open = false;
  bool focused = false;
  std::wstring text;
  // Starting values from 1 to 0 can never pass the whole-selection check, which needs from == 0,
  // so an unread field fails.
  DWORD from = 1, to = 0;
  void Take(HWND window, HWND field) {
    open = IsWindowVisible(window) != FALSE;
    focused = GetFocus() == field;
    text = Text(field);
    // EM_GETSEL fills the start and end of the selection through the two pointers.
    SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  }
  // The dialog is still open with the field focused, showing `shown` selected whole.
  void ExpectKeptForMending(const std::wstring& shown) const {
    EXPECT_TRUE(open);
    EXPECT_TRUE(focused);
    EXPECT_EQ(text, shown);
    // The whole text is selected only when the selection runs from 0 to its length and the text is
    // not empty.
    EXPECT_TRUE(from == 0 && to == text.size() && !text.empty()) << from << ".." << to;
  }
};

// Per case: the field, the text typed, what the field shows after OK and the expected message id.
// Then the corrected text, the getter that reads the stored value, and the value expected once the
// corrected text is accepted.
struct RangeCase {
  int field;
  const wchar_t* typed;
  const wchar_t* shown;  // what the field holds after OK, the number kept as typed
  UINT message;
  const wchar_t* corrected;
  QRMS_RESULT(QRMS_CALL* getter)(QRMSWatermarkNodeHandle, int32_t*);
  int32_t stored;
};

class NodeValueOutOfRange : public PersonDriven, public ::testing::WithParamInterface<RangeCase> {};

// The value is named and left for the person to mend, not changed behind their back.
TEST_P(NodeValueOutOfRange, IsNamedWithTheFieldFocusedAndSelected) {
  // Types an out-of-range value and clicks OK. The real message is closed with its own OK. Then
  // the field's state is read, the value corrected, and OK clicked again. Exactly one message must
  // have appeared, and the node must store the corrected value.
  const RangeCase c = GetParam();
  // The message is a real one here, read and closed with its OK button.
  SetMessageBoxFunction(RecordAndShowBox);
  NodeDialogRun run;
  RefusedField refused;
  HWND box = nullptr;
  run.Run({
      [&] {
        Retype(TypedField(run.window, c.field), c.typed);
        return true;
      },
      [&] {
        ClickItem(run.window, IDOK);
        return true;
      },
      [&] {
        if (!(box = OwnedDialog(run.window))) return false;
        // Only the rotation cases are held for screenshots, so each picture is taken once.
        if (c.field == IDC_NODE_ROTATION) HoldForShot({run.window, box}, "node_dialog_refusal");
        ClickItem(box, IDOK);
        return true;
      },
      [&] {
        // Waits until the message box's window is destroyed before reading the field.
        if (IsWindow(box)) return false;
        refused.Take(run.window, TypedField(run.window, c.field));
        if (c.field == IDC_NODE_ROTATION) HoldForShot(run.window, "node_dialog_refused_field");
        Retype(TypedField(run.window, c.field), c.corrected);
        return true;
      },
      [&] {
        ClickItem(run.window, IDOK);
        return true;
      },
  });
  EXPECT_TRUE(run.done) << "stopped at step " << run.reached;
  EXPECT_TRUE(run.closedWithOk);
  EXPECT_EQ(g_boxes, std::vector<UINT>{c.message});
  refused.ExpectKeptForMending(c.shown);
  EXPECT_EQ(run.profile.Value(L"Checked", c.getter), c.stored);
}

// Rotation shows a degree sign and opacity a percent sign after the number typed; size shows the
// number alone. For example, typing "99999" into rotation leaves "99999º", and retyping "30"
// stores 30.
INSTANTIATE_TEST_SUITE_P(
    RotationSizeOpacity, NodeValueOutOfRange,
    ::testing::Values(RangeCase{IDC_NODE_ROTATION, L"99999", L"99999\u00BA",
                                IDS_NODE_ROTATION_RANGE, L"30",
                                QRMSWatermarkNode_GetContentRotation, 30},
                      RangeCase{IDC_NODE_ROTATION, L"-700", L"-700\u00BA", IDS_NODE_ROTATION_RANGE,
                                L"-45", QRMSWatermarkNode_GetContentRotation, -45},
                      RangeCase{IDC_NODE_SIZE, L"0", L"0", IDS_NODE_SIZE_RANGE, L"36",
                                QRMSWatermarkNode_GetContentFontSize, 36},
                      RangeCase{IDC_NODE_SIZE, L"5000", L"5000", IDS_NODE_SIZE_RANGE, L"72",
                                QRMSWatermarkNode_GetContentFontSize, 72},
                      RangeCase{IDC_NODE_OPACITY, L"500", L"500%", IDS_NODE_OPACITY_RANGE, L"40",
                                QRMSWatermarkNode_GetContentOpacity, 40}));

// A typed page list, whether it is accepted, and the list stored when it is.
struct PageListCase {
  const wchar_t* typed;
  bool accepted;
  const wchar_t* stored;  // the list the node keeps when accepted
};

// The same cases for both windows: empty ranges are refused, a trailing comma is dropped.
const PageListCase kPageListCases[] = {{L"9-2", false, nullptr},
                                       {L"1-0", false, nullptr},
                                       {L"4,", true, L"4"},
                                       {L"1-3,5,9-*", true, L"1-3,5,9-*"}};

class NodePageList : public PersonDriven, public ::testing::WithParamInterface<PageListCase> {};

// The node dialog takes the page lists the extended policy page takes; a refused one is named with
// the list focused, not left for the library to refuse with the focus on OK.
TEST_P(NodePageList, IsJudgedByTheSharedRule) {
  // Chooses the page-list mode, waits for the list to be enabled, types the case and clicks OK. A
  // refused list is then read and the dialog cancelled.
  const PageListCase c = GetParam();
  NodeDialogRun run;
  RefusedField refused;
  std::vector<Stepper::Step> steps = {[&] {
                                        ClickItem(run.window, IDC_NODE_PAGE_LIST_MODE);
                                        return true;
                                      },
                                      [&] {
                                        HWND list = GetDlgItem(run.window, IDC_NODE_PAGE_LIST);
                                        if (!IsWindowEnabled(list)) return false;
                                        Retype(list, c.typed);
                                        return true;
                                      },
                                      [&] {
                                        ClickItem(run.window, IDOK);
                                        return true;
                                      }};
  // After OK a message is answered by looking at the refused field and cancelling; an accepted list
  // closes the dialog with no message, and this step never runs.
  const size_t beforeMessage = steps.size() + 1;
  steps.push_back([&] {
    if (g_boxes.empty()) return false;
    refused.Take(run.window, GetDlgItem(run.window, IDC_NODE_PAGE_LIST));
    // Cancel closes the dialog, so a refused list ends with closedWithOk false.
    ClickItem(run.window, IDCANCEL);
    return true;
  });
  run.Run(steps);
  EXPECT_EQ(run.reached, c.accepted ? beforeMessage : beforeMessage + 1);
  EXPECT_EQ(run.closedWithOk, c.accepted);
  if (!c.accepted) {
    EXPECT_EQ(g_boxes, std::vector<UINT>{IDS_WATERMARK_BAD_PAGE_RANGE});
    refused.ExpectKeptForMending(c.typed);
    return;
  }
  EXPECT_TRUE(g_boxes.empty());
  // The node is found again by the name the first step typed, "Checked".
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeII(run.profile.handle, L"Checked", &node), 0u);
  wchar_t* list = nullptr;
  int32_t subset = -1;
  EXPECT_EQ(QRMSWatermarkNode_GetImpactPageII(node, &list, &subset), 0u);
  // A null list compares as "(none)", so a missing list fails against the expected text.
  EXPECT_EQ(std::wstring(list ? list : L"(none)"), c.stored);
  if (list) QRMS_ReleaseBuffer(list);
  QRMSWatermarkNode_Release(node);
}

INSTANTIATE_TEST_SUITE_P(EmptyRangesAndTrailingComma, NodePageList,
                         ::testing::ValuesIn(kPageListCases));

// A distance that puts the watermark off the page is kept (the blank preview tells the person), and
// its field shows it whole.
TEST_F(PersonDriven, TheDistanceFieldsShowTheFarthestDistancesWhole) {
  // Types the farthest distances into both fields and moves the focus away. Both fields must show
  // their whole text. Two clicks on the spin's lower half must take the horizontal field to
  // "-100000.00", which must fit too. After OK the vertical distance must be stored.
  NodeDialogRun run;
  std::vector<std::wstring> cut;
  const auto fits = [&](int id) {
    HWND edit = GetDlgItem(run.window, id);
    RECT format = {};
    // EM_GETRECT gives the formatting rectangle, the room an edit has for its text inside its
    // margins.
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    const std::wstring text = Text(edit);
    const LONG needs = TextNeeds(edit, text, 0).cx;
    if (needs > format.right - format.left)
      cut.push_back(L"\"" + text + L"\" needs " + std::to_wstring(needs) + L", has " +
                    std::to_wstring(format.right - format.left));
  };
  run.Run({
      [&] {
        ClearAndType(GetDlgItem(run.window, IDC_NODE_VERTICAL), L"99999.0");
        ClearAndType(GetDlgItem(run.window, IDC_NODE_HORIZONTAL), L"-99999.99");
        Click(GetDlgItem(run.window, IDC_NODE_NAME));
        return true;
      },
      [&] {
        // Waits for the focus to reach the name field before measuring, so the distance fields
        // have lost the focus first.
        if (GetFocus() != GetDlgItem(run.window, IDC_NODE_NAME)) return false;
        fits(IDC_NODE_VERTICAL);
        fits(IDC_NODE_HORIZONTAL);
        // The spin goes a step past what can be typed.
        HWND spin = GetDlgItem(run.window, IDC_NODE_HORIZONTAL_SPIN);
        RECT client;
        GetClientRect(spin, &client);
        // The clicks fall in the lower half of the up-down control, its down arrow, at three
        // quarters of its height.
        for (int i = 0; i < 2; ++i) Click(spin, {client.right / 2, client.bottom * 3 / 4});
        return true;
      },
      [&] {
        if (Text(GetDlgItem(run.window, IDC_NODE_HORIZONTAL)) != L"-100000.00") return false;
        fits(IDC_NODE_HORIZONTAL);
        HoldForShot(run.window, "node_dialog_far_distances");
        ClickItem(run.window, IDOK);
        return true;
      },
  });
  EXPECT_TRUE(run.done) << "stopped at step " << run.reached;
  EXPECT_TRUE(cut.empty()) << Narrow(cut);
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeII(run.profile.handle, L"Checked", &node), 0u);
  float distance = 0;
  int32_t unit = -1, anchor = -1;
  QRMSWatermarkNode_GetContentVerticalPosition(node, &distance, &unit, &anchor);
  // The tolerance allows for float precision near 100000.
  EXPECT_NEAR(distance, 99999.0f, 0.02f);
  QRMSWatermarkNode_Release(node);
}

// ---------------------------------------------------------------- renamed profile

std::wstring WatermarkFolder() {
  // The folder the watermark manager uses for profile files, read through its static helper with
  // no window.
  CString folder;
  CWatermarkManagerT<CDialog>::GetWatermarkFolder(nullptr, folder);
  return folder.str();
}

// Runs the popup and, on its tree, the given steps; the path it hands back.
std::wstring PickProfile(std::function<std::vector<Stepper::Step>(HWND*)> make) {
  // The first step waits for the popup. `make` receives the address of `popup`, so its steps,
  // built before the popup exists, read the handle the first step sets. The path is returned only
  // when the popup reports a choice, otherwise an empty string.
  HWND popup = nullptr;
  std::vector<Stepper::Step> steps = {
      [&] { return (popup = FindCaption(L"Security Watermark Management")) != nullptr; }};
  for (auto& step : make(&popup)) steps.push_back(step);
  Stepper stepper(steps);
  CString path;
  const bool chosen = SelectWatermarkProfile(path);
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  return chosen ? path.str() : std::wstring();
}

// Searches top-level items only, from the root along its siblings, and returns null when no label
// matches.
HTREEITEM TreeItem(HWND tree, const std::wstring& text) {
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
       item; item = TreeView_GetNextSibling(tree, item)) {
    if (TreeItemText(tree, item) == text) return item;
  }
  return nullptr;
}

// TRUE asks for the label's text rectangle alone; its centre is where a person clicks the label.
POINT LabelPoint(HWND tree, HTREEITEM item) {
  RECT rect = {};
  TreeView_GetItemRect(tree, item, &rect, TRUE);
  return CentreOfRect(rect);
}

// A profile saved under one name is renamed in the popup's tree by double-click, typing and Enter,
// then OK is clicked at once. The path handed back must be the file under the new name, and no
// message may appear.
TEST_F(PersonDriven, ARenamedProfileIsHandedBackUnderItsNewFile) {
  const std::wstring folder = WatermarkFolder();
  const std::wstring before = Unique(L"Before rename"), after = Unique(L"After rename");
  {
    Profile made(before.c_str());
    ASSERT_EQ(QRMSWatermark_Save(made.handle, folder.c_str()), 0u);
  }
  // Rename in the popup (double-click the label, type, Enter), then OK at once.
  const std::wstring atOnce = PickProfile([&](HWND* popup) {
    return std::vector<Stepper::Step>{
        [=] {
          HWND tree = GetDlgItem(*popup, IDC_PROFILE_TREE);
          HTREEITEM item = TreeItem(tree, before);
          if (!item) return false;
          for (const auto& fault : LayoutFaults(*popup)) ADD_FAILURE() << Narrow({fault});
          DoubleClick(tree, LabelPoint(tree, item));
          return true;
        },
        [=] {
          HWND edit = TreeView_GetEditControl(GetDlgItem(*popup, IDC_PROFILE_TREE));
          if (!edit) return false;
          Type(edit, after);
          Key(edit, VK_RETURN);
          return true;
        },
        [=] {
          HWND tree = GetDlgItem(*popup, IDC_PROFILE_TREE);
          // Waits until label editing has ended and the tree shows the new name before clicking
          // OK.
          if (TreeView_GetEditControl(tree) || !TreeItem(tree, after)) return false;
          ClickItem(*popup, IDOK);
          return true;
        },
    };
  });
  // The expected paths join folder and name directly, so they hold only when the folder ends with
  // a separator.
  EXPECT_EQ(atOnce, folder + after + L".xml");
  EXPECT_TRUE(g_boxes.empty());
  // Both names are deleted, since which file exists afterwards depends on the library.
  DeleteFileW(atOnce.c_str());
  DeleteFileW((folder + before + L".xml").c_str());
}

// Needs the library to move a profile's file to its new name when a renamed profile is saved.
TEST_F(PersonDriven, ARenamedProfileCanBePickedAfterARestart) {
  const std::wstring folder = WatermarkFolder();
  const std::wstring before = Unique(L"Renamed earlier"), after = Unique(L"Renamed later");
  {
    Profile made(before.c_str());
    ASSERT_EQ(QRMSWatermark_Save(made.handle, folder.c_str()), 0u);
    ASSERT_EQ(QRMSWatermark_SetName(made.handle, after.c_str()), 0u);
    ASSERT_EQ(QRMSWatermark_Save(made.handle, nullptr), 0u);
  }
  // A new run lists the profile under its new name; the path handed back opens.
  const std::wstring later = PickProfile([&](HWND* popup) {
    return std::vector<Stepper::Step>{
        [=] {
          HWND tree = GetDlgItem(*popup, IDC_PROFILE_TREE);
          HTREEITEM item = TreeItem(tree, after);
          if (!item) return false;
          Click(tree, LabelPoint(tree, item));
          return true;
        },
        [=] {
          HWND tree = GetDlgItem(*popup, IDC_PROFILE_TREE);
          // Waits for the click to select the renamed item before OK.
          if (TreeView_GetSelection(tree) != TreeItem(tree, after)) return false;
          ClickItem(*popup, IDOK);
          return true;
        },
    };
  });
  EXPECT_EQ(later, folder + after + L".xml");
  QRMSWatermarkHandle opened = nullptr;
  EXPECT_EQ(QRMSWatermark_LoadII(later.c_str(), &opened), 0u);
  if (opened) {
    QRMSWatermark_DeleteFile(opened);
    QRMSWatermark_Release(opened);
  }
}

// ---------------------------------------------------------------- extended policy page

// A stored template with the minimum a sheet needs: a name and one user with a right.
struct StoredTemplate {
  // Owns a template handle, released at destruction; the unique name keeps separate runs apart.
  QRMSCusTemplateHandle handle = nullptr;
  explicit StoredTemplate(const wchar_t* name) {
    QRMSCusTemplate_Create(&handle);
    QRMSCusTemplate_SetIdentification(handle, 0, 1033, Unique(name).c_str(), L"d");
    QRMSCusTemplate_SetUserAndRights(handle, L"a@example.com", QRMS_RIGHT_VIEW);
  }
  ~StoredTemplate() { QRMSCusTemplate_Release(handle); }
};

class ViewablePages : public PersonDriven, public ::testing::WithParamInterface<PageListCase> {};

// The extended policy page takes exactly the page lists the node dialog takes.
TEST_P(ViewablePages, AreJudgedByTheSharedRule) {
  const PageListCase c = GetParam();
  StoredTemplate stored(L"Viewable pages");
  CPolicyTemplateEditSheet sheet(kEditCaption);
  sheet.AddEditPages(stored.handle);
  sheet.SetActivePage(3);
  HWND window = nullptr;
  RefusedField refused;
  std::vector<Stepper::Step> steps = {[&] {
                                        window = FindCaption(kEditCaption);
                                        HWND page = window ? CurrentPage(window) : nullptr;
                                        if (!page || !GetDlgItem(page, IDC_PAGES_CHECK))
                                          return false;
                                        ClickItem(page, IDC_PAGES_CHECK);
                                        return true;
                                      },
                                      [&] {
                                        HWND list = GetDlgItem(CurrentPage(window), IDC_PAGES_LIST);
                                        if (!IsWindowEnabled(list)) return false;
                                        Retype(list, c.typed);
                                        return true;
                                      },
                                      [&] {
                                        ClickItem(window, IDOK);
                                        return true;
                                      }};
  // As in the node dialog: this step runs only after a message.
  const size_t beforeMessage = steps.size();
  steps.push_back([&] {
    if (g_boxes.empty()) return false;
    // The page is fetched again, since the list is read through the sheet's current page.
    refused.Take(window, GetDlgItem(CurrentPage(window), IDC_PAGES_LIST));
    ClickItem(window, IDCANCEL);
    return true;
  });
  Stepper stepper(steps);
  // Returns after OK closes the sheet or after the message step's Cancel.
  const INT_PTR ended = sheet.DoModal();
  EXPECT_EQ(stepper.reached(), c.accepted ? beforeMessage : beforeMessage + 1);
  if (!c.accepted) {
    EXPECT_EQ(g_boxes, std::vector<UINT>{IDS_BAD_PAGE_RANGE});
    refused.ExpectKeptForMending(c.typed);
    return;
  }
  EXPECT_EQ(ended, IDOK);
  EXPECT_TRUE(g_boxes.empty());
  // The page's values reach the template only when applied, after the sheet has closed.
  sheet.pages().extended.ApplyToTemplate();
  wchar_t* pages = nullptr;
  // A null result compares as "(none)", so a missing list fails against the expected text.
  EXPECT_EQ(QRMSCusTemplate_GetViewablePages(stored.handle, &pages), QRMS_S_OK);
  EXPECT_EQ(std::wstring(pages ? pages : L"(none)"), c.stored);
  if (pages) QRMS_ReleaseBuffer(pages);
}

INSTANTIATE_TEST_SUITE_P(EmptyRangesAndTrailingComma, ViewablePages,
                         ::testing::ValuesIn(kPageListCases));

// The template already has an identification and a user, so Next is usable on the first three
// pages without typing. On the watermark step, ticking the check with no profile must show Finish
// disabled and hide Next. Unticking must make Finish usable again.
TEST_F(PersonDriven, TheLastWizardStepKeepsFinishWhileAProfileIsMissing) {
  CPolicyTemplateCreateSheet sheet(nullptr);
  QRMSCusTemplate_SetIdentification(sheet.templateHandle(), 0, 1033, Unique(L"Last step").c_str(),
                                    L"d");
  QRMSCusTemplate_SetUserAndRights(sheet.templateHandle(), L"a@example.com", QRMS_RIGHT_VIEW);
  sheet.AddWizardPages();
  HWND wizard = nullptr;
  // Each flag starts opposite to what is expected, so a step that never runs fails the test.
  bool finishShown = false, finishEnabled = true, nextShown = true, finishBack = false;
  // Unlike the earlier onPage, the step succeeds only when `then` returns true, so `then` can also
  // wait.
  const auto onPage = [&](int control, std::function<bool(HWND)> then) {
    return [=, &wizard]() -> bool {
      HWND page = wizard ? CurrentPage(wizard) : nullptr;
      return page && GetDlgItem(page, control) && then(page);
    };
  };
  const auto next = [&](HWND) {
    if (!Usable(GetDlgItem(wizard, kWizardNext))) return false;
    ClickItem(wizard, kWizardNext);
    return true;
  };
  Stepper stepper({
      [&] { return (wizard = FindWizard()) != nullptr; },
      onPage(IDC_IDENT_LIST, next),
      onPage(IDC_USERS_LIST, next),
      onPage(IDC_EXPIRE_NEVER, next),
      onPage(IDC_WATERMARK_CHECK,
             [&](HWND page) {
               if (!IsDlgButtonChecked(page, IDC_WATERMARK_CHECK))
                 ClickItem(page, IDC_WATERMARK_CHECK);
               return true;
             }),
      onPage(IDC_WATERMARK_CHECK,
             [&](HWND page) {
               if (!IsDlgButtonChecked(page, IDC_WATERMARK_CHECK)) return false;
               HWND finish = GetDlgItem(wizard, kWizardFinish);
               finishShown = IsWindowVisible(finish) != FALSE;
               finishEnabled = IsWindowEnabled(finish) != FALSE;
               nextShown = IsWindowVisible(GetDlgItem(wizard, kWizardNext)) != FALSE;
               HoldForShot(wizard, "wizard_last_step_without_profile");
               ClickItem(page, IDC_WATERMARK_CHECK);
               return true;
             }),
      onPage(IDC_WATERMARK_CHECK,
             [&](HWND page) {
               if (IsDlgButtonChecked(page, IDC_WATERMARK_CHECK)) return false;
               finishBack = Usable(GetDlgItem(wizard, kWizardFinish));
               ClickItem(wizard, IDCANCEL);
               return true;
             }),
  });
  sheet.DoModal();
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  EXPECT_TRUE(finishShown);
  EXPECT_FALSE(finishEnabled);
  EXPECT_FALSE(nextShown);
  EXPECT_TRUE(finishBack);
}

// Saves two profiles and attaches whichever of them the folder lists last to a template. Clicking
// Select on page 3 must open the manager with that profile selected. Because it is never the first
// listed, a manager that only selects its first item cannot pass.
TEST_F(PersonDriven, TheManagerOpenedFromATemplateShowsTheTemplatesProfile) {
  const std::wstring folder = WatermarkFolder();
  const std::vector<std::wstring> ours = {Unique(L"Carried one"), Unique(L"Carried two")};
  for (const auto& name : ours) {
    Profile made(name.c_str());
    ASSERT_EQ(QRMSWatermark_Save(made.handle, folder.c_str()), 0u);
  }
  // The template carries whichever of ours the folder lists last, never the first listed.
  std::wstring first, carried;
  int32_t count = 0;
  QRMSWatermark_GetCount(folder.c_str(), &count);
  for (int32_t i = 0; i < count; ++i) {
    QRMSWatermarkHandle listed = nullptr;
    // Profiles are loaded by their position after GetCount on the folder; any index that fails to
    // load is skipped.
    if (QRMSWatermark_LoadI(i, &listed) != 0 || !listed) continue;
    wchar_t* name = nullptr;
    QRMSWatermark_GetName(listed, &name);
    const std::wstring text = name ? name : L"";
    if (name) QRMS_ReleaseBuffer(name);
    QRMSWatermark_Release(listed);
    if (i == 0) first = text;
    // Overwritten on each match, so it ends as the last of the two in listing order.
    if (std::find(ours.begin(), ours.end(), text) != ours.end()) carried = text;
  }
  ASSERT_FALSE(carried.empty());
  ASSERT_NE(carried, first);
  StoredTemplate stored(L"Carries a watermark");
  QRMSWatermarkHandle profile = nullptr;
  // The carried profile is loaded from its file and attached; the test's handle is released after
  // SetWatermarkIII.
  ASSERT_EQ(QRMSWatermark_LoadII((folder + carried + L".xml").c_str(), &profile), 0u);
  ASSERT_EQ(QRMSCusTemplate_SetWatermarkIII(stored.handle, profile), QRMS_S_OK);
  QRMSWatermark_Release(profile);

  CPolicyTemplateEditSheet sheet(kEditCaption);
  sheet.AddEditPages(stored.handle);
  sheet.SetActivePage(3);
  HWND window = nullptr, popup = nullptr;
  std::wstring shown;
  Stepper stepper({
      [&] {
        window = FindCaption(kEditCaption);
        HWND page = window ? CurrentPage(window) : nullptr;
        if (!page || !Usable(GetDlgItem(page, IDC_WATERMARK_SELECT))) return false;
        ClickItem(page, IDC_WATERMARK_SELECT);
        return true;
      },
      [&] {
        popup = FindCaption(L"Security Watermark Management");
        if (!popup) return false;
        HWND tree = GetDlgItem(popup, IDC_PROFILE_TREE);
        shown = TreeItemText(tree, TreeView_GetSelection(tree));
        HoldForShot(popup, "manager_from_template");
        ClickItem(popup, IDCANCEL);
        return true;
      },
      [&] {
        // Waits for the popup to close before cancelling the sheet.
        if (FindCaption(L"Security Watermark Management")) return false;
        ClickItem(window, IDCANCEL);
        return true;
      },
  });
  sheet.DoModal();
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  EXPECT_EQ(shown, carried);
  for (const auto& name : ours) DeleteFileW((folder + name + L".xml").c_str());
}

// ---------------------------------------------------------------- users and rights page

TEST_F(PersonDriven, EveryRightsRowEndsInsideTheListsBorder) {
  // On page 1, every row's text, measured in the list's font, must fit the room right of the check
  // box. The list must hold 11 rows.
  StoredTemplate stored(L"Rights rows");
  CPolicyTemplateEditSheet sheet(kEditCaption);
  sheet.AddEditPages(stored.handle);
  sheet.SetActivePage(1);
  HWND window = nullptr;
  std::vector<std::wstring> touching;
  int rows = 0;
  Stepper stepper({
      [&] {
        window = FindCaption(kEditCaption);
        HWND page = window ? CurrentPage(window) : nullptr;
        HWND list = page ? GetDlgItem(page, IDC_RIGHTS_LIST) : nullptr;
        // Waits until the list exists and has rows.
        if (!list || SendMessageW(list, LB_GETCOUNT, 0, 0) <= 0) return false;
        auto* rights = dynamic_cast<CCheckListBox*>(CWnd::FromHandlePermanent(list));
        if (!rights) return false;
        RECT client;
        GetClientRect(list, &client);
        // The text starts 2 pixels past the box; it keeps as much room before the border.
        const int room = client.right - (rights->CheckAreaWidth() + 2) - 2;
        rows = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row) {
          // Row texts are read into a 256-character buffer.
          wchar_t text[256] = {};
          SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
          const LONG needs = TextNeeds(list, text, 0).cx;
          if (needs > room)
            touching.push_back(std::wstring(L"\"") + text + L"\" needs " + std::to_wstring(needs) +
                               L", has " + std::to_wstring(room));
        }
        HoldForShot(window, "edit_sheet_rights");
        ClickItem(window, IDCANCEL);
        return true;
      },
  });
  sheet.DoModal();
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  EXPECT_EQ(rows, 11);
  EXPECT_TRUE(touching.empty()) << Narrow(touching);
}

#else  // SEALDESK_LIBRARY_REFUSALS

// ---------------------------------------------------------------- refusals

int ListedRow(const std::wstring& name) {
  // The first row of the templates page whose first column equals `name`, or -1 when none does.
  CListCtrl& list = Templates().page.list();
  for (int row = 0; row < list.GetItemCount(); ++row)
    if (list.GetItemText(row, 0) == name.c_str()) return row;
  return -1;
}

// In this build the library refuses the first template save. The wizard is walked to Finish. After
// the one message, the wizard must still be up with nothing listed, and a second Finish must save.
// The template then appears with its description, and the trace must hold two save calls.
TEST_F(PersonDriven, AFailedSaveKeepsTheWizardForAnotherFinish) {
  const std::wstring name = Unique(L"Saved at the second Finish");
  HWND wizard = nullptr;
  bool keptOpen = false;
  const auto next = [&] {
    if (!Usable(GetDlgItem(wizard, kWizardNext))) return false;
    ClickItem(wizard, kWizardNext);
    return true;
  };
  const auto onPage = [&](int control, std::function<void(HWND)> then) {
    return [=, &wizard]() -> bool {
      HWND page = wizard ? CurrentPage(wizard) : nullptr;
      if (!page || !GetDlgItem(page, control)) return false;
      then(page);
      return true;
    };
  };
  Stepper stepper({
      [&] { return (wizard = FindWizard()) != nullptr; },
      onPage(IDC_IDENT_LIST, [](HWND page) { ClickItem(page, IDC_IDENT_ADD); }),
      [&] {
        HWND dialog = FindCaption(kIdentificationCaption);
        if (!dialog) return false;
        HWND edit = GetDlgItem(dialog, IDC_IDENT_NAME);
        Click(edit);
        Type(edit, name);
        edit = GetDlgItem(dialog, IDC_IDENT_DESCRIPTION);
        Click(edit);
        Type(edit, L"Kept through a failed save");
        return true;
      },
      [&] {
        HWND dialog = FindCaption(kIdentificationCaption);
        if (!Usable(GetDlgItem(dialog, IDOK))) return false;
        ClickItem(dialog, IDOK);
        return true;
      },
      next,
      onPage(IDC_USERS_LIST, [](HWND page) { ClickItem(page, IDC_USERS_ADD); }),
      [&] {
        HWND dialog = FindCaption(L"Add User or Group");
        if (!dialog) return false;
        HWND address = GetDlgItem(dialog, IDC_ADDUSER_ADDRESS);
        Click(address);
        Type(address, L"reader@example.com");
        ClickItem(dialog, IDOK);
        return true;
      },
      [&] {
        if (FindCaption(L"Add User or Group")) return false;
        // Grants row 1 so the users page has a right before Next.
        GrantRight(CurrentPage(wizard), 1);
        return true;
      },
      next,
      onPage(IDC_EXPIRE_NEVER, [](HWND) {}),
      next,
      onPage(IDC_WATERMARK_CHECK, [&](HWND) { ClickItem(wizard, kWizardFinish); }),
      [&] {
        if (g_boxes.empty()) return false;
        // The wizard must be the same window still, and the template must not yet be listed.
        keptOpen = FindWizard() == wizard && ListedRow(name) < 0;
        ClickItem(wizard, kWizardFinish);
        return true;
      },
      [&] { return FindWizard() == nullptr; },
  });
  Click(GetDlgItem(Templates().page.m_hWnd, IDC_TEMPLATE_CREATE));
  stepper.Pump();
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  EXPECT_TRUE(keptOpen);
  EXPECT_EQ(g_boxes.size(), 1u);
  const int row = ListedRow(name);
  ASSERT_GE(row, 0);
  EXPECT_EQ(Templates().page.list().GetItemText(row, 1), L"Kept through a failed save");
  const std::string trace = Trace();
  // The first and last positions differ only when the call appears at least twice; with none, both
  // are npos and the check fails.
  EXPECT_NE(trace.find("QRMSCusTemplate_Save("), trace.rfind("QRMSCusTemplate_Save("));
  // Removes the saved template afterwards. A captureless lambda answering Yes confirms the delete.
  // The recording function is put back at once so TearDown restores the original.
  Templates().page.list().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  const MessageBoxFunction recording =
      SetMessageBoxFunction([](HWND, const wchar_t*, const wchar_t*, UINT, UINT) { return IDYES; });
  Templates().page.OnDelete();
  SetMessageBoxFunction(recording);
}

// In this build a node value is refused at the first OK. The dialog must stay open after one
// message and close on the second OK. The profile must then hold exactly one node.
TEST_F(PersonDriven, ARefusedNodeValueKeepsTheDialogOpen) {
  NodeDialogRun run(L"Refusals");
  bool openAfterRefusal = false;
  run.Run({
      [&] {
        ClickItem(run.window, IDOK);
        return true;
      },
      [&] {
        if (g_boxes.empty()) return false;
        // Read right after the refusal message is recorded, while the dialog would have closed if
        // OK had gone through.
        openAfterRefusal = IsWindowVisible(run.window) != FALSE;
        ClickItem(run.window, IDOK);
        return true;
      },
  });
  EXPECT_TRUE(run.closedWithOk);
  EXPECT_TRUE(run.done) << "stopped at step " << run.reached;
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(g_boxes.size(), 1u);
  int32_t nodes = 0;
  QRMSWatermark_GetNodeCount(run.profile.handle, &nodes);
  EXPECT_EQ(nodes, 1);
}

#endif

}  // namespace
