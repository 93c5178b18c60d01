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

constexpr int kWizardNext = 0x3024;
constexpr int kWizardFinish = 0x3025;
const wchar_t kEditCaption[] = L"Edit Custom Rights Policy Template";
const wchar_t kIdentificationCaption[] = L"Identification Information";

std::wstring TempBase() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"sealdesk_person_" + std::to_wstring(GetCurrentProcessId());
}

// The library reads these once, at its first call.
const bool kLibrarySet = [] {
  SetEnvironmentVariableW(L"SEALCORE_TRACE", (TempBase() + L"_trace.txt").c_str());
  SetEnvironmentVariableW(L"SEALCORE_STORE", (TempBase() + L"_store").c_str());
#ifdef SEALDESK_LIBRARY_REFUSALS
  // The first template save and the node's page range at the dialog's first OK are refused.
  SetEnvironmentVariableW(L"SEALCORE_FAULT",
                          L"QRMSCusTemplate_Save#1=0x80050225;"
                          L"QRMSWatermarkNode_SetImpactPageI#2=0x80050202");
#endif
  return true;
}();

std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}
std::string Trace() { return ReadBytes(TempBase() + L"_trace.txt"); }

std::wstring Unique(const wchar_t* name) {
  return std::wstring(name) + L" " + std::to_wstring(GetCurrentProcessId());
}

// Message boxes are recorded by string id (0 for the library's own texts) and answered with OK.
std::vector<UINT> g_boxes;
int RecordBox(HWND, const wchar_t*, const wchar_t*, UINT, UINT id) {
  g_boxes.push_back(id);
  return IDOK;
}
#ifndef SEALDESK_LIBRARY_REFUSALS
bool BoxShown(UINT id) {
  for (UINT shown : g_boxes)
    if (shown == id) return true;
  return false;
}
#endif

// The templates page, once per process: it starts the library.
struct TemplatesPage {
  EngineModules engine;
  NoPickers pickers;
  CDialog host{IDD_ABOUTBOX};
  CPolicyTemplateManagerDlg page;
  TemplatesPage() {
    engine.Start();
    SetUserPickers(&pickers);
    host.Create(IDD_ABOUTBOX);
    page.Create(IDD_TEMPLATE_MANAGER, &host);
    page.ShowWindow(SW_SHOW);
    host.ShowWindow(SW_SHOW);
  }
};
TemplatesPage& Templates() {
  static TemplatesPage* page = new TemplatesPage;
  return *page;
}

class PersonDriven : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Templates().page.libraryReady());
    g_boxes.clear();
    previous_ = SetMessageBoxFunction(RecordBox);
  }
  void TearDown() override { SetMessageBoxFunction(previous_); }
  MessageBoxFunction previous_ = nullptr;
};

HWND CurrentPage(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}
bool Usable(HWND window) { return window && IsWindowVisible(window) && IsWindowEnabled(window); }

// The create wizard: the window of this thread that carries the banner.
HWND FindWizard() {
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
POINT CentreOfRect(const RECT& rect) {
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Clicks into an edit at its end and replaces what it holds by typing.
void Retype(HWND edit, const std::wstring& text) {
  Click(edit);
  Key(edit, VK_END);
  Backspaces(edit, static_cast<int>(Text(edit).size()) + 2);
  Type(edit, text);
}
#endif

// The rights list's row set up as the check list's own tick notification leaves it (the click on
// the glyph is the window framework's to test).
void GrantRight(HWND page, int row) {
  auto* rights =
      dynamic_cast<CCheckListBox*>(CWnd::FromHandlePermanent(GetDlgItem(page, IDC_RIGHTS_LIST)));
  rights->SetCurSel(row);
  rights->SetCheck(row, 1);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_RIGHTS_LIST, CLBN_CHKCHANGE),
               reinterpret_cast<LPARAM>(rights->m_hWnd));
}

struct Profile {
  QRMSWatermarkHandle handle = nullptr;
  explicit Profile(const wchar_t* name) {
    QRMSWatermark_Create(&handle);
    QRMSWatermark_SetName(handle, name);
  }
  ~Profile() { QRMSWatermark_Release(handle); }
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

#ifndef SEALDESK_LIBRARY_REFUSALS

// A window's client area as the window paints it when asked to print itself (owner-drawn rows
// included); the X server, not the process, holds what the screen shows.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};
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
  PatBlt(memory, 0, 0, shot.width, shot.height, WHITENESS);
  PrintWindow(window, memory, PW_CLIENTONLY);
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
  wchar_t setting[16] = {};
  if (!GetEnvironmentVariableW(L"SEALDESK_SHOTS", setting, 16)) return;
  RECT area = {};
  for (HWND window : windows) {
    RECT rect;
    GetWindowRect(window, &rect);
    if (IsRectEmpty(&area)) area = rect;
    else UnionRect(&area, &area, &rect);
  }
  fprintf(stderr, "SHOT %s %ldx%ld+%ld+%ld\n", name, area.right - area.left, area.bottom - area.top,
          area.left, area.top);
  fflush(stderr);
  const DWORD until = GetTickCount() + static_cast<DWORD>(_wtoi(setting));
  MSG msg;
  while (GetTickCount() < until) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}
void HoldForShot(HWND window, const char* name) { HoldForShot(std::vector<HWND>{window}, name); }

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The columns one line of text inks when drawn from x = 0 in the font selected into `dc`: a face
// whose last glyph overhangs its advance inks past the width the text measures, and a control that
// leaves room for the measured width alone cuts that glyph.
int InkedWidth(HDC dc, const std::wstring& text, SIZE measured) {
  const int width = measured.cx + 32, height = measured.cy + 8;
  MemoryDC memory(width, height);
  if (!memory.pixels()) return 0;
  HGDIOBJ oldFont = SelectObject(memory.dc(), GetCurrentObject(dc, OBJ_FONT));
  RECT all = {0, 0, width, height};
  FillRect(memory.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(memory.dc(), RGB(0, 0, 0));
  SetBkMode(memory.dc(), TRANSPARENT);
  RECT at = {0, 4, width, height};
  DrawTextW(memory.dc(), text.c_str(), -1, &at, DT_SINGLELINE | DT_EXPANDTABS | DT_NOCLIP);
  GdiFlush();
  int inked = 0;
  const auto* pixels = reinterpret_cast<const DWORD*>(memory.pixels());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF) inked = std::max(inked, x + 1);
  SelectObject(memory.dc(), oldFont);
  return inked;
}

// The size a text needs in a control's own font: one line, or wrapped at the given width. One line
// needs at least the columns it inks; `measured` receives its width as the font measures it.
SIZE TextNeeds(HWND control, const std::wstring& text, int wrapWidth, LONG* measured = nullptr) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT rect = {0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
  DrawTextW(dc, text.c_str(), -1, &rect,
            DT_CALCRECT | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SIZE needs = {rect.right - rect.left, rect.bottom - rect.top};
  if (measured) *measured = needs.cx;
  if (wrapWidth <= 0) needs.cx = std::max<LONG>(needs.cx, InkedWidth(dc, text, needs));
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return needs;
}

// Why a static, check box, radio button or group box of the window cannot show its text whole
// (empty when it can).
std::wstring Clipping(HWND control) {
  const std::wstring text = Text(control);
  if (text.empty() || !IsWindowVisible(control)) return {};
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  RECT client;
  GetClientRect(control, &client);
  const std::wstring kind = ClassOf(control);
  SIZE needs = {0, 0};
  int width = client.right, height = client.bottom;
  if (kind == L"Static") {
    if ((style & SS_TYPEMASK) > SS_RIGHT || (style & SS_ELLIPSISMASK)) return {};
    needs = TextNeeds(control, text, client.right);
  } else if (kind == L"Button") {
    const LONG type = style & BS_TYPEMASK;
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
      width -= GetSystemMetrics(SM_CXMENUCHECK) + 4;  // the glyph and the gap after it
      needs = TextNeeds(control, text, (style & BS_MULTILINE) ? width : 0);
    } else {
      return {};
    }
  } else {
    return {};
  }
  if (needs.cx <= width && needs.cy <= height) return {};
  return L"\"" + text + L"\" needs " + std::to_wstring(needs.cx) + L"x" +
         std::to_wstring(needs.cy) + L", has " + std::to_wstring(width) + L"x" +
         std::to_wstring(height);
}

RECT RectIn(HWND parent, HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Every text of the window's controls that is cut, and every control that lies on a group box's
// frame or label instead of inside it.
std::vector<std::wstring> LayoutFaults(HWND window) {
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
  std::vector<std::wstring> faults;
  RECT client;
  GetClientRect(sheet, &client);
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const RECT rect = RectIn(sheet, child);
    RECT inside;
    bool hidden = !IntersectRect(&inside, &rect, &client) || !EqualRect(&inside, &rect);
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

std::string Narrow(const std::vector<std::wstring>& texts) {
  std::string out;
  for (const auto& text : texts) out += std::string(text.begin(), text.end()) + "\n";
  return out;
}

// ---------------------------------------------------------------- identification edit

struct EditWay {
  bool wizard;
  bool doubleClick;
};

class IdentificationEdit : public PersonDriven, public ::testing::WithParamInterface<EditWay> {};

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
        if (!list || ListView_GetItemCount(list) != 1) return false;
        RECT row;
        ListView_GetItemRect(list, 0, &row, LVIR_LABEL);
        if (way.doubleClick) DoubleClick(list, CentreOfRect(row));
        else Click(list, CentreOfRect(row));
        return true;
      },
      [&] {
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
        ClickItem(dialog, okEnabled ? IDOK : IDCANCEL);
        return true;
      },
      [&] {
        if (FindCaption(kIdentificationCaption)) return false;
        ClickItem(sheetWindow, IDCANCEL);
        return true;
      },
  };
  std::wstring kept;
  if (way.wizard) {
    CPolicyTemplateCreateSheet sheet(nullptr);
    QRMSCusTemplate_SetIdentification(sheet.templateHandle(), 0, 1033, name.c_str(), description);
    sheet.AddWizardPages();
    Stepper stepper(steps);
    sheet.DoModal();
    EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
    ASSERT_EQ(sheet.pages().identification.entries().size(), 1u);
    kept = sheet.pages().identification.entries()[0]->description.str();
  } else {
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

INSTANTIATE_TEST_SUITE_P(WizardAndSheet, IdentificationEdit,
                         ::testing::Values(EditWay{true, false}, EditWay{true, true},
                                           EditWay{false, false}, EditWay{false, true}));

// ---------------------------------------------------------------- whole texts, screenshots

TEST_F(PersonDriven, EveryTextOfTheWizardAndItsDialogsIsWhole) {
  std::map<std::string, std::vector<std::wstring>> faults;
  const auto look = [&](HWND window, const char* name) {
    HoldForShot(window, name);
    for (const auto& fault : LayoutFaults(window)) faults[name].push_back(fault);
  };
  look(Templates().page.m_hWnd, "templates_page");
  HWND wizard = nullptr;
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
  const auto next = [&] {
    if (!Usable(GetDlgItem(wizard, kWizardNext))) return false;
    ClickItem(wizard, kWizardNext);
    return true;
  };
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
        GrantRight(page, 1);
        ClickItem(page, IDC_REQUEST_CHECK);
        HoldForShot(wizard, "wizard_step2_ticked");
        return true;
      },
      [&] {
        HWND page = CurrentPage(wizard);
        HWND address = GetDlgItem(page, IDC_REQUEST_ADDRESS);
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
  Click(GetDlgItem(Templates().page.m_hWnd, IDC_TEMPLATE_CREATE));
  stepper.Pump();
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  for (const auto& [window, list] : faults) ADD_FAILURE() << window << ":\n" << Narrow(list);
}

// ---------------------------------------------------------------- expired template

TEST_F(PersonDriven, AnExpiredDateIsShownAndNeverWrittenSilently) {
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
  const size_t mark = Trace().size();
  sheet.pages().expiration.ApplyToTemplate();
  const std::string written = Trace().substr(mark);
  EXPECT_EQ(written.find("QRMSCusTemplate_SetContentExpirationII("), std::string::npos) << written;
  EXPECT_NE(written.find("QRMSCusTemplate_SetContentExpirationI("), std::string::npos) << written;
  QRMSCusTemplate_Release(handle);
}

// ---------------------------------------------------------------- node dialog

TEST_F(PersonDriven, NodeDialogShowsTheStoredFontAndDrawsEveryRow) {
  Profile profile(L"Fonts");
  QRMSWatermarkNodeHandle stored = nullptr;
  QRMSWatermarkNode_Create(&stored);
  QRMSWatermarkNode_SetName(stored, L"Stamp");
  QRMSWatermarkNode_SetContent(stored, L"STAMP");
  QRMSWatermarkNode_SetContentFontName(stored, L"System");
  ASSERT_EQ(QRMSWatermark_AddNode(profile.handle, stored), 0u);
  QRMSWatermarkNode_Release(stored);
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermark_GetNodeI(profile.handle, 0, &node), 0u);

  CWatermarkSettingDlg dialog(nullptr, profile.handle, 1, node);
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

TEST_F(PersonDriven, NodeValuesStayWithinTheLibrarysRanges) {
  Profile profile(L"Ranges");
  QRMSWatermarkNodeHandle node = nullptr;
  QRMSWatermarkNode_Create(&node);
  CWatermarkSettingDlg dialog(nullptr, profile.handle, 0, node);  // the dialog releases the node
  HWND window = nullptr;
  std::wstring rotationShown;
  COMBOBOXINFO size = {};
  size.cbSize = sizeof(size);
  Stepper stepper({
      [&] {
        window = FindCaption(L"Create Security Watermark");
        if (!window) return false;
        HWND name = GetDlgItem(window, IDC_NODE_NAME);
        Click(name);
        Type(name, L"Bounded");
        HWND text = GetDlgItem(window, IDC_NODE_TEXT);
        Click(text);
        Type(text, L"BOUNDED");
        Retype(GetDlgItem(window, IDC_NODE_ROTATION), L"400");
        return true;
      },
      [&] {
        // The up arrow twice more.
        HWND spin = GetDlgItem(window, IDC_NODE_ROTATION_SPIN);
        RECT client;
        GetClientRect(spin, &client);
        Click(spin, {client.right / 2, client.bottom / 4});
        Click(spin, {client.right / 2, client.bottom / 4});
        GetComboBoxInfo(GetDlgItem(window, IDC_NODE_SIZE), &size);
        Retype(size.hwndItem, L"5000");
        return true;
      },
      [&] {
        rotationShown = Text(GetDlgItem(window, IDC_NODE_ROTATION));
        ClickItem(window, IDOK);
        return true;
      },
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  EXPECT_EQ(profile.Value(L"Bounded", QRMSWatermarkNode_GetContentRotation), 360);
  EXPECT_EQ(profile.Value(L"Bounded", QRMSWatermarkNode_GetContentFontSize), 1000);
  EXPECT_EQ(rotationShown, L"360\u00BA");
  EXPECT_TRUE(g_boxes.empty());
}

// ---------------------------------------------------------------- renamed profile

std::wstring WatermarkFolder() {
  CString folder;
  CWatermarkManagerT<CDialog>::GetWatermarkFolder(nullptr, folder);
  return folder.str();
}

// Runs the popup and, on its tree, the given steps; the path it hands back.
std::wstring PickProfile(std::function<std::vector<Stepper::Step>(HWND*)> make) {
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

HTREEITEM TreeItem(HWND tree, const std::wstring& text) {
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
       item; item = TreeView_GetNextSibling(tree, item)) {
    wchar_t label[256] = {};
    TVITEMW data = {};
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszText = label;
    data.cchTextMax = 256;
    TreeView_GetItem(tree, &data);
    if (text == label) return item;
  }
  return nullptr;
}

POINT LabelPoint(HWND tree, HTREEITEM item) {
  RECT rect = {};
  TreeView_GetItemRect(tree, item, &rect, TRUE);
  return CentreOfRect(rect);
}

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
          if (TreeView_GetEditControl(tree) || !TreeItem(tree, after)) return false;
          ClickItem(*popup, IDOK);
          return true;
        },
    };
  });
  EXPECT_EQ(atOnce, folder + after + L".xml");
  EXPECT_TRUE(g_boxes.empty());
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

#else  // SEALDESK_LIBRARY_REFUSALS

// ---------------------------------------------------------------- refusals

int ListedRow(const std::wstring& name) {
  CListCtrl& list = Templates().page.list();
  for (int row = 0; row < list.GetItemCount(); ++row)
    if (list.GetItemText(row, 0) == name.c_str()) return row;
  return -1;
}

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
        GrantRight(CurrentPage(wizard), 1);
        return true;
      },
      next,
      onPage(IDC_EXPIRE_NEVER, [](HWND) {}),
      next,
      onPage(IDC_WATERMARK_CHECK, [&](HWND) { ClickItem(wizard, kWizardFinish); }),
      [&] {
        if (g_boxes.empty()) return false;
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
  EXPECT_NE(trace.find("QRMSCusTemplate_Save("), trace.rfind("QRMSCusTemplate_Save("));
  Templates().page.list().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  const MessageBoxFunction recording =
      SetMessageBoxFunction([](HWND, const wchar_t*, const wchar_t*, UINT, UINT) { return IDYES; });
  Templates().page.OnDelete();
  SetMessageBoxFunction(recording);
}

TEST_F(PersonDriven, ARefusedNodeValueKeepsTheDialogOpen) {
  Profile profile(L"Refusals");
  QRMSWatermarkNodeHandle node = nullptr;
  QRMSWatermarkNode_Create(&node);
  CWatermarkSettingDlg dialog(nullptr, profile.handle, 0, node);
  HWND window = nullptr;
  bool openAfterRefusal = false;
  Stepper stepper({
      [&] {
        window = FindCaption(L"Create Security Watermark");
        if (!window) return false;
        HWND name = GetDlgItem(window, IDC_NODE_NAME);
        Click(name);
        Type(name, L"Refused once");
        HWND text = GetDlgItem(window, IDC_NODE_TEXT);
        Click(text);
        Type(text, L"REFUSED");
        return true;
      },
      [&] {
        ClickItem(window, IDOK);
        return true;
      },
      [&] {
        if (g_boxes.empty()) return false;
        openAfterRefusal = IsWindowVisible(window) != FALSE;
        ClickItem(window, IDOK);
        return true;
      },
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(stepper.done()) << "stopped at step " << stepper.reached();
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(g_boxes.size(), 1u);
  int32_t nodes = 0;
  QRMSWatermark_GetNodeCount(profile.handle, &nodes);
  EXPECT_EQ(nodes, 1);
}

#endif

}  // namespace
