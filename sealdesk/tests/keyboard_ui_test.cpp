// sealdesk worked as a person works it, under Wine: rights ticked with clicks on the rights list's
// boxes and with the space bar stay with the right user, the wizard goes from step to step with
// the keyboard alone (its old steps lose their highlight), the main window's tabs are reached and
// switched from the keyboard, and the node dialog's own buttons show where the keyboard is.
#include "engine_startup.h"
#include "input_driver.h"
#include "no_pickers.h"
#include "person_input.h"
#include "policy_forge_dlg.h"
#include "resource_ids.h"
#include "template_ids.h"
#include "template_manager_page.h"
#include "template_sheets.h"
#include "user_pickers.h"
#include "watermark_ids.h"
#include "watermark_popup.h"
#include "watermark_setting_dlg.h"

#include "sealcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using input_driver::Click;
using input_driver::PressKey;
using input_driver::Script;
using input_driver::TypeText;

// The library keeps its store and call log beside this process's other files; set before its
// first call, as it reads them once.
const bool kLibraryFilesSet = [] {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base =
      std::wstring(temp) + L"sealdesk_keyboard_" + std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"SEALCORE_TRACE", (base + L"_trace.txt").c_str());
  SetEnvironmentVariableW(L"SEALCORE_STORE", (base + L"_store").c_str());
  // The run's main window starts the library the test started already: that second start is
  // answered as the program's first.
  SetEnvironmentVariableW(L"SEALCORE_FAULT", L"QRMS_Initialize#2=0");
  return true;
}();

std::vector<UINT> g_boxes;
// The sheet whose page in front the message functions note with every message, and those pages.
HWND g_refusingSheet = nullptr;
std::vector<HWND> g_pagesAtBoxes;
int RecordBox(HWND, const wchar_t*, const wchar_t*, UINT, UINT stringId) {
  g_boxes.push_back(stringId);
  return IDOK;
}

// A stored custom template that the main window lists; deleted again by the destructor.
class StoredTemplate {
 public:
  explicit StoredTemplate(const wchar_t* name) {
    GetTemplateFolder();  // the library stores into it once it exists
    QRMSCusTemplate_Create(&handle_);
    QRMSCusTemplate_SetIdentification(handle_, 0, 1033, name, L"kept for a test");
    QRMSCusTemplate_SetUserAndRights(handle_, L"a@example.com", QRMS_RIGHT_VIEW);
    QRMSCusTemplate_Save(handle_, nullptr);
  }
  ~StoredTemplate() {
    QRMSCusTemplate_DeleteFile(handle_);
    QRMSCusTemplate_Release(handle_);
  }

 private:
  QRMSCusTemplateHandle handle_ = nullptr;
};

// A library handle held for a test; released by the destructor.
template <class Handle, auto Release>
class HeldHandle {
 public:
  HeldHandle() = default;
  ~HeldHandle() { Release(handle_); }
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;

  Handle get() const { return handle_; }

 protected:
  Handle handle_ = nullptr;
};

// A custom template held for a test, with one user who may view.
class HeldTemplate : public HeldHandle<QRMSCusTemplateHandle, QRMSCusTemplate_Release> {
 public:
  explicit HeldTemplate(const wchar_t* name) {
    if (QRMSCusTemplate_Create(&handle_) != QRMS_S_OK) return;
    QRMSCusTemplate_SetIdentification(handle_, 0, 1033, name, L"d");
    QRMSCusTemplate_SetUserAndRights(handle_, L"a@example.com", QRMS_RIGHT_VIEW);
  }
};

// A new watermark node for the node dialog.
class HeldNode : public HeldHandle<QRMSWatermarkNodeHandle, QRMSWatermarkNode_Release> {
 public:
  HeldNode() { QRMSWatermarkNode_Create(&handle_); }
};

// A new template's wizard over a window of its own, as the templates page opens it.
class HostedWizard {
 public:
  HostedWizard() {
    host_.Create(IDD_ABOUTBOX);
    host_.ShowWindow(SW_SHOW);
    sheet_ = std::make_unique<CPolicyTemplateCreateSheet>(&host_);
    sheet_->AddWizardPages();
  }
  ~HostedWizard() { CloseHost(); }
  HostedWizard(const HostedWizard&) = delete;
  HostedWizard& operator=(const HostedWizard&) = delete;

  CPolicyTemplateCreateSheet& sheet() { return *sheet_; }
  // The host goes before what the test does next in the main window.
  void CloseHost() {
    if (host_.m_hWnd) host_.DestroyWindow();
  }

 private:
  CDialog host_{IDD_ABOUTBOX};
  std::unique_ptr<CPolicyTemplateCreateSheet> sheet_;
};

class SealdeskInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new EngineModules;
    engine_->Start();
    SetUserPickers(&pickers_);
    // The pages that tests make on their own need the library started, as the program's main
    // window starts it.
    QRMS_Initialize(QRMS_MODE_USER);
    // One main window for the run, as in the program: its templates page lists the templates
    // stored before it opened.
    rows_[0] = new StoredTemplate(L"Keyboard row one");
    rows_[1] = new StoredTemplate(L"Keyboard row two");
    const MessageBoxFunction previous = SetMessageBoxFunction(RecordBox);
    main_ = new CPolicyForgeDlg;
    main_->Create(IDD_POLICYFORGE_DIALOG);
    main_->ShowWindow(SW_HIDE);
    SetMessageBoxFunction(previous);
  }
  static void TearDownTestSuite() {
    main_->DestroyWindow();
    delete main_;
    for (StoredTemplate* row : rows_) delete row;
  }
  void SetUp() override {
    g_boxes.clear();
    g_pagesAtBoxes.clear();
    g_refusingSheet = nullptr;
    previous_ = SetMessageBoxFunction(RecordBox);
  }
  void TearDown() override { SetMessageBoxFunction(previous_); }
  MessageBoxFunction previous_ = nullptr;
  static EngineModules* engine_;
  static NoPickers pickers_;
  static CPolicyForgeDlg* main_;
  static StoredTemplate* rows_[2];
};
EngineModules* SealdeskInput::engine_ = nullptr;
NoPickers SealdeskInput::pickers_;
CPolicyForgeDlg* SealdeskInput::main_ = nullptr;
StoredTemplate* SealdeskInput::rows_[2] = {};

// ---------------------------------------------------------------- pictures

// Writes the part of the screen that the windows cover, as it is, to the folder of the test's
// pictures (for a look).
void SaveScreenPicture(const std::vector<HWND>& windows, const char* name) {
  RECT rect = {};
  for (HWND window : windows) {
    RECT covered;
    GetWindowRect(window, &covered);
    UnionRect(&rect, &rect, &covered);
  }
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  BITMAPFILEHEADER file = {0x4D42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(height);
  const std::string path = std::string(SEALDESK_PICTURES) + "/" + name;
  if (FILE* out = fopen(path.c_str(), "wb")) {
    fwrite(&file, sizeof(file), 1, out);
    fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out);
    fwrite(bits, stride, static_cast<size_t>(height), out);
    fclose(out);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

void SaveWindowPicture(HWND window, const char* name) { SaveScreenPicture({window}, name); }

// A pixel of a window after it has painted itself again.
COLORREF RepaintedPixel(HWND window, int x, int y) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

// ---------------------------------------------------------------- steps

HWND CurrentPage(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

HWND FocusedIn(HWND window) {
  HWND focus = GetFocus();
  return window && focus && (focus == window || IsChild(window, focus)) ? focus : nullptr;
}

// Presses Tab (one press a tick) until the keyboard is on the control that target names.
Script::Step TabTo(std::function<HWND()> target) {
  return [=] {
    HWND control = target();
    if (!control || !GetFocus()) return false;
    if (GetFocus() == control) return true;
    PressKey(VK_TAB);
    return false;
  };
}

// Presses the down arrow (one press a tick) until row is the list's selection.
Script::Step ArrowTo(std::function<HWND()> list, int row) {
  return [=] {
    if (SendMessageW(list(), LB_GETCURSEL, 0, 0) == row) return true;
    PressKey(VK_DOWN);
    return false;
  };
}

// Puts a window where the whole of it is on the screen, for its pictures.
void OnScreen(HWND window) {
  SetWindowPos(window, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Waits for a dialog of this thread with the caption to be in front with the keyboard in it.
Script::Step WaitForDialog(const wchar_t* caption, HWND* found) {
  return [=] {
    *found = input_driver::FindWindowOfThread(caption);
    return *found && GetActiveWindow() == *found && FocusedIn(*found);
  };
}

// Waits until the dialog is gone and the keyboard is back in the sheet.
Script::Step WaitForKeyboardBack(const wchar_t* caption, HWND* sheet) {
  return [=] { return !input_driver::FindWindowOfThread(caption) && FocusedIn(*sheet); };
}

// ---------------------------------------------------------------- rights by mouse

POINT RightsPoint(CCheckListBox& rights, int row, bool box) {
  RECT rect;
  rights.GetItemRect(row, &rect);
  const int y = (rect.top + rect.bottom) / 2;
  return box ? POINT{rect.left + rights.CheckAreaWidth() / 2, y} : POINT{rect.right - 8, y};
}

POINT RowPoint(HWND list, int row) {
  RECT rect;
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

uint32_t MaskOf(const CUserRightEditPage& page, const wchar_t* user) {
  const auto found = page.table().find(user);
  return found == page.table().end() ? 0xFFFFFFFFu : found->second;
}

TEST_F(SealdeskInput, ClicksOnRightsBoxesStayWithTheClickedRowAndUser) {
  HeldTemplate held(L"Rights by mouse");
  ASSERT_NE(held.get(), nullptr);
  QRMSCusTemplateHandle handle = held.get();
  QRMSCusTemplate_SetUserAndRights(handle, L"b@example.com", QRMS_RIGHT_VIEW | 0x8);
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  sheet.AddEditPages(handle);
  sheet.SetActivePage(1);
  CUserRightEditPage& page = sheet.pages().users;
  auto rights = [&] {
    return dynamic_cast<CCheckListBox*>(
        CWnd::FromHandlePermanent(page.GetDlgItemHandle(IDC_RIGHTS_LIST)));
  };
  auto clickRight = [&](int row, bool box) { Click(*rights(), RightsPoint(*rights(), row, box)); };
  auto clickUser = [&](int row) {
    HWND users = page.GetDlgItemHandle(IDC_USERS_LIST);
    Click(users, RowPoint(users, row));
  };
  std::vector<uint32_t> masks;  // user a's rights after each step
  auto noteA = [&] { masks.push_back(MaskOf(page, L"a@example.com")); };
  std::vector<int> shown;  // the boxes ticked when a was selected again
  Script script({
      [&] {
        if (!page.m_hWnd || !IsWindowVisible(page.m_hWnd) || GetActiveWindow() != sheet.m_hWnd)
          return false;
        OnScreen(sheet.m_hWnd);
        // A sheet opened on its taller page grows to hold it: its buttons stay below the page.
        RECT placed, ok;
        GetWindowRect(page.m_hWnd, &placed);
        GetWindowRect(GetDlgItem(sheet.m_hWnd, IDOK), &ok);
        EXPECT_GE(ok.top, placed.bottom);
        return true;
      },
      [&] {
        clickUser(0);  // a, no right row selected yet
        return true;
      },
      [&] {
        clickRight(3, true);  // print high: the row under the click, not a selected one
        return true;
      },
      [&] {
        noteA();
        clickRight(5, true);  // comment, while print high is the selected row
        return true;
      },
      [&] {
        noteA();
        clickRight(4, true);  // fill in a form
        return true;
      },
      [&] {
        noteA();
        clickRight(7, false);  // the text of an unticked row: a selection, no change
        return true;
      },
      [&] {
        noteA();
        clickRight(3, true);  // untick print high: fill in a form goes with it
        return true;
      },
      [&] {
        noteA();
        SaveWindowPicture(sheet.m_hWnd, "rights_after_ticks.bmp");
        clickUser(1);  // b, then a again: a's ticks are still there
        return true;
      },
      [&] {
        clickUser(0);
        return true;
      },
      [&] {
        for (int row = 0; row < 11; ++row)
          if (rights()->GetCheck(row)) shown.push_back(row);
        PostMessageW(sheet.m_hWnd, PSM_PRESSBUTTON, PSBTN_OK, 0);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  const uint32_t view = QRMS_RIGHT_VIEW, high = 0x8, fill = 0x10, comment = 0x20;
  EXPECT_EQ(masks,
            (std::vector<uint32_t>{view | high, view | high | comment, view | high | comment | fill,
                                   view | high | comment | fill, view | comment}));
  EXPECT_EQ(shown, (std::vector<int>{1, 5}));
  EXPECT_EQ(MaskOf(page, L"b@example.com"), view | high);
  EXPECT_TRUE(g_boxes.empty());
}

// ---------------------------------------------------------------- the wizard by keyboard

TEST_F(SealdeskInput, TheWizardIsWorkedWithTheKeyboardAlone) {
  HostedWizard hosted;
  CPolicyTemplateCreateSheet& sheet = hosted.sheet();
  HWND window = nullptr, dialog = nullptr;
  const std::wstring name = L"Keyboard " + std::to_wstring(GetCurrentProcessId());
  auto onPage = [&](int control) {
    return [&, control] {
      HWND page = CurrentPage(window);
      return page && GetDlgItem(page, control) && FocusedIn(window);
    };
  };
  auto item = [&](int control) {
    return [&, control] { return GetDlgItem(CurrentPage(window), control); };
  };
  auto inDialog = [&](int control) { return [&, control] { return GetDlgItem(dialog, control); }; };
  auto press = [](WORD key, std::vector<WORD> held = {}) {
    return [=] {
      PressKey(key, held);
      return true;
    };
  };
  COLORREF face = GetSysColor(COLOR_3DFACE);
  std::vector<COLORREF> stepEnds;  // the right end of each step, where no text is, at step 3
  Script script({
      [&] {
        window = sheet.m_hWnd;
        if (!window || GetActiveWindow() != window || !FocusedIn(window)) return false;
        OnScreen(window);
        return true;
      },
      onPage(IDC_IDENT_ADD),
      TabTo(item(IDC_IDENT_ADD)),
      press(VK_SPACE),
      WaitForDialog(L"Identification Information", &dialog),
      TabTo(inDialog(IDC_IDENT_NAME)),
      [&] {
        TypeText(name.c_str());
        return true;
      },
      TabTo(inDialog(IDC_IDENT_DESCRIPTION)),
      [&] {
        TypeText(L"Typed, not clicked");
        return true;
      },
      TabTo(inDialog(IDOK)),
      press(VK_RETURN),
      WaitForKeyboardBack(L"Identification Information", &window),
      press('N', {VK_MENU}),
      onPage(IDC_USERS_ADD),
      TabTo(item(IDC_USERS_ADD)),
      press(VK_SPACE),
      WaitForDialog(L"Add User or Group", &dialog),
      TabTo(inDialog(IDC_ADDUSER_ADDRESS)),
      [&] {
        TypeText(L"reader@example.com");
        return true;
      },
      TabTo(inDialog(IDOK)),
      press(VK_RETURN),
      WaitForKeyboardBack(L"Add User or Group", &window),
      TabTo(item(IDC_RIGHTS_LIST)),
      ArrowTo(item(IDC_RIGHTS_LIST), 1),  // "View document"
      press(VK_SPACE),
      [&] {
        SaveWindowPicture(window, "wizard_rights_by_keyboard.bmp");
        return true;
      },
      press('N', {VK_MENU}),
      onPage(IDC_EXPIRE_NEVER),
      [&] {
        for (int step = 0; step < 3; ++step) {
          HWND stat = GetDlgItem(window, IDC_WIZARD_STEP1 + step);
          RECT rect;
          GetClientRect(stat, &rect);
          stepEnds.push_back(RepaintedPixel(stat, rect.right - 3, rect.bottom / 2));
        }
        SaveWindowPicture(window, "wizard_step3.bmp");
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  ASSERT_EQ(stepEnds.size(), 3u);
  EXPECT_EQ(stepEnds[0], face);
  EXPECT_EQ(stepEnds[1], face);
  EXPECT_EQ(stepEnds[2], RGB(228, 236, 247));  // the step background
  ASSERT_EQ(sheet.pages().identification.entries().size(), 1u);
  const auto& rights = sheet.pages().users.table();
  ASSERT_EQ(rights.size(), 1u);
  EXPECT_EQ(rights.begin()->second, static_cast<uint32_t>(QRMS_RIGHT_VIEW));
  EXPECT_TRUE(g_boxes.empty());
}

// ---------------------------------------------------------------- the main window's tabs

TEST_F(SealdeskInput, TheTabsAreReachedAndSwitchedFromTheKeyboard) {
  CPolicyForgeDlg dialog;
  ASSERT_TRUE(dialog.Create(IDD_POLICYFORGE_DIALOG));
  input_driver::BringToFront(dialog);
  HWND list = dialog.templatesPage().GetDlgItemHandle(IDC_TEMPLATE_LIST);
  SetFocus(list);
  auto press = [&](WORD key, std::initializer_list<WORD> held = {}) {
    PressKey(key, held);
    input_driver::Pump(dialog);
  };
  input_driver::Pump(dialog);
  HWND tabs = dialog.tab().m_hWnd;
  for (int presses = 0; presses < 6 && GetFocus() != tabs; ++presses) press(VK_TAB);
  EXPECT_EQ(GetFocus(), tabs);
  press(VK_RIGHT);
  EXPECT_EQ(dialog.tab().GetCurSel(), 1);
  EXPECT_TRUE(dialog.watermarkPage().IsWindowVisible());
  EXPECT_FALSE(dialog.templatesPage().IsWindowVisible());
  press(VK_TAB);  // into the watermark page
  EXPECT_TRUE(IsChild(dialog.watermarkPage(), GetFocus()));
  press(VK_TAB, {VK_CONTROL});
  EXPECT_EQ(dialog.tab().GetCurSel(), 0);
  EXPECT_TRUE(dialog.templatesPage().IsWindowVisible());
  EXPECT_TRUE(IsChild(dialog.templatesPage(), GetFocus()));
  press(VK_NEXT, {VK_CONTROL});
  EXPECT_EQ(dialog.tab().GetCurSel(), 1);
  EXPECT_TRUE(dialog.watermarkPage().IsWindowVisible());
  // Enter and Escape on a page close nothing.
  press(VK_RETURN);
  press(VK_ESCAPE);
  EXPECT_TRUE(dialog.IsWindowVisible());
  dialog.DestroyWindow();
}

// ---------------------------------------------------------------- the node dialog's buttons

// The pixels of a window's client area, after it painted itself.
std::vector<COLORREF> Pixels(HWND window) {
  RECT rect;
  GetClientRect(window, &rect);
  UpdateWindow(window);
  std::vector<COLORREF> pixels;
  HDC dc = GetDC(window);
  for (int y = 0; y < rect.bottom; ++y)
    for (int x = 0; x < rect.right; ++x) pixels.push_back(GetPixel(dc, x, y));
  ReleaseDC(window, dc);
  return pixels;
}

TEST_F(SealdeskInput, TheNodeDialogsOwnButtonsShowTheKeyboard) {
  HeldNode node;
  ASSERT_NE(node.get(), nullptr);
  CWatermarkSettingDlg dialog(nullptr, nullptr, 0, node.get());
  HWND window = nullptr;
  struct Seen {
    int id;
    bool marked;  // the focused drawing differs from the one without focus
  };
  std::vector<Seen> seen;
  std::vector<COLORREF> before;
  int index = 0;
  const int ids[] = {IDC_NODE_UNDERLINE, IDC_NODE_COLOR, IDC_NODE_ALIGN_LEFT};
  std::vector<Script::Step> steps = {WaitForDialog(L"Create Security Watermark", &window), [&] {
                                       OnScreen(window);
                                       return true;
                                     }};
  for (int id : ids) {
    steps.push_back([&, id] {
      before = Pixels(GetDlgItem(window, id));
      return true;
    });
    steps.push_back(TabTo([&, id] { return GetDlgItem(window, id); }));
    steps.push_back([&, id] {
      seen.push_back({id, Pixels(GetDlgItem(window, id)) != before});
      ++index;
      return true;
    });
  }
  steps.push_back([&] {
    SaveWindowPicture(window, "node_dialog_focus.bmp");
    PressKey(VK_ESCAPE);
    return true;
  });
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  ASSERT_EQ(seen.size(), 3u);
  for (const Seen& s : seen) EXPECT_TRUE(s.marked) << "button " << s.id;
}

// ---------------------------------------------------------------- focus and Enter

// The number of a window's pixels in the highlight colour (selected text shows in it).
int HighlightedPixels(HWND window) {
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  int count = 0;
  for (COLORREF pixel : Pixels(window)) count += pixel == highlight;
  return count;
}

HWND EditOfCombo(HWND combo) {
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  return GetComboBoxInfo(combo, &info) ? info.hwndItem : nullptr;
}

// The step keeps its own copy of the held keys: it presses them after the call that made it.
Script::Step Press(WORD key, std::vector<WORD> held = {}) {
  return [=] {
    PressKey(key, held);
    return true;
  };
}

// Counts the ticks a window of this thread with the caption stays open; the script's own limit
// (250 ticks) ends it otherwise, so a count below that means something else closed it.
Script::Step CountWhileOpen(const wchar_t* caption, int* ticks) {
  return [=] {
    if (input_driver::FindWindowOfThread(caption)) ++*ticks;
    return false;
  };
}

// Runs the main window as the program does, with a script acting on it and on what it opens.
void RunMainWindow(CPolicyForgeDlg& dialog, Script& script) {
  input_driver::BringToFront(dialog);
  for (int i = 0; i < 400 && !script.finished(); ++i) input_driver::Pump(dialog, 50);
  input_driver::Pump(dialog);
  dialog.ShowWindow(SW_HIDE);
}

// Waits for the sheet to be in front with the keyboard in it.
Script::Step SheetInFront(CPropertySheet& sheet, HWND* window) {
  return [&sheet, window] {
    *window = sheet.m_hWnd;
    return *window && GetActiveWindow() == *window && FocusedIn(*window);
  };
}

// Runs a sheet at its identification page: Enter on the focused Add opens the entry dialog, and the
// sheet is still open when that is closed (Escape then cancels the sheet).
void PressEnterOnAdd(CPropertySheet& sheet, const char* what) {
  HWND window = nullptr, dialog = nullptr;
  Script script({
      SheetInFront(sheet, &window),
      TabTo([&] { return GetDlgItem(CurrentPage(window), IDC_IDENT_ADD); }),
      Press(VK_RETURN),
      WaitForDialog(L"Identification Information", &dialog),
      Press(VK_ESCAPE),
      WaitForKeyboardBack(L"Identification Information", &window),
      Press(VK_ESCAPE),
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL) << what;
  EXPECT_TRUE(script.finished()) << what << ": stopped at step " << script.reached();
}

TEST_F(SealdeskInput, EnterOnAFocusedIconButtonPressesThatButton) {
  // The edit sheet, where OK is the default button.
  HeldTemplate held(L"Enter on Add");
  ASSERT_NE(held.get(), nullptr);
  QRMSCusTemplateHandle handle = held.get();
  {
    CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
    sheet.AddEditPages(handle);
    PressEnterOnAdd(sheet, "edit sheet");
  }

  // The wizard's first step without an entry, where Cancel is the default button.
  {
    HostedWizard hosted;
    CPolicyTemplateCreateSheet& sheet = hosted.sheet();
    PressEnterOnAdd(sheet, "wizard");
  }

  // The main window's Edit and Create open their sheets.
  CPolicyForgeDlg& main = *main_;
  CPolicyTemplateManagerDlg& page = main.templatesPage();
  HWND list = page.GetDlgItemHandle(IDC_TEMPLATE_LIST);
  HWND sheet = nullptr;
  Script script({
      [&] {
        if (page.list().GetItemCount() < 1) return false;
        RECT row = {LVIR_LABEL, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        Click(list, {(row.left + row.right) / 2, (row.top + row.bottom) / 2});
        return true;
      },
      TabTo([&] { return page.GetDlgItemHandle(IDC_TEMPLATE_EDIT); }),
      Press(VK_RETURN),
      WaitForDialog(L"Edit Custom Rights Policy Template", &sheet),
      Press(VK_ESCAPE),
      [&] { return !input_driver::FindWindowOfThread(L"Edit Custom Rights Policy Template"); },
      TabTo([&] { return page.GetDlgItemHandle(IDC_TEMPLATE_CREATE); }),
      Press(VK_RETURN),
      [&] {  // the wizard, at its first step
        sheet = GetActiveWindow();
        return sheet && sheet != main.m_hWnd && FocusedIn(sheet) &&
               GetDlgItem(CurrentPage(sheet), IDC_IDENT_ADD);
      },
      Press(VK_ESCAPE),
      [&] { return GetActiveWindow() == main.m_hWnd; },
  });
  RunMainWindow(main, script);
  EXPECT_TRUE(script.finished()) << "main window: stopped at step " << script.reached();
}

// A profile of the watermark folder with one node, for the manager's popup; removed afterwards.
class StoredProfile {
 public:
  StoredProfile() {
    CString folder;
    CWatermarkManagerT<CDialog>::GetWatermarkFolder(nullptr, folder);
    name_ = L"Keys " + std::to_wstring(GetCurrentProcessId());
    QRMSWatermark_Create(&profile_);
    QRMSWatermark_SetName(profile_, name_.c_str());
    QRMSWatermarkNodeHandle node = nullptr;
    QRMSWatermarkNode_Create(&node);
    QRMSWatermarkNode_SetName(node, L"Only node");
    QRMSWatermarkNode_SetContent(node, L"TEXT");
    QRMSWatermark_AddNode(profile_, node);
    QRMSWatermarkNode_Release(node);
    QRMSWatermark_Save(profile_, folder);
  }
  ~StoredProfile() {
    QRMSWatermark_DeleteFile(profile_);
    QRMSWatermark_Release(profile_);
  }
  const std::wstring& name() const { return name_; }

 private:
  QRMSWatermarkHandle profile_ = nullptr;
  std::wstring name_;
};

HTREEITEM TreeItemNamed(HWND tree, HTREEITEM from, const std::wstring& name) {
  for (HTREEITEM item = from; item; item = TreeView_GetNextSibling(tree, item)) {
    if (person::TreeItemText(tree, item) == name) return item;
    if (HTREEITEM found = TreeItemNamed(tree, TreeView_GetChild(tree, item), name)) return found;
  }
  return nullptr;
}

// A click on the item's label, where a person clicks to select it.
void ClickTreeItem(HWND tree, HTREEITEM item) {
  RECT rect = {};
  *reinterpret_cast<HTREEITEM*>(&rect) = item;
  SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
  Click(tree, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

// A click on the middle of a tab, where a person clicks to choose it.
void ClickTab(HWND tabs, int tab) {
  RECT rect = {};
  SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&rect));
  Click(tabs, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

TEST_F(SealdeskInput, TheWatermarkPopupAnswersEnterEscapeAndAltF4) {
  const wchar_t* caption = L"Security Watermark Management";
  StoredProfile stored;
  HWND window = nullptr;
  auto tree = [&] { return GetDlgItem(window, IDC_PROFILE_TREE); };
  auto onProfile = [&] {
    ClickTreeItem(tree(), TreeItemNamed(tree(), TreeView_GetRoot(tree()), stored.name()));
    return true;
  };
  struct Case {
    const char* what;
    std::vector<Script::Step> keys;
    INT_PTR result;
  };
  // Each case waits for the popup to close; if the keys leave it open, the script's limit (250
  // ticks) cancels it, which OK's result or the count of ticks tells apart.
  int ticks[4] = {};
  const Case cases[] = {
      {"Enter on a profile", {onProfile, TabTo(tree), Press(VK_RETURN)}, IDOK},
      {"Enter on OK",
       {onProfile, TabTo([&] { return GetDlgItem(window, IDOK); }), Press(VK_RETURN)},
       IDOK},
      {"Escape", {TabTo(tree), Press(VK_ESCAPE)}, IDCANCEL},
      {"Alt+F4 in the tree", {TabTo(tree), Press(VK_F4, {VK_MENU})}, IDCANCEL},
  };
  for (size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    std::vector<Script::Step> steps = {WaitForDialog(caption, &window)};
    steps.insert(steps.end(), c.keys.begin(), c.keys.end());
    steps.push_back(CountWhileOpen(caption, &ticks[i]));
    Script script(steps);
    CWatermarkManagePopupDlg popup;
    EXPECT_EQ(popup.DoModal(), c.result) << c.what;
    if (c.result == IDOK) {
      EXPECT_NE(popup.selected_profile_path_.str().find(stored.name()), std::wstring::npos)
          << c.what;
    }
  }
  // Closed by the keys, well before the script gives up and cancels.
  for (int count : ticks) EXPECT_LT(count, 100);
}

TEST_F(SealdeskInput, TheKeyboardComesBackToTheButtonThatOpenedAQuestionOrDialog) {
  // The template list's Delete, answered No and then Yes.
  static int answer = IDNO;
  SetMessageBoxFunction([](HWND, const wchar_t*, const wchar_t*, UINT, UINT id) {
    g_boxes.push_back(id);
    return answer;
  });
  {
    CPolicyForgeDlg& main = *main_;
    CPolicyTemplateManagerDlg& page = main.templatesPage();
    HWND list = page.GetDlgItemHandle(IDC_TEMPLATE_LIST);
    HWND remove = page.GetDlgItemHandle(IDC_TEMPLATE_DELETE);
    HWND afterNo = nullptr, afterYes = nullptr;
    int rows = -1;
    Script script({
        [&] {
          if (page.list().GetItemCount() < 1) return false;
          // The newest row is this test's own; the others stay.
          const int row = page.list().GetItemCount() - 1;
          RECT rect = {LVIR_LABEL, 0, 0, 0};
          SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&rect));
          Click(list, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
          return true;
        },
        TabTo([&] { return remove; }),
        Press(VK_SPACE),
        [&] {
          if (g_boxes.empty()) return false;
          afterNo = GetFocus();
          answer = IDYES;
          rows = page.list().GetItemCount();
          PressKey(VK_SPACE);
          return true;
        },
        [&] {
          if (page.list().GetItemCount() != rows - 1) return false;
          afterYes = GetFocus();
          return true;
        },
    });
    RunMainWindow(main, script);
    EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
    EXPECT_EQ(afterNo, remove);
    // With its row gone Delete is disabled; the keyboard goes to the list, not nowhere.
    if (!IsWindowEnabled(remove)) EXPECT_EQ(afterYes, list);
    else EXPECT_EQ(afterYes, remove);
  }

  // The watermark manager's Edit, after the node dialog.
  StoredProfile stored;
  HWND window = nullptr, node = nullptr, afterEdit = nullptr, editButton = nullptr;
  Script script({
      WaitForDialog(L"Security Watermark Management", &window),
      [&] {
        HWND tree = GetDlgItem(window, IDC_PROFILE_TREE);
        ClickTreeItem(tree, TreeItemNamed(tree, TreeView_GetRoot(tree), L"Only node"));
        return true;
      },
      TabTo([&] { return GetDlgItem(window, IDC_PROFILE_EDIT); }),
      Press(VK_SPACE),
      WaitForDialog(L"Edit Security Watermark", &node),
      Press(VK_ESCAPE),
      [&] {
        if (input_driver::FindWindowOfThread(L"Edit Security Watermark") || !FocusedIn(window))
          return false;
        afterEdit = GetFocus();
        editButton = GetDlgItem(window, IDC_PROFILE_EDIT);
        PressKey(VK_RETURN);  // Edit has the keyboard back, and with it Enter
        return true;
      },
      WaitForDialog(L"Edit Security Watermark", &node),
      [&] {
        ::PostMessageW(node, WM_COMMAND, IDCANCEL, 0);
        return true;
      },
      [&] {
        if (input_driver::FindWindowOfThread(L"Edit Security Watermark")) return false;
        ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return true;
      },
  });
  CWatermarkManagePopupDlg popup;
  popup.DoModal();
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(afterEdit, editButton);
}

TEST_F(SealdeskInput, FocusMarksGoWithTheKeyboard) {
  // The node dialog: the five owner-drawn buttons and the size box, visited and left.
  HeldNode node;
  ASSERT_NE(node.get(), nullptr);
  CWatermarkSettingDlg dialog(nullptr, nullptr, 0, node.get());
  HWND window = nullptr;
  const int buttons[] = {IDC_NODE_UNDERLINE, IDC_NODE_COLOR, IDC_NODE_ALIGN_LEFT,
                         IDC_NODE_ALIGN_CENTER, IDC_NODE_ALIGN_RIGHT};
  std::vector<std::vector<COLORREF>> unfocused, left;
  int sizeHighlightIn = -1, sizeHighlightAfter = -1;
  auto item = [&](int id) { return [&, id] { return GetDlgItem(window, id); }; };
  auto sizeEdit = [&] { return EditOfCombo(GetDlgItem(window, IDC_NODE_SIZE)); };
  std::vector<Script::Step> steps = {WaitForDialog(L"Create Security Watermark", &window), [&] {
                                       OnScreen(window);
                                       for (int id : buttons)
                                         unfocused.push_back(Pixels(GetDlgItem(window, id)));
                                       return true;
                                     }};
  steps.push_back(TabTo(sizeEdit));
  steps.push_back([&] {
    sizeHighlightIn = HighlightedPixels(sizeEdit());
    return true;
  });
  for (int id : buttons) steps.push_back(TabTo(item(id)));
  steps.push_back(TabTo(item(IDC_NODE_ROTATION)));
  steps.push_back([&] {
    for (int id : buttons) left.push_back(Pixels(GetDlgItem(window, id)));
    sizeHighlightAfter = HighlightedPixels(sizeEdit());
    SaveWindowPicture(window, "node_dialog_focus_left.bmp");
    PressKey(VK_ESCAPE);
    return true;
  });
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "node dialog: stopped at step " << script.reached();
  ASSERT_EQ(left.size(), unfocused.size());
  for (size_t i = 0; i < left.size(); ++i)
    EXPECT_TRUE(left[i] == unfocused[i]) << "button " << buttons[i] << " still looks focused";
  EXPECT_GT(sizeHighlightIn, 0);
  EXPECT_EQ(sizeHighlightAfter, 0);

  // The identification dialog: the language box is left for the name, which is typed into.
  HeldTemplate held(L"Marks");
  ASSERT_NE(held.get(), nullptr);
  QRMSCusTemplateHandle handle = held.get();
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  sheet.AddEditPages(handle);
  HWND entry = nullptr;
  int languageIn = -1, languageAfter = -1;
  auto language = [&] { return EditOfCombo(GetDlgItem(entry, IDC_IDENT_LANGUAGE)); };
  Script entryScript({
      SheetInFront(sheet, &window),
      TabTo([&] { return GetDlgItem(CurrentPage(window), IDC_IDENT_ADD); }),
      Press(VK_SPACE),
      WaitForDialog(L"Identification Information", &entry),
      TabTo(language),
      [&] {
        languageIn = HighlightedPixels(language());
        return true;
      },
      TabTo([&] { return GetDlgItem(entry, IDC_IDENT_NAME); }),
      [&] {
        TypeText(L"Typed");
        return true;
      },
      [&] {
        wchar_t typed[32] = {};
        GetDlgItemTextW(entry, IDC_IDENT_NAME, typed, 32);
        if (std::wstring(typed) != L"Typed") return false;
        languageAfter = HighlightedPixels(language());
        SaveWindowPicture(entry, "identification_typing.bmp");
        PressKey(VK_ESCAPE);
        return true;
      },
      WaitForKeyboardBack(L"Identification Information", &window),
      Press(VK_ESCAPE),
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(entryScript.finished())
      << "identification: stopped at step " << entryScript.reached();
  EXPECT_GT(languageIn, 0);
  EXPECT_EQ(languageAfter, 0);
}

TEST_F(SealdeskInput, AFocusedListWithoutASelectionShowsTheKeyboard) {
  // The wizard's identification list, empty at the first step.
  HostedWizard hosted;
  CPolicyTemplateCreateSheet& sheet = hosted.sheet();
  HWND window = nullptr;
  std::vector<COLORREF> emptyBefore, emptyFocused, emptyLeft;
  auto identList = [&] { return GetDlgItem(CurrentPage(window), IDC_IDENT_LIST); };
  Script script({
      [&] {
        window = sheet.m_hWnd;
        if (!window || GetActiveWindow() != window || !FocusedIn(window)) return false;
        OnScreen(window);
        return true;
      },
      TabTo([&] { return GetDlgItem(CurrentPage(window), IDC_IDENT_ADD); }),
      [&] {
        emptyBefore = Pixels(identList());
        return true;
      },
      TabTo(identList),
      [&] {
        emptyFocused = Pixels(identList());
        SaveWindowPicture(window, "wizard_empty_list_focused.bmp");
        return true;
      },
      TabTo([&] { return GetDlgItem(CurrentPage(window), IDC_IDENT_ADD); }),
      [&] {
        emptyLeft = Pixels(identList());
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "wizard: stopped at step " << script.reached();
  // A mark drawn on the list's empty area while it has the keyboard, gone once it left.
  ASSERT_EQ(emptyFocused.size(), emptyBefore.size());
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  int marked = 0;
  for (size_t i = 0; i < emptyBefore.size(); ++i)
    marked += emptyBefore[i] == paper && emptyFocused[i] != paper;
  EXPECT_GT(marked, 100) << "the empty list looks the same with the keyboard";
  EXPECT_TRUE(emptyLeft == emptyBefore) << "the mark stays after the keyboard left";
  hosted.CloseHost();

  // The main window's template list, with rows and none selected.
  CPolicyForgeDlg& main = *main_;
  CPolicyTemplateManagerDlg& page = main.templatesPage();
  HWND list = page.GetDlgItemHandle(IDC_TEMPLATE_LIST);
  std::vector<COLORREF> rowsBefore, rowsFocused;
  Script mainScript({
      [&] {
        if (page.list().GetItemCount() < 1 || !FocusedIn(main)) return false;
        // No row selected or marked, whatever other tests left.
        LVITEMW none = {};
        none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&none));
        return true;
      },
      TabTo([&] { return page.GetDlgItemHandle(IDC_TEMPLATE_CREATE); }),
      [&] {
        rowsBefore = Pixels(list);
        return true;
      },
      TabTo([&] { return list; }),
      [&] {
        rowsFocused = Pixels(list);
        SaveWindowPicture(main, "main_list_focused.bmp");
        return true;
      },
  });
  RunMainWindow(main, mainScript);
  EXPECT_TRUE(mainScript.finished()) << "main window: stopped at step " << mainScript.reached();
  EXPECT_TRUE(rowsFocused != rowsBefore) << "the list looks the same with the keyboard";
  EXPECT_EQ(page.list().GetSelectedCount(), 0u);
}

// ---------------------------------------------------------------- tabs and the keyboard

// Presses Escape, one press a tick, until only the sheet is left, and once more to close it.
Script::Step EscapeUntilClosed(HWND* sheet) {
  return [=] {
    const bool last = GetActiveWindow() == *sheet;
    PressKey(VK_ESCAPE);
    return last;
  };
}

TEST_F(SealdeskInput, ATabChosenInASheetTakesTheKeyboardToTheShownPage) {
  HeldTemplate held(L"Tabs and keys");
  ASSERT_NE(held.get(), nullptr);
  // Space on a control of a hidden page used to send the dialog manager round the sheet forever.
  input_driver::Watchdog watchdog("a tab of the edit sheet chosen from its first page's Add");
  struct Case {
    const char* what;
    WORD key;  // pressed with Ctrl; none for a click on the third tab
    bool shift;
    int page;  // the page shown afterwards
  };
  const Case cases[] = {
      {"Ctrl+Tab", VK_TAB, false, 1},       {"Ctrl+Shift+Tab", VK_TAB, true, 3},
      {"Ctrl+PageDown", VK_NEXT, false, 1}, {"Ctrl+PageUp", VK_PRIOR, false, 3},
      {"a click on a tab", 0, false, 2},
  };
  auto choose = [](const Case& c, HWND tabs) {
    if (c.shift) PressKey(c.key, {VK_CONTROL, VK_SHIFT});
    else if (c.key) PressKey(c.key, {VK_CONTROL});
    else ClickTab(tabs, 2);
  };
  for (const Case& c : cases) {
    CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
    sheet.AddEditPages(held.get());
    HWND window = nullptr, tabs = nullptr;
    bool seenAfterSwitch = false, onShownPage = false, seenAfterTab = false, addOpened = false;
    int waited = 0;
    Script script({
        SheetInFront(sheet, &window),
        TabTo([&] { return GetDlgItem(CurrentPage(window), IDC_IDENT_ADD); }),
        [&] {
          tabs = reinterpret_cast<HWND>(SendMessageW(window, PSM_GETTABCONTROL, 0, 0));
          choose(c, tabs);
          return true;
        },
        [&] {
          if (sheet.GetActiveIndex() != c.page) return false;
          HWND focus = GetFocus();
          seenAfterSwitch = focus && IsWindowVisible(focus);
          onShownPage = focus == tabs || IsChild(CurrentPage(window), focus);
          if (c.page == 1) SaveWindowPicture(window, "sheet_after_ctrl_tab.bmp");
          PressKey(VK_SPACE);
          return true;
        },
        [&] {  // whatever Space pressed has had its time to open
          addOpened = addOpened || input_driver::FindWindowOfThread(L"Identification Information");
          return ++waited > 10;
        },
        [&] {
          if (GetActiveWindow() != window) PressKey(VK_ESCAPE);  // a dialog Space opened
          return GetActiveWindow() == window;
        },
        [&] {
          PressKey(VK_TAB);
          return true;
        },
        [&] {
          seenAfterTab = GetFocus() && IsWindowVisible(GetFocus());
          return true;
        },
        EscapeUntilClosed(&window),
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL) << c.what;
    EXPECT_TRUE(script.finished()) << c.what << ": stopped at step " << script.reached();
    // The keyboard is on the tabs or on the page now shown, never on the page that was left.
    EXPECT_TRUE(seenAfterSwitch) << c.what;
    EXPECT_TRUE(onShownPage) << c.what;
    EXPECT_FALSE(addOpened) << c.what << ": Space reached the hidden page's Add";
    EXPECT_TRUE(seenAfterTab) << c.what;
  }
}

// Types an identification entry into the dialog that Add opened and closes it with OK.
std::vector<Script::Step> EnterAnEntry(HWND* dialog, const wchar_t* name) {
  auto item = [dialog](int id) { return [dialog, id] { return GetDlgItem(*dialog, id); }; };
  return {
      WaitForDialog(L"Identification Information", dialog),
      TabTo(item(IDC_IDENT_NAME)),
      [name] {
        TypeText(name);
        return true;
      },
      TabTo(item(IDC_IDENT_DESCRIPTION)),
      [] {
        TypeText(L"by keys");
        return true;
      },
      TabTo(item(IDOK)),
      Press(VK_RETURN),
  };
}

TEST_F(SealdeskInput, EnterAfterADialogClosesPressesTheButtonThatOpenedIt) {
  HeldTemplate held(L"Enter after a dialog");
  ASSERT_NE(held.get(), nullptr);
  const std::wstring name = L"Enter again " + std::to_wstring(GetCurrentProcessId());
  HWND window = nullptr, dialog = nullptr;
  auto pageItem = [&](int id) { return [&, id] { return GetDlgItem(CurrentPage(window), id); }; };
  std::vector<Script::Step> addEntry = {TabTo(pageItem(IDC_IDENT_ADD)), Press(VK_SPACE)};
  for (const Script::Step& step : EnterAnEntry(&dialog, name.c_str())) addEntry.push_back(step);
  addEntry.push_back(WaitForKeyboardBack(L"Identification Information", &window));
  auto onPageWith = [&](int id) { return [&, id] { return pageItem(id)() != nullptr; }; };
  std::vector<Script::Step> toUsers = addEntry;
  toUsers.push_back(Press('N', {VK_MENU}));
  toUsers.push_back(onPageWith(IDC_RIGHTS_LIST));
  const std::vector<Script::Step> tickWatermark = {TabTo(pageItem(IDC_WATERMARK_CHECK)),
                                                   Press(VK_SPACE)};
  // On to the last step with one user who may view, and Security Watermark ticked there.
  std::vector<Script::Step> toLastStep = toUsers;
  for (const Script::Step& step : std::vector<Script::Step>{
           TabTo(pageItem(IDC_USERS_ADD)),
           Press(VK_SPACE),
           WaitForDialog(L"Add User or Group", &dialog),
           TabTo([&] { return GetDlgItem(dialog, IDC_ADDUSER_ADDRESS); }),
           [] {
             TypeText(L"reader@example.com");
             return true;
           },
           TabTo([&] { return GetDlgItem(dialog, IDOK); }),
           Press(VK_RETURN),
           WaitForKeyboardBack(L"Add User or Group", &window),
           TabTo(pageItem(IDC_RIGHTS_LIST)),
           ArrowTo(pageItem(IDC_RIGHTS_LIST), 1),  // "View document"
           Press(VK_SPACE),
           Press('N', {VK_MENU}),
           onPageWith(IDC_EXPIRE_NEVER),
           Press(VK_RETURN),  // Alt+N is "&Never expires" here
           onPageWith(IDC_WATERMARK_CHECK),
       })
    toLastStep.push_back(step);
  toLastStep.insert(toLastStep.end(), tickWatermark.begin(), tickWatermark.end());
  struct Case {
    const char* what;
    bool wizard;
    int startPage;
    std::vector<Script::Step> before;
    int button;
    const wchar_t* caption;
  };
  const Case cases[] = {
      {"wizard step 1 without an entry", true, 0, {}, IDC_IDENT_ADD, L"Identification Information"},
      {"wizard step 1 after an entry was added", true, 0, addEntry, IDC_IDENT_ADD,
       L"Identification Information"},
      {"wizard step 2", true, 0, toUsers, IDC_USERS_ADD, L"Add User or Group"},
      {"wizard step 4", true, 0, toLastStep, IDC_WATERMARK_SELECT,
       L"Security Watermark Management"},
      {"edit sheet's Select", false, 3, tickWatermark, IDC_WATERMARK_SELECT,
       L"Security Watermark Management"},
  };
  for (const Case& c : cases) {
    CDialog host(IDD_ABOUTBOX);
    ASSERT_TRUE(host.Create(IDD_ABOUTBOX));
    host.ShowWindow(SW_SHOW);
    CPolicyTemplateCreateSheet wizard(&host);
    CPolicyTemplateEditSheet edit(L"Edit Custom Rights Policy Template");
    CPropertySheet& sheet = c.wizard ? static_cast<CPropertySheet&>(wizard) : edit;
    if (c.wizard) wizard.AddWizardPages();
    else edit.AddEditPages(held.get());
    sheet.SetActivePage(c.startPage);
    HWND afterClose = nullptr, button = nullptr;
    bool reopened = false;
    int waited = 0;
    std::vector<Script::Step> steps = {SheetInFront(sheet, &window), [&] {
                                         OnScreen(window);
                                         return true;
                                       }};
    steps.insert(steps.end(), c.before.begin(), c.before.end());
    steps.push_back(TabTo(pageItem(c.button)));
    steps.push_back(Press(VK_SPACE));
    steps.push_back(WaitForDialog(c.caption, &dialog));
    steps.push_back(Press(VK_ESCAPE));
    steps.push_back(WaitForKeyboardBack(c.caption, &window));
    steps.push_back([&] {
      afterClose = GetFocus();
      button = GetDlgItem(CurrentPage(window), c.button);
      if (&c == &cases[0]) SaveWindowPicture(window, "wizard_after_add_dialog.bmp");
      PressKey(VK_RETURN);
      return true;
    });
    steps.push_back([&] {
      reopened = input_driver::FindWindowOfThread(c.caption) != nullptr;
      return reopened || ++waited > 25;
    });
    if (wcscmp(c.caption, L"Identification Information") == 0)  // this time it closes with OK
      for (const Script::Step& step : EnterAnEntry(&dialog, (name + L" 2").c_str()))
        steps.push_back(step);
    else steps.push_back(Press(VK_ESCAPE));
    steps.push_back(WaitForKeyboardBack(c.caption, &window));
    steps.push_back([&] {
      EXPECT_EQ(GetFocus(), button) << c.what << ": after OK";
      return true;
    });
    steps.push_back(EscapeUntilClosed(&window));
    Script script(steps);
    EXPECT_EQ(sheet.DoModal(), IDCANCEL) << c.what;
    EXPECT_TRUE(script.finished()) << c.what << ": stopped at step " << script.reached();
    EXPECT_EQ(afterClose, button) << c.what;
    EXPECT_TRUE(reopened) << c.what << ": Enter did not press the button again";
    host.DestroyWindow();
  }
}

// ---------------------------------------------------------------- the property pages' looks

TEST_F(SealdeskInput, PagesDrawIconButtonsAndDisabledFieldsAsThePlatformDoes) {
  HeldTemplate held(L"Looks");
  ASSERT_NE(held.get(), nullptr);
  QRMSCusTemplateHandle handle = held.get();
  QRMSCusTemplate_SetPrintCount(handle, 3);
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  sheet.AddEditPages(handle);
  // A point of a control's client area near its right end, where nothing but its background is.
  auto background = [](HWND control) {
    RECT rect;
    GetClientRect(control, &rect);
    return RepaintedPixel(control, rect.right - 5, rect.bottom / 2);
  };
  COLORREF page = 0, add = 0, remove = 0;
  COLORREF pages = 0, accesses = 0, prints = 0, ipRange = 0;
  Script script({
      [&] {
        if (!sheet.m_hWnd || GetActiveWindow() != sheet.m_hWnd) return false;
        OnScreen(sheet.m_hWnd);
        return true;
      },
      [&] {
        HWND ident = sheet.pages().identification.m_hWnd;
        page = RepaintedPixel(ident, 3, 3);
        add = background(GetDlgItem(ident, IDC_IDENT_ADD));        // enabled, with edges
        remove = background(GetDlgItem(ident, IDC_IDENT_REMOVE));  // disabled: no selection
        return true;
      },
      [&] {
        RedrawWindow(sheet.m_hWnd, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        SaveWindowPicture(sheet.m_hWnd, "page_identification.bmp");
        sheet.SetActivePage(3);
        return true;
      },
      [&] {
        HWND extended = sheet.pages().extended.m_hWnd;
        if (!extended || !IsWindowVisible(extended)) return false;
        pages = background(GetDlgItem(extended, IDC_PAGES_LIST));
        accesses = background(GetDlgItem(extended, IDC_ACCESS_COUNT));
        prints = background(GetDlgItem(extended, IDC_PRINT_COUNT));
        ipRange = background(GetDlgItem(extended, IDC_IP_FIRST));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(extended, IDC_IP_FIRST)));
        return true;
      },
      [&] {
        RedrawWindow(sheet.m_hWnd, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        SaveWindowPicture(sheet.m_hWnd, "page_extended.bmp");
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(add, page);
  EXPECT_EQ(remove, page);
  // Disabled fields look alike, and unlike the enabled one.
  EXPECT_EQ(pages, ipRange);
  EXPECT_EQ(accesses, ipRange);
  EXPECT_NE(prints, ipRange);
}

// ---------------------------------------------------------------- the profile tree

std::wstring ProfileFolder() {
  CString folder;
  CWatermarkManagerT<CDialog>::GetWatermarkFolder(nullptr, folder);
  return folder.str();
}

// The names of the profile files in the watermark folder, in order.
std::vector<std::wstring> ProfilesOnDisk() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((ProfileFolder() + L"*.xml").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring file = found.cFileName;
    names.push_back(file.substr(0, file.size() - 4));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// The profiles that a tree lists, in order.
std::vector<std::wstring> ProfilesListed(HWND tree) {
  std::vector<std::wstring> names;
  for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextSibling(tree, item))
    names.push_back(person::TreeItemText(tree, item));
  std::sort(names.begin(), names.end());
  return names;
}

// The watermark folder's profiles, moved aside for a test that needs the folder empty and put
// back afterwards.
class ProfilesSetAside {
 public:
  ProfilesSetAside() : folder_(ProfileFolder()) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    aside_ = std::wstring(temp) + L"sealdesk_keyboard_profiles_" +
             std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(aside_.c_str(), nullptr);
    for (const std::wstring& name : ProfilesOnDisk()) {
      const std::wstring file = name + L".xml";
      if (MoveFileW((folder_ + file).c_str(), (aside_ + file).c_str())) moved_.push_back(file);
    }
  }
  ~ProfilesSetAside() {
    for (const std::wstring& file : moved_)
      MoveFileExW((aside_ + file).c_str(), (folder_ + file).c_str(), MOVEFILE_REPLACE_EXISTING);
    RemoveDirectoryW(aside_.c_str());
  }
  ProfilesSetAside(const ProfilesSetAside&) = delete;
  ProfilesSetAside& operator=(const ProfilesSetAside&) = delete;

 private:
  std::wstring folder_, aside_;
  std::vector<std::wstring> moved_;
};

// The number of pixels that are the window colour before and something else after.
int InkedOnPaper(const std::vector<COLORREF>& before, const std::vector<COLORREF>& after) {
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  int inked = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    inked += before[i] == paper && after[i] != paper;
  return inked;
}

TEST_F(SealdeskInput, AnEmptyProfileTreeShowsTheKeyboard) {
  ProfilesSetAside aside;
  ASSERT_TRUE(ProfilesOnDisk().empty());
  HWND window = nullptr;
  auto item = [&](int id) { return [&, id] { return GetDlgItem(window, id); }; };
  std::vector<COLORREF> before, focused, left;
  Script script({
      WaitForDialog(L"Security Watermark Management", &window),
      [&] {
        OnScreen(window);
        return true;
      },
      TabTo(item(IDC_PROFILE_NEW)),
      [&] {
        before = Pixels(GetDlgItem(window, IDC_PROFILE_TREE));
        return true;
      },
      TabTo(item(IDC_PROFILE_TREE)),
      [&] {
        focused = Pixels(GetDlgItem(window, IDC_PROFILE_TREE));
        SaveWindowPicture(window, "profile_tree_empty_focused.bmp");
        return true;
      },
      TabTo(item(IDCANCEL)),
      [&] {
        left = Pixels(GetDlgItem(window, IDC_PROFILE_TREE));
        SaveWindowPicture(window, "profile_tree_empty_left.bmp");
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  CWatermarkManagePopupDlg popup;
  EXPECT_EQ(popup.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  // A mark on the tree's empty area while it has the keyboard, gone once the keyboard left.
  ASSERT_EQ(focused.size(), before.size());
  EXPECT_GT(InkedOnPaper(before, focused), 100)
      << "the empty tree looks the same with the keyboard";
  EXPECT_TRUE(left == before) << "the mark stays after the keyboard left";
}

// Profile files of this run's names, removed from the watermark folder when the test ends.
class ProfileFilesRemoved {
 public:
  explicit ProfileFilesRemoved(std::vector<std::wstring> names) : names_(std::move(names)) {}
  ~ProfileFilesRemoved() {
    for (const std::wstring& name : names_) DeleteFileW((ProfileFolder() + name + L".xml").c_str());
  }
  ProfileFilesRemoved(const ProfileFilesRemoved&) = delete;
  ProfileFilesRemoved& operator=(const ProfileFilesRemoved&) = delete;

 private:
  std::vector<std::wstring> names_;
};

// Stores a profile under the name, with a node of that name when one is given.
void StoreProfile(const std::wstring& name, const wchar_t* node = nullptr) {
  QRMSWatermarkHandle profile = nullptr;
  QRMSWatermark_Create(&profile);
  QRMSWatermark_SetName(profile, name.c_str());
  if (node) {
    QRMSWatermarkNodeHandle added = nullptr;
    QRMSWatermarkNode_Create(&added);
    QRMSWatermarkNode_SetName(added, node);
    QRMSWatermarkNode_SetContent(added, L"TEXT");
    QRMSWatermark_AddNode(profile, added);
    QRMSWatermarkNode_Release(added);
  }
  QRMSWatermark_Save(profile, nullptr);
  QRMSWatermark_Release(profile);
}

// Loads the stored profile of that name, hands it to change, and releases it.
void ChangeStoredProfile(const std::wstring& name,
                         const std::function<void(QRMSWatermarkHandle)>& change) {
  QRMSWatermarkHandle profile = nullptr;
  if (QRMSWatermark_LoadII((ProfileFolder() + name + L".xml").c_str(), &profile) != QRMS_S_OK)
    return;
  change(profile);
  QRMSWatermark_Release(profile);
}

TEST_F(SealdeskInput, TheWatermarkTabListsTheProfilesOnDiskWhenShown) {
  const std::wstring run = L" " + std::to_wstring(GetCurrentProcessId());
  const std::wstring kept = L"Kept" + run, renamed = L"Before rename" + run,
                     renamedTo = L"After rename" + run, deleted = L"Deleted" + run,
                     made = L"Made" + run, typed = L"Typed" + run;
  ProfileFilesRemoved removed({kept, renamed, renamedTo, deleted, made, typed});
  StoreProfile(kept, L"Kept node");
  StoreProfile(renamed);
  StoreProfile(deleted);

  CPolicyForgeDlg& main = *main_;
  HWND tabs = main.tab().m_hWnd;
  HWND tree = main.watermarkPage().GetDlgItemHandle(IDC_PROFILE_TREE);
  HWND list = main.templatesPage().GetDlgItemHandle(IDC_TEMPLATE_LIST);
  auto showing = [&](int tab) {
    return [&, tab] {
      CWnd& page = tab == 0 ? static_cast<CWnd&>(main.templatesPage()) : main.watermarkPage();
      return main.tab().GetCurSel() == tab && page.IsWindowVisible() && FocusedIn(main);
    };
  };
  auto clickTab = [&](int tab) {
    return [&, tab] {
      ClickTab(tabs, tab);
      return true;
    };
  };
  struct Seen {
    const char* how;
    std::vector<std::wstring> listed, onDisk;
  };
  std::vector<Seen> seen;
  auto note = [&](const char* how) {
    return [&, how] {
      seen.push_back({how, ProfilesListed(tree), ProfilesOnDisk()});
      return true;
    };
  };
  std::wstring selectedAfter, selectedParentAfter;

  // Made before the tab is shown (Ctrl+Tab); then renamed, deleted and made while the templates
  // show, and the tab clicked.
  Script first({
      [&] { return FocusedIn(main); },
      clickTab(0),
      showing(0),
      TabTo([&] { return list; }),
      Press(VK_TAB, {VK_CONTROL}),
      showing(1),
      note("made, then Ctrl+Tab"),
      [&] {
        ClickTreeItem(tree, TreeItemNamed(tree, TreeView_GetRoot(tree), L"Kept node"));
        return true;
      },
      [&] { return person::TreeItemText(tree, TreeView_GetSelection(tree)) == L"Kept node"; },
      Press(VK_TAB, {VK_CONTROL}),
      showing(0),
      [&] {
        ChangeStoredProfile(renamed, [&](QRMSWatermarkHandle profile) {
          QRMSWatermark_SetName(profile, renamedTo.c_str());
          QRMSWatermark_Save(profile, nullptr);
        });
        ChangeStoredProfile(deleted, QRMSWatermark_DeleteFile);
        StoreProfile(made);
        return true;
      },
      clickTab(1),
      showing(1),
      note("renamed, deleted and made, then a click on the tab"),
      [&] {
        const HTREEITEM selected = TreeView_GetSelection(tree);
        selectedAfter = person::TreeItemText(tree, selected);
        selectedParentAfter = person::TreeItemText(tree, TreeView_GetParent(tree, selected));
        return true;
      },
      clickTab(0),
      showing(0),
  });
  RunMainWindow(main, first);
  EXPECT_TRUE(first.finished()) << "main window: stopped at step " << first.reached();
  EXPECT_EQ(selectedAfter, L"Kept node");
  EXPECT_EQ(selectedParentAfter, kept);

  // A profile made in the popup manager and named there, as a template's Select opens it.
  HWND popupWindow = nullptr;
  Script inPopup({
      WaitForDialog(L"Security Watermark Management", &popupWindow),
      TabTo([&] { return GetDlgItem(popupWindow, IDC_PROFILE_NEW); }),
      Press(VK_SPACE),
      [&] { return TreeView_GetEditControl(GetDlgItem(popupWindow, IDC_PROFILE_TREE)) != nullptr; },
      [&] {
        TypeText(typed.c_str());
        PressKey(VK_RETURN);
        return true;
      },
      [&] {
        const std::vector<std::wstring> names = ProfilesOnDisk();
        return std::find(names.begin(), names.end(), typed) != names.end();
      },
      Press(VK_ESCAPE),
  });
  CWatermarkManagePopupDlg popup;
  EXPECT_EQ(popup.DoModal(), IDCANCEL);
  EXPECT_TRUE(inPopup.finished()) << "popup: stopped at step " << inPopup.reached();

  // The tab chosen with the arrow keys on the tabs.
  Script second({
      [&] { return FocusedIn(main); },
      TabTo([&] { return tabs; }),
      Press(VK_RIGHT),
      showing(1),
      note("made in the popup, then the arrow on the tabs"),
      [&] {
        SaveWindowPicture(main, "watermark_tab_reloaded.bmp");
        return true;
      },
      Press(VK_LEFT),
      showing(0),
  });
  RunMainWindow(main, second);
  EXPECT_TRUE(second.finished()) << "main window: stopped at step " << second.reached();

  for (const Seen& s : seen) EXPECT_EQ(s.listed, s.onDisk) << s.how;
  ASSERT_EQ(seen.size(), 3u);
  auto has = [](const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(has(seen[0].listed, kept) && has(seen[0].listed, renamed));
  EXPECT_TRUE(has(seen[1].listed, renamedTo) && has(seen[1].listed, made));
  EXPECT_FALSE(has(seen[1].listed, renamed) || has(seen[1].listed, deleted));
  EXPECT_TRUE(has(seen[2].listed, typed));
}

// ---------------------------------------------------------------- reach and find by keyboard

// The node dialog's page-range radios, in the order the arrows visit them.
const int kPageRangeRadios[] = {IDC_NODE_ALL_PAGES, IDC_NODE_PAGES_FROM, IDC_NODE_PAGE_LIST_MODE};

bool IsPageRangeRadio(int id) {
  return std::find(std::begin(kPageRangeRadios), std::end(kPageRangeRadios), id) !=
         std::end(kPageRangeRadios);
}

TEST_F(SealdeskInput, ThePageRangeRadiosAreReachedByArrowsAndTab) {
  HeldNode node;
  ASSERT_NE(node.get(), nullptr);
  CWatermarkSettingDlg dialog(nullptr, nullptr, 0, node.get());
  HWND window = nullptr;
  struct Move {
    WORD key;
    int radio;  // where the key goes, from the radio before
  };
  const Move moves[] = {
      {VK_DOWN, IDC_NODE_PAGES_FROM},      {VK_DOWN, IDC_NODE_PAGE_LIST_MODE},
      {VK_DOWN, IDC_NODE_ALL_PAGES},       {VK_RIGHT, IDC_NODE_PAGES_FROM},
      {VK_RIGHT, IDC_NODE_PAGE_LIST_MODE}, {VK_RIGHT, IDC_NODE_ALL_PAGES},
      {VK_UP, IDC_NODE_PAGE_LIST_MODE},    {VK_LEFT, IDC_NODE_PAGES_FROM},
      {VK_DOWN, IDC_NODE_PAGE_LIST_MODE},
  };
  struct Seen {
    int focus;
    std::vector<int> checked;
    bool pageListOn;   // the page list edit, enabled by "Pages: " alone
    bool firstPageOn;  // the first page edit, enabled by "&Pages from:" alone
  };
  std::vector<Seen> seen;
  std::vector<int> tabbed;  // what Tab visits after the last move, up to a page-range radio
  auto enabled = [&](int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; };
  std::vector<Script::Step> steps = {
      WaitForDialog(L"Create Security Watermark", &window),
      [&] {
        OnScreen(window);
        return true;
      },
      TabTo([&] { return GetDlgItem(window, IDC_NODE_ALL_PAGES); }),
  };
  for (const Move& move : moves) {
    steps.push_back(Press(move.key));
    steps.push_back([&] {
      Seen now = {
          GetDlgCtrlID(GetFocus()), {}, enabled(IDC_NODE_PAGE_LIST), enabled(IDC_NODE_FIRST_PAGE)};
      for (int id : kPageRangeRadios)
        if (IsDlgButtonChecked(window, id) == BST_CHECKED) now.checked.push_back(id);
      seen.push_back(now);
      return true;
    });
  }
  steps.push_back([&] {
    SaveWindowPicture(window, "node_page_range_by_arrows.bmp");
    PressKey(VK_TAB);
    return true;
  });
  steps.push_back([&] {
    tabbed.push_back(GetDlgCtrlID(GetFocus()));
    if (IsPageRangeRadio(tabbed.back()) || tabbed.size() > 60) return true;
    PressKey(VK_TAB);
    return false;
  });
  steps.push_back(Press(VK_ESCAPE));
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  ASSERT_EQ(seen.size(), std::size(moves));
  for (size_t i = 0; i < seen.size(); ++i) {
    const int radio = moves[i].radio;
    EXPECT_EQ(seen[i].focus, radio) << "move " << i;
    // An auto radio that the arrows reach is the checked one, and the dialog follows it.
    EXPECT_EQ(seen[i].checked, std::vector<int>{radio}) << "move " << i;
    EXPECT_EQ(seen[i].pageListOn, radio == IDC_NODE_PAGE_LIST_MODE) << "move " << i;
    EXPECT_EQ(seen[i].firstPageOn, radio == IDC_NODE_PAGES_FROM) << "move " << i;
  }
  // Round the dialog with Tab, the group is entered at its checked radio.
  ASSERT_FALSE(tabbed.empty());
  EXPECT_EQ(tabbed.back(), IDC_NODE_PAGE_LIST_MODE);
}

// The rows of a combo box's list, in their order.
std::vector<std::wstring> ComboRows(HWND combo) {
  std::vector<std::wstring> rows;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, row, 0)), L'\0');
    SendMessageW(combo, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(&text[0]));
    rows.push_back(text);
  }
  return rows;
}

// The language box's notifications to its dialog, seen on their way.
std::vector<WORD> g_languageNotes;
HHOOK g_languageSpy = nullptr;
LRESULT CALLBACK SpyOnLanguageNotes(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == WM_COMMAND &&
      LOWORD(call->wParam) == IDC_IDENT_LANGUAGE)
    g_languageNotes.push_back(HIWORD(call->wParam));
  return CallNextHookEx(g_languageSpy, code, wParam, lParam);
}

TEST_F(SealdeskInput, TheLanguageBoxFindsALanguageByItsFirstLetter) {
  HeldTemplate held(L"Find by typing");
  ASSERT_NE(held.get(), nullptr);
  QRMSCusTemplateHandle handle = held.get();
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  sheet.AddEditPages(handle);
  HWND window = nullptr, entry = nullptr;
  auto combo = [&] { return GetDlgItem(entry, IDC_IDENT_LANGUAGE); };
  auto dropped = [&] { return SendMessageW(combo(), CB_GETDROPPEDSTATE, 0, 0) != 0; };
  struct Case {
    const char* what;
    WORD open;  // the key that opens the list (0: it stays closed), with the one held
    WORD held;
    WORD letter;
  };
  const Case cases[] = {
      {"list closed", 0, 0, 'D'},
      {"list opened with F4", VK_F4, 0, 'Y'},
      {"list opened with Alt+Down", VK_DOWN, VK_MENU, 'W'},
  };
  struct Pressed {
    int selection;
    std::wstring shown;  // the text in the box
    bool wasOpen;        // the list was open when the letter was typed
    int selectionChanges;
  };
  std::vector<std::vector<Pressed>> pressed(std::size(cases));
  std::vector<std::wstring> rows;
  std::vector<int> wanted[std::size(cases)];  // the rows beginning with each case's letter
  std::wstring chosen;
  std::vector<Script::Step> steps = {
      SheetInFront(sheet, &window),
      TabTo([&] { return GetDlgItem(CurrentPage(window), IDC_IDENT_ADD); }),
      Press(VK_SPACE),
      WaitForDialog(L"Identification Information", &entry),
      TabTo([&] { return EditOfCombo(combo()); }),
      [&] {
        OnScreen(entry);
        rows = ComboRows(combo());
        for (size_t c = 0; c < std::size(cases); ++c)
          for (size_t row = 0; row < rows.size(); ++row)
            if (!rows[row].empty() && towupper(rows[row][0]) == cases[c].letter)
              wanted[c].push_back(static_cast<int>(row));
        return true;
      },
  };
  // Each letter once for each row it begins (up to seven), and once more to come round to the
  // first; a press past that is skipped.
  auto due = [&](size_t c, size_t press) { return press <= wanted[c].size(); };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case& one = cases[c];
    for (size_t press = 0; press < 8; ++press) {
      if (one.open) {
        steps.push_back([&, c, press, one] {
          if (!due(c, press) || dropped()) return true;
          if (one.held) PressKey(one.open, {one.held});
          else PressKey(one.open);
          return false;
        });
      }
      steps.push_back([&, c, press, one] {
        if (!due(c, press)) return true;
        g_languageNotes.clear();
        pressed[c].push_back({-1, L"", dropped(), 0});
        PressKey(one.letter);
        return true;
      });
      steps.push_back([&, c, press] {
        if (!due(c, press)) return true;
        Pressed& now = pressed[c].back();
        now.selection = static_cast<int>(SendMessageW(combo(), CB_GETCURSEL, 0, 0));
        now.shown = person::Text(EditOfCombo(combo()));
        now.selectionChanges = static_cast<int>(
            std::count(g_languageNotes.begin(), g_languageNotes.end(), CBN_SELCHANGE));
        return true;
      });
    }
  }
  steps.push_back([&] {
    if (dropped()) {
      PressKey(VK_RETURN);
      return false;
    }
    SaveWindowPicture(entry, "identification_language_by_letter.bmp");
    chosen = person::Text(EditOfCombo(combo()));
    return true;
  });
  steps.push_back(TabTo([&] { return GetDlgItem(entry, IDC_IDENT_NAME); }));
  steps.push_back([&] {
    TypeText(L"Found by typing");
    return true;
  });
  steps.push_back(TabTo([&] { return GetDlgItem(entry, IDC_IDENT_DESCRIPTION); }));
  steps.push_back([&] {
    TypeText(L"d");
    return true;
  });
  steps.push_back(TabTo([&] { return GetDlgItem(entry, IDOK); }));
  steps.push_back(Press(VK_RETURN));
  steps.push_back(WaitForKeyboardBack(L"Identification Information", &window));
  steps.push_back(Press(VK_ESCAPE));
  g_languageSpy =
      SetWindowsHookExW(WH_CALLWNDPROC, SpyOnLanguageNotes, nullptr, GetCurrentThreadId());
  Script script(steps);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  UnhookWindowsHookEx(g_languageSpy);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case& one = cases[c];
    ASSERT_GE(wanted[c].size(), 2u) << one.what << ": too few languages to step through";
    ASSERT_LE(wanted[c].size(), 7u) << one.what << ": too many languages to come round";
    ASSERT_EQ(pressed[c].size(), wanted[c].size() + 1) << one.what;
    for (size_t i = 0; i < pressed[c].size(); ++i) {
      const int row = wanted[c][i % wanted[c].size()];
      const Pressed& now = pressed[c][i];
      EXPECT_EQ(now.wasOpen, one.open != 0) << one.what << ", press " << i;
      EXPECT_EQ(now.selection, row) << one.what << ", press " << i;
      EXPECT_EQ(now.shown, rows[static_cast<size_t>(row)]) << one.what << ", press " << i;
      EXPECT_EQ(now.selectionChanges, 1) << one.what << ", press " << i;
    }
  }
  // The entry takes the language found last.
  const auto& entries = sheet.pages().identification.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]->language.str(), chosen);
  EXPECT_EQ(chosen, rows[static_cast<size_t>(wanted[2].front())]);
}

// Where a control lies in its page's client area.
RECT RectInPage(HWND page, int id) {
  RECT rect = {};
  GetWindowRect(GetDlgItem(page, id), &rect);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST_F(SealdeskInput, TheExtendedStepsSelectButtonKeepsThePagesMargin) {
  HostedWizard hosted;
  CPolicyTemplateCreateSheet& sheet = hosted.sheet();
  HWND window = nullptr;
  RECT list = {}, group = {}, select = {};
  LONG selectRight = 0, cancelRight = 0;  // in the sheet
  Script script({
      SheetInFront(sheet, &window),
      [&] {
        OnScreen(window);
        HWND page = CurrentPage(window);
        list = RectInPage(page, IDC_IDENT_LIST);
        group = RectInPage(page, IDC_IDENT_GROUP);
        sheet.SetActivePage(3);
        return true;
      },
      [&] {
        HWND page = CurrentPage(window);
        if (!page || !GetDlgItem(page, IDC_WATERMARK_SELECT) || !IsWindowVisible(page))
          return false;
        select = RectInPage(page, IDC_WATERMARK_SELECT);
        RECT rect;
        GetWindowRect(GetDlgItem(page, IDC_WATERMARK_SELECT), &rect);
        selectRight = rect.right;
        GetWindowRect(GetDlgItem(window, IDCANCEL), &rect);
        cancelRight = rect.right;
        SaveWindowPicture(window, "wizard_step4.bmp");
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  // The right edge that the first step's controls keep inside their frame, and the frame.
  EXPECT_LE(select.right, list.right);
  EXPECT_LT(select.right, group.right);
  EXPECT_LE(selectRight, cancelRight) << "past the wizard's own buttons";
}

// ---------------------------------------------------------------- buttons that disable themselves

// A button pressed from the keyboard that leaves itself nothing to act on: the keyboard goes to
// the list it acted on, and Tab and Escape work again at once.
struct SelfDisablingButton {
  const char* what;
  bool wizard;  // else the edit sheet of a held template
  int page;     // the edit sheet's page to start on
  int button;
  int list;       // where the keyboard is to go
  UINT rowCount;  // the list's message for its number of rows
  // The keys that give the button something to act on, given the sheet's window.
  std::function<std::vector<Script::Step>(HWND* window)> prepare;
  bool tabToButton;  // else the key is the button's mnemonic
  WORD key;
  const char* picture;  // the pictures' names: after the press, and after Tab
  WORD held = 0;        // a key held down with it
};

// Finds a control of the sheet's current page when the step runs.
std::function<HWND()> OnCurrentPage(HWND* window, int id) {
  return [window, id] { return GetDlgItem(CurrentPage(*window), id); };
}

Script::Step Type(const std::wstring& text) {
  return [text] {
    TypeText(text.c_str());
    return true;
  };
}

// Adds an entry through the identification dialog, by keyboard alone.
std::vector<Script::Step> AddEntryByKeyboard(HWND* window, const std::wstring& name) {
  auto entry = std::make_shared<HWND>();
  auto inEntry = [entry](int id) { return [entry, id] { return GetDlgItem(*entry, id); }; };
  return {TabTo(OnCurrentPage(window, IDC_IDENT_ADD)),
          Press(VK_SPACE),
          WaitForDialog(L"Identification Information", entry.get()),
          TabTo(inEntry(IDC_IDENT_NAME)),
          Type(name),
          TabTo(inEntry(IDC_IDENT_DESCRIPTION)),
          Type(L"Removed again"),
          TabTo(inEntry(IDOK)),
          Press(VK_RETURN),
          WaitForKeyboardBack(L"Identification Information", window)};
}

// Selects the row under the list's caret with the key and waits for the button to be enabled.
std::vector<Script::Step> SelectCaretRow(HWND* window, int list, WORD key, int button) {
  auto enabled = OnCurrentPage(window, button);
  return {TabTo(OnCurrentPage(window, list)), Press(key),
          [enabled] { return IsWindowEnabled(enabled()) != FALSE; }};
}

// What the keys left: where the keyboard went, and where Tab took it from there.
struct AfterPress {
  HWND focus = nullptr;
  HWND list = nullptr;
  int rows = -1;      // left in the list
  bool stale = true;  // the list on the screen differs from the list painted anew
  bool buttonDefault = true;
  HWND afterTab = nullptr;
  int ticksOpen = 0;
};

AfterPress PressUntilDisabled(CPropertySheet& sheet, const SelfDisablingButton& c) {
  AfterPress seen;
  HWND window = nullptr;
  std::vector<Script::Step> steps = {SheetInFront(sheet, &window), [&] {
                                       OnScreen(window);
                                       return true;
                                     }};
  const std::vector<Script::Step> prepare = c.prepare(&window);
  steps.insert(steps.end(), prepare.begin(), prepare.end());
  if (c.tabToButton) steps.push_back(TabTo(OnCurrentPage(&window, c.button)));
  steps.push_back(Press(c.key, c.held ? std::vector<WORD>{c.held} : std::vector<WORD>{}));
  steps.push_back([&] {
    HWND button = GetDlgItem(CurrentPage(window), c.button);
    if (IsWindowEnabled(button)) return false;
    seen.focus = GetFocus();
    seen.list = GetDlgItem(CurrentPage(window), c.list);
    seen.rows = static_cast<int>(SendMessageW(seen.list, c.rowCount, 0, 0));
    seen.buttonDefault = (SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
    return true;
  });
  steps.push_back([&] {  // a tick later, once the list has painted what is left
    SaveWindowPicture(window, (c.picture + std::string(".bmp")).c_str());
    const std::vector<COLORREF> shown = Pixels(seen.list);
    RedrawWindow(seen.list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    seen.stale = Pixels(seen.list) != shown;
    PressKey(VK_TAB);
    return true;
  });
  steps.push_back([&] {
    seen.afterTab = FocusedIn(window);
    SaveWindowPicture(window, (c.picture + std::string("_tab.bmp")).c_str());
    PressKey(VK_ESCAPE);
    return true;
  });
  // Escape closes the sheet well before the script gives up on it.
  steps.push_back([&] {
    if (IsWindow(window)) ++seen.ticksOpen;
    return false;
  });
  Script script(steps);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL) << c.what;
  EXPECT_EQ(script.reached(), steps.size() - 1) << c.what;
  return seen;
}

TEST_F(SealdeskInput, AButtonThatDisablesItselfHandsTheKeyboardToItsList) {
  const std::wstring name = L"Removed " + std::to_wstring(GetCurrentProcessId());
  const SelfDisablingButton cases[] = {
      {"wizard: Enter on the identification Remove", true, 0, IDC_IDENT_REMOVE, IDC_IDENT_LIST,
       LVM_GETITEMCOUNT, [&](HWND* window) { return AddEntryByKeyboard(window, name); }, true,
       VK_RETURN, "disabled_wizard_identification_remove"},
      {"edit sheet: Space on the identification Remove", false, 0, IDC_IDENT_REMOVE, IDC_IDENT_LIST,
       LVM_GETITEMCOUNT,
       [](HWND* window) {
         return SelectCaretRow(window, IDC_IDENT_LIST, VK_SPACE, IDC_IDENT_REMOVE);
       },
       true, VK_SPACE, "disabled_sheet_identification_remove"},
      {"edit sheet: Alt+R on the users Remove", false, 1, IDC_USERS_REMOVE, IDC_USERS_LIST,
       LB_GETCOUNT,
       [](HWND* window) {
         return SelectCaretRow(window, IDC_USERS_LIST, VK_HOME, IDC_USERS_REMOVE);
       },
       false, 'R', "disabled_sheet_users_remove", VK_MENU},
  };
  for (const SelfDisablingButton& c : cases) {
    AfterPress seen;
    if (c.wizard) {
      HostedWizard hosted;
      CPolicyTemplateCreateSheet& sheet = hosted.sheet();
      seen = PressUntilDisabled(sheet, c);
    } else {
      HeldTemplate held(L"Disabled by its own press");
      ASSERT_NE(held.get(), nullptr);
      CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
      sheet.AddEditPages(held.get());
      sheet.SetActivePage(c.page);
      seen = PressUntilDisabled(sheet, c);
    }
    EXPECT_NE(seen.list, nullptr) << c.what;
    EXPECT_EQ(seen.rows, 0) << c.what;
    EXPECT_FALSE(seen.stale) << c.what << ": the list still shows what was removed";
    EXPECT_EQ(seen.focus, seen.list) << c.what;
    EXPECT_FALSE(seen.buttonDefault) << c.what << ": the disabled button is still the default";
    EXPECT_NE(seen.afterTab, nullptr) << c.what << ": Tab found no control";
    EXPECT_NE(seen.afterTab, seen.focus) << c.what << ": Tab did not move";
    EXPECT_LT(seen.ticksOpen, 100) << c.what << ": Escape did not close the sheet";
  }
  EXPECT_TRUE(g_boxes.empty());
}

// ---------------------------------------------------------------- the wizard's steps

// The custom templates stored in the templates folder.
int StoredTemplateFiles() {
  int count = 0;
  WIN32_FIND_DATAW found;
  const CString pattern = GetTemplateFolder() + L"\\*.rmtemplate";
  HANDLE search = FindFirstFileW(pattern.GetString(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do ++count;
  while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

constexpr int kFinishButton = 0x3025;

bool FinishOffered(HWND sheet) {
  HWND finish = GetDlgItem(sheet, kFinishButton);
  return finish && IsWindowVisible(finish) && IsWindowEnabled(finish);
}

// What a key or click tried on a step left.
struct StepTry {
  int step;  // the step it was tried on, 0 to 3
  std::string what;
  int shown;  // the step shown afterwards
  bool finish;
  bool opened;  // a dialog of a hidden step's button opened
};

// The person's ways to another step that are not Back and Next: the keys that switch a sheet's
// pages, the mnemonics of Finish and of the last step's Select, and clicks on the step list.
std::vector<Script::Step> TryOtherWaysToAStep(CPropertySheet& sheet, HWND* window, int step,
                                              std::vector<StepTry>& tries) {
  struct Way {
    std::string what;
    std::function<void()> act;
  };
  std::vector<Way> ways = {
      {"Ctrl+Tab", [] { PressKey(VK_TAB, {VK_CONTROL}); }},
      {"Ctrl+Shift+Tab",
       [] {
         PressKey(VK_TAB, {VK_CONTROL, VK_SHIFT});
       }},
      {"Ctrl+PageDown", [] { PressKey(VK_NEXT, {VK_CONTROL}); }},
      {"Ctrl+PageUp", [] { PressKey(VK_PRIOR, {VK_CONTROL}); }},
  };
  if (step < 3) {  // on the last step these are its own
    ways.push_back({"Alt+F", [] { PressKey('F', {VK_MENU}); }});
    ways.push_back({"Alt+S", [] { PressKey('S', {VK_MENU}); }});
  }
  for (int label = 0; label < 4; ++label) {
    ways.push_back({"a click on step " + std::to_string(label + 1) + "'s label", [window, label] {
                      HWND stat = GetDlgItem(*window, IDC_WIZARD_STEP1 + label);
                      Click(stat, person::CentreOf(stat));
                    }});
  }
  std::vector<Script::Step> steps;
  for (const Way& way : ways) {
    auto waited = std::make_shared<int>(0);
    steps.push_back([way] {
      way.act();
      return true;
    });
    steps.push_back([&sheet, window, step, &tries, way, waited] {
      if (++*waited < 2) return false;  // time for whatever the input does
      bool opened = false;
      for (const wchar_t* caption :
           {L"Security Watermark Management", L"Add User or Group", L"Identification Information"})
        opened = opened || input_driver::FindWindowOfThread(caption);
      tries.push_back({step, way.what, sheet.GetActiveIndex(), FinishOffered(*window), opened});
      return true;
    });
    steps.push_back([window] {  // a dialog that opened all the same is closed again
      if (GetActiveWindow() == *window) return true;
      PressKey(VK_ESCAPE);
      return false;
    });
  }
  return steps;
}

TEST_F(SealdeskInput, TheWizardsStepsChangeOnlyThroughBackAndNext) {
  input_driver::Watchdog watchdog("the wizard's page keys");
  const int filesBefore = StoredTemplateFiles();
  HostedWizard hosted;
  CPolicyTemplateCreateSheet& sheet = hosted.sheet();
  HWND window = nullptr, dialog = nullptr;
  std::vector<StepTry> tries;
  auto pageItem = [&](int id) { return [&, id] { return GetDlgItem(CurrentPage(window), id); }; };
  auto onPageWith = [&](int id) { return [&, id] { return pageItem(id)() != nullptr; }; };
  auto tryAll = [&](int step) { return TryOtherWaysToAStep(sheet, &window, step, tries); };
  const std::wstring name = L"Steps " + std::to_wstring(GetCurrentProcessId());
  std::vector<std::vector<Script::Step>> parts = {
      {SheetInFront(sheet, &window),
       [&] {
         OnScreen(window);
         return true;
       }},
      tryAll(0),  // no entry: Next is off
      AddEntryByKeyboard(&window, name),
      tryAll(0),
      {Press('N', {VK_MENU}), onPageWith(IDC_RIGHTS_LIST)},
      tryAll(1),  // no user: Next is off
      {TabTo(pageItem(IDC_USERS_ADD)), Press(VK_SPACE),
       WaitForDialog(L"Add User or Group", &dialog),
       TabTo([&] { return GetDlgItem(dialog, IDC_ADDUSER_ADDRESS); }), Type(L"reader@example.com"),
       TabTo([&] { return GetDlgItem(dialog, IDOK); }), Press(VK_RETURN),
       WaitForKeyboardBack(L"Add User or Group", &window), TabTo(pageItem(IDC_RIGHTS_LIST)),
       ArrowTo(pageItem(IDC_RIGHTS_LIST), 1), Press(VK_SPACE)},
      tryAll(1),
      {Press('N', {VK_MENU}), onPageWith(IDC_EXPIRE_NEVER)},
      tryAll(2),
      {Press(VK_RETURN), onPageWith(IDC_WATERMARK_CHECK)},  // Alt+N is "&Never expires" here
      tryAll(3),
      {EscapeUntilClosed(&window)},
  };
  std::vector<Script::Step> steps;
  for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  Script script(steps);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  hosted.CloseHost();
  ASSERT_FALSE(tries.empty());
  for (const StepTry& t : tries) {
    EXPECT_EQ(t.shown, t.step) << t.what << " on step " << t.step + 1;
    EXPECT_EQ(t.finish, t.step == 3) << t.what << " on step " << t.step + 1;
    EXPECT_FALSE(t.opened) << t.what << " on step " << t.step + 1;
  }
  EXPECT_EQ(StoredTemplateFiles(), filesBefore);

  // The main window's Create, then a page key and Enter, as a person tried it: nothing is stored.
  CPolicyForgeDlg& main = *main_;
  CPolicyTemplateManagerDlg& page = main.templatesPage();
  const int rowsBefore = page.list().GetItemCount();
  struct Sequence {
    const char* what;
    std::vector<Script::Step> keys;
  };
  const Sequence sequences[] = {
      {"Ctrl+PageUp, Enter",
       {Press(VK_PRIOR, {VK_CONTROL}),
        [&] {
          SaveWindowPicture(GetActiveWindow(), "wizard_after_ctrl_pageup.bmp");
          return true;
        },
        Press(VK_RETURN)}},
      {"Ctrl+Tab three times, Enter",
       {Press(VK_TAB, {VK_CONTROL}), Press(VK_TAB, {VK_CONTROL}), Press(VK_TAB, {VK_CONTROL}),
        Press(VK_RETURN)}},
  };
  for (const Sequence& sequence : sequences) {
    HWND wizard = nullptr;
    int shownAfterKeys = -1;
    std::vector<Script::Step> mainSteps = {
        [&] { return FocusedIn(main) != nullptr; },
        TabTo([&] { return page.GetDlgItemHandle(IDC_TEMPLATE_CREATE); }),
        Press(VK_RETURN),
        [&] {  // the wizard, at its first step
          wizard = GetActiveWindow();
          if (!wizard || wizard == main.m_hWnd || !FocusedIn(wizard) ||
              !GetDlgItem(CurrentPage(wizard), IDC_IDENT_ADD))
            return false;
          OnScreen(wizard);
          return true;
        },
    };
    mainSteps.insert(mainSteps.end(), sequence.keys.begin(), sequence.keys.end() - 1);
    mainSteps.push_back([&] {
      HWND current = CurrentPage(wizard);
      shownAfterKeys = GetDlgItem(current, IDC_IDENT_ADD) ? 0 : -1;
      PressKey(VK_RETURN);
      return true;
    });
    mainSteps.push_back([&] {  // Enter may have cancelled the wizard already
      if (!IsWindow(wizard)) return true;
      PressKey(VK_ESCAPE);
      return false;
    });
    mainSteps.push_back([&] { return GetActiveWindow() == main.m_hWnd; });
    Script mainScript(mainSteps);
    RunMainWindow(main, mainScript);
    EXPECT_TRUE(mainScript.finished())
        << sequence.what << ": stopped at step " << mainScript.reached();
    EXPECT_EQ(shownAfterKeys, 0) << sequence.what << ": the wizard left its first step";
    EXPECT_EQ(page.list().GetItemCount(), rowsBefore) << sequence.what;
    EXPECT_EQ(StoredTemplateFiles(), filesBefore) << sequence.what;
  }
}

// Notes the message, and the page in front as it comes.
void NoteBox(UINT stringId) {
  g_boxes.push_back(stringId);
  HWND page = CurrentPage(g_refusingSheet);
  g_pagesAtBoxes.push_back(page && IsWindowVisible(page) ? page : nullptr);
}

int RecordRefusal(HWND, const wchar_t*, const wchar_t*, UINT, UINT stringId) {
  NoteBox(stringId);
  return IDOK;
}

TEST_F(SealdeskInput, FinishStoresNothingThatTheEditSheetsOkWouldRefuse) {
  input_driver::Watchdog watchdog("Finish on a step reached without Next");
  const std::wstring name = L"Finish checks " + std::to_wstring(GetCurrentProcessId());
  struct Case {
    const char* what;
    bool withEntry;  // one identification entry typed on the first step
    UINT message;
    int step;  // the step brought forward
  };
  const Case cases[] = {
      {"no identification entry", false, IDS_NEED_IDENTIFICATION, 0},
      {"an entry but no user", true, IDS_NEED_USER, 1},
  };
  const int filesBefore = StoredTemplateFiles();
  for (const Case& c : cases) {
    HostedWizard hosted;
    CPolicyTemplateCreateSheet& sheet = hosted.sheet();
    g_boxes.clear();
    g_pagesAtBoxes.clear();
    SetMessageBoxFunction(RecordRefusal);
    HWND window = nullptr, pageAfter = nullptr;
    bool openAfter = false;
    int shownAfter = -1;
    std::vector<Script::Step> steps = {SheetInFront(sheet, &window), [&] {
                                         OnScreen(window);
                                         g_refusingSheet = window;
                                         return true;
                                       }};
    if (c.withEntry) {
      const std::vector<Script::Step> entry = AddEntryByKeyboard(&window, name);
      steps.insert(steps.end(), entry.begin(), entry.end());
    }
    const std::vector<Script::Step> rest = {
        [&] {  // set-up: the last step without Next, which no key or click reaches any more
          sheet.SetActivePage(3);
          return true;
        },
        [&] { return sheet.GetActiveIndex() == 3 && FinishOffered(window); },
        [&] {
          HWND finish = GetDlgItem(window, kFinishButton);
          Click(finish, person::CentreOf(finish));
          return true;
        },
        [&] {
          if (g_boxes.empty()) return false;
          openAfter = IsWindow(window) && IsWindowVisible(window);
          shownAfter = sheet.GetActiveIndex();
          pageAfter = CurrentPage(window);
          if (c.step == 0) SaveWindowPicture(window, "wizard_finish_refused.bmp");
          return true;
        },
        EscapeUntilClosed(&window),
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    Script script(steps);
    EXPECT_EQ(sheet.DoModal(), IDCANCEL) << c.what;
    EXPECT_TRUE(script.finished()) << c.what << ": stopped at step " << script.reached();
    ASSERT_EQ(g_boxes.size(), 1u) << c.what;
    EXPECT_EQ(g_boxes[0], c.message) << c.what;
    EXPECT_EQ(g_pagesAtBoxes[0], pageAfter) << c.what << ": the message came over another step";
    EXPECT_TRUE(openAfter) << c.what;
    EXPECT_EQ(shownAfter, c.step) << c.what;
    EXPECT_FALSE(sheet.stored()) << c.what;
    // What was typed is still there.
    EXPECT_EQ(sheet.pages().identification.entries().size(), c.withEntry ? 1u : 0u) << c.what;
  }
  EXPECT_EQ(StoredTemplateFiles(), filesBefore);
}

// ---------------------------------------------------------------- closing the main window

TEST_F(SealdeskInput, EscapeAndEnterCloseNothingInTheMainWindow) {
  input_driver::Watchdog watchdog("Escape and Enter in the main window");
  struct Place {
    const char* what;
    int tab;    // the tab shown
    bool tabs;  // the keyboard on the tabs, else on the page's list or tree
  };
  const Place places[] = {
      {"the tabs, templates shown", 0, true},
      {"the template list", 0, false},
      {"the tabs, watermarks shown", 1, true},
      {"the profile tree", 1, false},
  };
  // The close box sends the system menu's Close; under a display without a window manager the
  // caption is not drawn, so the menu stands in for it.
  struct Ending {
    const char* what;
    bool systemMenu;  // else Alt+F4
  };
  const Ending endings[] = {{"Alt+F4", false}, {"the system menu's Close", true}};
  for (const Ending& ending : endings) {
    CPolicyForgeDlg dialog;
    HWND window = nullptr;
    std::vector<std::string> survived;  // the places where both keys left the window open
    std::vector<Script::Step> steps = {[&] {
      window = dialog.m_hWnd;
      if (!window || GetActiveWindow() != window || !FocusedIn(window)) return false;
      OnScreen(window);
      return true;
    }};
    for (const Place& place : places) {
      auto target = [&dialog, place] {
        if (place.tabs) return dialog.tab().m_hWnd;
        return place.tab == 0 ? dialog.templatesPage().GetDlgItemHandle(IDC_TEMPLATE_LIST)
                              : dialog.watermarkPage().GetDlgItemHandle(IDC_PROFILE_TREE);
      };
      auto waited = std::make_shared<int>(0);
      steps.push_back(TabTo([&dialog] { return dialog.tab().m_hWnd; }));
      steps.push_back([&dialog, place] {  // the tab, chosen with the arrows
        if (dialog.tab().GetCurSel() == place.tab) return true;
        PressKey(place.tab == 1 ? VK_RIGHT : VK_LEFT);
        return false;
      });
      steps.push_back(TabTo(target));
      steps.push_back([&, place] {
        if (place.tab == 1 && place.tabs)
          SaveWindowPicture(window, "main_before_escape_on_tabs.bmp");
        return true;
      });
      steps.push_back(Press(VK_ESCAPE));
      steps.push_back(Press(VK_RETURN));
      steps.push_back(Press(VK_ESCAPE));
      steps.push_back([&, place, waited] {
        if (++*waited < 5) return false;
        if (IsWindow(window) && IsWindowVisible(window)) survived.push_back(place.what);
        if (place.tab == 1 && place.tabs)
          SaveWindowPicture(window, "main_after_escape_on_tabs.bmp");
        return true;
      });
    }
    if (ending.systemMenu) {
      steps.push_back(Press(VK_SPACE, {VK_MENU}));
      steps.push_back([] {  // the menu is up
        return FindWindowW(L"#32768", nullptr) && IsWindowVisible(FindWindowW(L"#32768", nullptr));
      });
      steps.push_back(Press('C'));
    } else {
      steps.push_back(Press(VK_F4, {VK_MENU}));
    }
    Script script(steps);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << ending.what;
    EXPECT_TRUE(script.finished()) << ending.what << ": stopped at step " << script.reached();
    EXPECT_EQ(survived.size(), std::size(places)) << ending.what;
  }
}

// ---------------------------------------------------------------- the profile tree by keyboard

std::string FileBytes(const std::wstring& path) {
  std::string bytes;
  if (FILE* in = _wfopen(path.c_str(), L"rb")) {
    char block[4096];
    for (size_t got; (got = fread(block, 1, sizeof(block), in)) > 0;) bytes.append(block, got);
    fclose(in);
  }
  return bytes;
}

bool ProfileFileExists(const std::wstring& name) {
  return GetFileAttributesW((ProfileFolder() + name + L".xml").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Notes the message (and the page in front, when a sheet refuses), then shows it through the
// program's own message box, which takes the keyboard as it does for a person and gives it back
// when it closes. Without an owner the box is owned by the refusing sheet, as in the program.
int RecordAndShowBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags,
                     UINT stringId) {
  NoteBox(stringId);
  const MessageBoxFunction self = SetMessageBoxFunction(nullptr);
  const int answer =
      ShowMessageBox(owner ? owner : g_refusingSheet, text, caption, flags, stringId);
  SetMessageBoxFunction(self);
  return answer;
}

// A message box of this thread in front, other than the window.
HWND MessageBoxInFront(HWND window) {
  HWND active = GetActiveWindow();
  wchar_t name[16] = {};
  if (active) GetClassNameW(active, name, 16);
  return active && active != window && std::wstring(name) == L"#32770" ? active : nullptr;
}

// Closes the message boxes in front with Enter, one a tick, until the window has been in front
// for a while with no label of the tree being edited; pictures the first box over the window.
Script::Step CloseBoxesUntilQuiet(HWND* window, std::function<HWND()> tree, const char* picture) {
  auto quiet = std::make_shared<int>(0);
  auto pictured = std::make_shared<bool>(false);
  return [=] {
    if (HWND box = MessageBoxInFront(*window)) {
      *quiet = 0;
      if (picture && !*pictured) {
        SaveScreenPicture({*window, box}, picture);
        *pictured = true;
      }
      PressKey(VK_RETURN);
      return false;
    }
    if (GetActiveWindow() != *window || TreeView_GetEditControl(tree())) *quiet = 0;
    else ++*quiet;
    return *quiet >= 5;
  };
}

TEST_F(SealdeskInput, ARenameOntoAnotherProfilesNameIsRefusedWithOneMessage) {
  input_driver::Watchdog watchdog("a new profile renamed onto another profile's name");
  const std::wstring run = L" " + std::to_wstring(GetCurrentProcessId());
  const std::wstring first = L"Rename refused" + run, other = L"Rename target" + run;
  ProfileFilesRemoved removed({first, other});
  StoreProfile(first, L"Its node");
  StoreProfile(other, L"Other node");
  const std::string otherBytes = FileBytes(ProfileFolder() + other + L".xml");

  std::wstring lower = other;
  CharLowerW(&lower[0]);
  auto otherName = [&](const std::wstring&) { return other; };
  // The system's box takes the keyboard from the label's edit while the rename is handled; the
  // recording one leaves it there until the tree takes the edit down.
  struct Case {
    const char* what;
    bool inTab;  // the main window's tab, else the popup
    MessageBoxFunction box;
    std::function<std::wstring(const std::wstring& made)> typed;
    bool refused;
    const char* picture;
  };
  const Case cases[] = {
      {"another profile's name", false, RecordAndShowBox, otherName, true,
       "profile_rename_refused.bmp"},
      {"another profile's name in other letter case", false, RecordBox,
       [&](const std::wstring&) { return lower; }, true, nullptr},
      {"its own name in other letter case", false, RecordAndShowBox,
       [](const std::wstring& made) {
         std::wstring upper = made;
         CharUpperW(&upper[0]);
         return upper;
       },
       false, nullptr},
      {"another profile's name, in the main window's tab", true, RecordAndShowBox, otherName, true,
       nullptr},
  };
  CPolicyForgeDlg& main = *main_;
  for (const Case& c : cases) {
    g_boxes.clear();
    SetMessageBoxFunction(c.box);
    HWND window = c.inTab ? main.m_hWnd : nullptr;
    std::wstring made, typed;
    std::function<HWND()> tree = [&] {
      return c.inTab ? main.watermarkPage().GetDlgItemHandle(IDC_PROFILE_TREE)
                     : GetDlgItem(window, IDC_PROFILE_TREE);
    };
    std::vector<Script::Step> steps;
    if (c.inTab) {
      HWND tabs = main.tab().m_hWnd;
      steps = {[&] { return FocusedIn(main) != nullptr; },
               [tabs] {
                 ClickTab(tabs, 1);
                 return true;
               },
               [&] { return main.watermarkPage().IsWindowVisible() && FocusedIn(main); }};
    } else {
      steps = {WaitForDialog(L"Security Watermark Management", &window), [&] {
                 OnScreen(window);
                 return true;
               }};
    }
    const std::vector<Script::Step> rename = {
        Press('N', {VK_MENU}),
        [&] { return TreeView_GetEditControl(tree()) != nullptr; },
        [&] {
          made = person::TreeItemText(tree(), TreeView_GetSelection(tree()));
          typed = c.typed(made);
          TypeText(typed.c_str());
          PressKey(VK_RETURN);
          return true;
        },
        CloseBoxesUntilQuiet(&window, tree, c.picture),
        [&] {
          EXPECT_EQ(person::TreeItemText(tree(), TreeView_GetSelection(tree())),
                    c.refused ? made : typed)
              << c.what;
          if (!c.inTab) PressKey(VK_ESCAPE);
          return true;
        },
    };
    steps.insert(steps.end(), rename.begin(), rename.end());
    Script script(steps);
    if (c.inTab) {
      RunMainWindow(main, script);
    } else {
      CWatermarkManagePopupDlg popup;
      EXPECT_EQ(popup.DoModal(), IDCANCEL) << c.what;
    }
    EXPECT_TRUE(script.finished()) << c.what << ": stopped at step " << script.reached();
    EXPECT_EQ(made.rfind(L"New Profile", 0), 0u) << c.what;
    if (c.refused) {
      EXPECT_EQ(g_boxes, std::vector<UINT>{IDS_PROFILE_NAME_TAKEN}) << c.what;
    } else {
      EXPECT_TRUE(g_boxes.empty()) << c.what;
    }
    // The made profile keeps its one file; a change of letter case alone keeps the file's name.
    const std::vector<std::wstring> onDisk = ProfilesOnDisk();
    EXPECT_EQ(std::count_if(onDisk.begin(), onDisk.end(),
                            [&](const std::wstring& name) {
                              return _wcsicmp(name.c_str(), made.c_str()) == 0;
                            }),
              1)
        << c.what;
    EXPECT_EQ(FileBytes(ProfileFolder() + other + L".xml"), otherBytes) << c.what;
    EXPECT_TRUE(ProfileFileExists(first)) << c.what;
    DeleteFileW((ProfileFolder() + made + L".xml").c_str());
  }
}

TEST_F(SealdeskInput, F2RenamesTheSelectedProfileOrNode) {
  input_driver::Watchdog watchdog("profiles and nodes renamed with F2");
  const std::wstring run = L" " + std::to_wstring(GetCurrentProcessId());
  const std::wstring before = L"Before F2" + run, after = L"After F2" + run;
  ProfileFilesRemoved removed({before, after});
  StoreProfile(before, L"Node before F2");
  HWND window = nullptr;
  auto tree = [&] { return GetDlgItem(window, IDC_PROFILE_TREE); };
  auto click = [&](const std::wstring& name) {
    return [=] {
      ClickTreeItem(tree(), TreeItemNamed(tree(), TreeView_GetRoot(tree()), name));
      return true;
    };
  };
  auto selected = [&](const std::wstring& name) {
    return [=] {
      return GetFocus() == tree() &&
             person::TreeItemText(tree(), TreeView_GetSelection(tree())) == name;
    };
  };
  auto rename = [&](const std::wstring& name) {
    return std::vector<Script::Step>{
        Press(VK_F2), [&] { return TreeView_GetEditControl(tree()) != nullptr; }, Type(name),
        Press(VK_RETURN), [&] { return TreeView_GetEditControl(tree()) == nullptr; }};
  };
  std::vector<std::wstring> nodesAfter, profilesAfter;
  std::wstring nodeLabel, profileLabel;
  std::vector<Script::Step> steps = {WaitForDialog(L"Security Watermark Management", &window),
                                     click(L"Node before F2"), selected(L"Node before F2")};
  for (const Script::Step& step : rename(L"Node after F2")) steps.push_back(step);
  steps.push_back([&] {
    nodeLabel = person::TreeItemText(tree(), TreeView_GetSelection(tree()));
    ChangeStoredProfile(before, [&](QRMSWatermarkHandle profile) {
      int32_t count = 0;
      QRMSWatermark_GetNodeCount(profile, &count);
      for (int32_t i = 0; i < count; ++i) {
        QRMSWatermarkNodeHandle node = nullptr;
        if (QRMSWatermark_GetNodeI(profile, i, &node) != QRMS_S_OK) continue;
        wchar_t* name = nullptr;
        if (QRMSWatermarkNode_GetName(node, &name) == QRMS_S_OK && name) {
          nodesAfter.push_back(name);
          QRMS_ReleaseBuffer(name);
        }
        QRMSWatermarkNode_Release(node);
      }
    });
    return true;
  });
  steps.push_back(click(before));
  steps.push_back(selected(before));
  for (const Script::Step& step : rename(after)) steps.push_back(step);
  steps.push_back([&] {
    profileLabel = person::TreeItemText(tree(), TreeView_GetSelection(tree()));
    profilesAfter = ProfilesOnDisk();
    PressKey(VK_ESCAPE);
    return true;
  });
  Script script(steps);
  CWatermarkManagePopupDlg popup;
  EXPECT_EQ(popup.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(nodeLabel, L"Node after F2");
  EXPECT_EQ(nodesAfter, std::vector<std::wstring>{L"Node after F2"});
  EXPECT_EQ(profileLabel, after);
  EXPECT_EQ(std::count(profilesAfter.begin(), profilesAfter.end(), after), 1);
  EXPECT_EQ(std::count(profilesAfter.begin(), profilesAfter.end(), before), 0);
  EXPECT_TRUE(g_boxes.empty());
}

// The answers of the scripted message box and save dialog.
int g_boxAnswer = IDOK;
std::wstring g_exportPath;  // empty: the save dialog is cancelled

TEST_F(SealdeskInput, TheTreeTakesTheKeyboardAndOkTheDefaultFrameAfterACommand) {
  input_driver::Watchdog watchdog("the profile manager's commands pressed from the keyboard");
  SetMessageBoxFunction([](HWND, const wchar_t*, const wchar_t*, UINT, UINT id) {
    g_boxes.push_back(id);
    return g_boxAnswer;
  });
  const FileDialogFunction previousSave = SetFileDialogFunction([](OPENFILENAMEW* request, BOOL) {
    if (g_exportPath.empty()) return FALSE;
    lstrcpynW(request->lpstrFile, g_exportPath.c_str(), static_cast<int>(request->nMaxFile));
    return TRUE;
  });
  const std::wstring run = L" " + std::to_wstring(GetCurrentProcessId());
  const std::wstring profile = L"Default frame" + run, named = L"Named by keyboard" + run;
  ProfileFilesRemoved removed({profile, named});
  StoreProfile(profile, L"Kept node");
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring exported = std::wstring(temp) + L"sealdesk_keyboard_export" + run;
  DeleteFileW((exported + L".txt").c_str());

  // Fills in the node dialog by keyboard and presses its OK.
  auto fillNode = [](HWND* dialog) {
    auto item = [dialog](int id) { return [dialog, id] { return GetDlgItem(*dialog, id); }; };
    return std::vector<Script::Step>{TabTo(item(IDC_NODE_NAME)), Type(L"Added node"),
                                     TabTo(item(IDC_NODE_TEXT)), Type(L"ADDED"),
                                     TabTo(item(IDOK)),          Press(VK_SPACE)};
  };
  // Names the new profile in its label edit.
  auto nameProfile = [&](HWND* window) {
    auto editing = [window] {
      return TreeView_GetEditControl(GetDlgItem(*window, IDC_PROFILE_TREE)) != nullptr;
    };
    return std::vector<Script::Step>{editing, Type(named), Press(VK_RETURN),
                                     [editing] { return !editing(); }};
  };
  const auto escape = [](HWND*) { return std::vector<Script::Step>{Press(VK_ESCAPE)}; };
  const wchar_t* addCaption = L"Create Security Watermark";
  const wchar_t* editCaption = L"Edit Security Watermark";
  struct Case {
    const char* what;
    const wchar_t* item;  // clicked first; none: the profile, selected when the popup opens
    int button;
    const wchar_t* dialog;  // the dialog the button opens, if any
    // The keys after the press, given the dialog (or the manager, without a dialog).
    std::function<std::vector<Script::Step>(HWND* window)> then;
    UINT box;  // the string id of the one message it shows, if any
    int answer;
    std::wstring exportTo;  // empty: the save dialog is cancelled
    bool keyboardBack;      // to the button pressed, else to the tree
  };
  const Case cases[] = {
      {"Add, cancelled", nullptr, IDC_PROFILE_ADD, addCaption, escape, 0, IDOK, L"", false},
      {"Add, OK", nullptr, IDC_PROFILE_ADD, addCaption, fillNode, 0, IDOK, L"", false},
      {"Edit, cancelled", L"Kept node", IDC_PROFILE_EDIT, editCaption, escape, 0, IDOK, L"", true},
      {"Delete, answered No", nullptr, IDC_PROFILE_DELETE, nullptr, nullptr, IDS_DELETE_PROFILE,
       IDNO, L"", false},
      {"Delete, answered Yes", L"Added node", IDC_PROFILE_DELETE, nullptr, nullptr, IDS_DELETE_NODE,
       IDYES, L"", false},
      {"Export, cancelled", nullptr, IDC_PROFILE_EXPORT, nullptr, nullptr, 0, IDOK, L"", false},
      {"Export, saved", nullptr, IDC_PROFILE_EXPORT, nullptr, nullptr, IDS_EXPORT_DONE, IDOK,
       exported, false},
      {"New Profile, named", nullptr, IDC_PROFILE_NEW, nullptr, nameProfile, 0, IDOK, L"", false},
  };
  for (const Case& c : cases) {
    g_boxes.clear();
    g_boxAnswer = c.answer;
    g_exportPath = c.exportTo;
    HWND window = nullptr, dialog = nullptr, pressed = nullptr, focus = nullptr, tree = nullptr;
    bool pressedDefault = true, okDefault = false;
    auto item = [&](int id) { return [&, id] { return GetDlgItem(window, id); }; };
    std::vector<Script::Step> steps = {WaitForDialog(L"Security Watermark Management", &window)};
    if (c.item) {
      steps.push_back([&] {
        HWND profiles = GetDlgItem(window, IDC_PROFILE_TREE);
        ClickTreeItem(profiles, TreeItemNamed(profiles, TreeView_GetRoot(profiles), c.item));
        return true;
      });
    }
    steps.push_back([&] { return IsWindowEnabled(GetDlgItem(window, c.button)) != FALSE; });
    steps.push_back(TabTo(item(c.button)));
    steps.push_back(Press(VK_SPACE));
    if (c.dialog) steps.push_back(WaitForDialog(c.dialog, &dialog));
    if (c.then) {
      for (const Script::Step& step : c.then(c.dialog ? &dialog : &window)) steps.push_back(step);
    }
    steps.push_back([&] {
      if ((c.dialog && input_driver::FindWindowOfThread(c.dialog)) || !FocusedIn(window) ||
          (c.box && g_boxes.empty()))
        return false;
      pressed = GetDlgItem(window, c.button);
      tree = GetDlgItem(window, IDC_PROFILE_TREE);
      focus = GetFocus();
      pressedDefault = (SendMessageW(pressed, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
      okDefault =
          (SendMessageW(GetDlgItem(window, IDOK), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
      PressKey(VK_ESCAPE);
      return true;
    });
    Script script(steps);
    CWatermarkManagePopupDlg popup;
    popup.current_profile_ = profile.c_str();
    EXPECT_EQ(popup.DoModal(), IDCANCEL) << c.what;
    EXPECT_TRUE(script.finished()) << c.what << ": stopped at step " << script.reached();
    EXPECT_EQ(g_boxes, c.box ? std::vector<UINT>{c.box} : std::vector<UINT>{}) << c.what;
    if (c.keyboardBack) {
      EXPECT_EQ(focus, pressed) << c.what;
      EXPECT_TRUE(pressedDefault) << c.what << ": the focused button is not the default";
      EXPECT_FALSE(okDefault) << c.what;
    } else {
      EXPECT_EQ(focus, tree) << c.what;
      EXPECT_FALSE(pressedDefault) << c.what << ": the button pressed keeps the default frame";
      EXPECT_TRUE(okDefault) << c.what << ": OK is not the default again";
    }
  }
  DeleteFileW((exported + L".txt").c_str());
  SetFileDialogFunction(previousSave);
}

// ---------------------------------------------------------------- refusals and the About box

// The message box that owner has open, or null.
HWND BoxOf(HWND owner) {
  std::pair<HWND, HWND> search(owner, nullptr);
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<std::pair<HWND, HWND>*>(context);
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != s->first) return TRUE;
        s->second = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// Closes the sheet's message box with Enter, as a person does once it is up.
Script::Step CloseBoxWithEnter(HWND* sheet) {
  return [=] {
    HWND box = BoxOf(*sheet);
    if (!box || GetActiveWindow() != box) return false;
    PressKey(VK_RETURN);
    return true;
  };
}

// Presses Tab (one press a tick) until the keyboard is on target or inside it.
Script::Step TabInto(std::function<HWND()> target) {
  return [=] {
    HWND control = target();
    if (!control || !GetFocus()) return false;
    if (FocusedIn(control)) return true;
    PressKey(VK_TAB);
    return false;
  };
}

// The leftmost field of an IP address control, where an address is typed first; null for a
// control without fields.
HWND FirstAddressField(HWND control) {
  HWND first = nullptr;
  LONG left = LONG_MAX;
  for (HWND field = GetWindow(control, GW_CHILD); field; field = GetWindow(field, GW_HWNDNEXT)) {
    RECT rect;
    GetWindowRect(field, &rect);
    if (rect.left < left) {
      first = field;
      left = rect.left;
    }
  }
  return first;
}

// The visible buttons of the sheet and its pages that draw the default frame.
std::vector<HWND> DefaultButtons(HWND sheet) {
  std::vector<HWND> found;
  std::function<void(HWND)> walk = [&](HWND parent) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (IsWindowVisible(child) && (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
        found.push_back(child);
      walk(child);
    }
  };
  walk(sheet);
  return found;
}

// Where the page and the keyboard were once a refusal's message had gone.
struct AfterRefusal {
  HWND refusing = nullptr;  // the page that refused
  HWND inFront = nullptr;
  HWND focus = nullptr;
  HWND field = nullptr;         // where the keyboard is to be
  HWND addressField = nullptr;  // the field's first address field, when it has fields
  DWORD from = 1, to = 0;       // the focused edit's selection
  int textLength = -1;
  std::vector<HWND> defaults;  // the buttons framed as the default one
};

// Waits for the message to be gone and a few ticks more, so that nothing queued behind it moves
// the keyboard unseen; then notes where things are.
Script::Step NoteRefusal(HWND* window, AfterRefusal* seen, std::function<HWND()> field) {
  auto ticks = std::make_shared<int>(0);
  return [=] {
    if (g_boxes.empty() || BoxOf(*window) || ++*ticks < 5) return false;
    seen->inFront = CurrentPage(*window);
    seen->focus = GetFocus();
    seen->field = field();
    seen->addressField = FirstAddressField(seen->field);
    SendMessageW(seen->focus, EM_GETSEL, reinterpret_cast<WPARAM>(&seen->from),
                 reinterpret_cast<LPARAM>(&seen->to));
    seen->textLength = GetWindowTextLengthW(seen->focus);
    seen->defaults = DefaultButtons(*window);
    return true;
  };
}

using PageKeys = std::function<std::vector<Script::Step>(HWND* window)>;

// Ticks the box with Space, then presses the further keys.
PageKeys TickBox(int box, std::vector<Script::Step> more = {}) {
  return [=](HWND* window) {
    std::vector<Script::Step> steps = {TabTo(OnCurrentPage(window, box)), Press(VK_SPACE)};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
}

struct Refusal {
  const char* what;
  int page;       // the refusing page; the sheet opens on it
  PageKeys keys;  // on that page, to make it refuse
  bool byMouse;   // the first tab clicked, else Ctrl+Shift+Tab; then Enter
  UINT message;
  int field;  // where the keyboard goes with the message; 0 when the page does not say
  const char* picture = nullptr;  // taken after the refusal
  bool expired = false;           // the template's content expired already
};

// Opens the edit sheet on the case's page, makes the page refusable, leaves it for another page
// and presses OK there; Escape ends the sheet afterwards.
AfterRefusal RefuseOk(const Refusal& c, QRMSCusTemplateHandle handle) {
  AfterRefusal seen;
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  sheet.AddEditPages(handle);
  sheet.SetActivePage(c.page);
  HWND window = nullptr;
  std::vector<Script::Step> steps = {SheetInFront(sheet, &window), [&] {
                                       OnScreen(window);
                                       g_refusingSheet = window;
                                       seen.refusing = sheet.GetPage(c.page)->m_hWnd;
                                       return CurrentPage(window) == seen.refusing;
                                     }};
  const std::vector<Script::Step> keys = c.keys(&window);
  steps.insert(steps.end(), keys.begin(), keys.end());
  steps.push_back([&] {
    if (!c.byMouse) {
      PressKey(VK_TAB, {VK_CONTROL, VK_SHIFT});
      return true;
    }
    ClickTab(reinterpret_cast<HWND>(SendMessageW(window, PSM_GETTABCONTROL, 0, 0)), 0);
    return true;
  });
  steps.push_back([&] {
    if (CurrentPage(window) == seen.refusing || !FocusedIn(window)) return false;
    PressKey(VK_RETURN);
    return true;
  });
  steps.push_back(CloseBoxWithEnter(&window));
  steps.push_back(NoteRefusal(&window, &seen, OnCurrentPage(&window, c.field)));
  steps.push_back([&] {
    if (c.picture) SaveWindowPicture(window, c.picture);
    PressKey(VK_ESCAPE);
    return true;
  });
  Script script(steps);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL) << c.what << ": the sheet did not stay open";
  EXPECT_TRUE(script.finished()) << c.what << ": stopped at step " << script.reached();
  return seen;
}

// The keyboard is in the refused field, and nowhere else draws the default frame.
void ExpectKeyboardInField(const AfterRefusal& seen, int field, const char* what) {
  ASSERT_NE(seen.field, nullptr) << what;
  // An IP address control takes the keyboard into its first field.
  EXPECT_EQ(seen.focus, seen.addressField ? seen.addressField : seen.field) << what;
  // An edit shows its text selected whole, ready to be typed over.
  if (field == IDC_PAGES_LIST) {
    EXPECT_GT(seen.textLength, 0) << what;
    EXPECT_EQ(seen.from, 0u) << what;
    EXPECT_EQ(seen.to, static_cast<DWORD>(seen.textLength)) << what;
  }
  // Only the button that Enter would press is framed: the field itself when it is a button.
  EXPECT_EQ(seen.defaults.size(), 1u) << what;
  if (field == IDC_WATERMARK_SELECT) {
    EXPECT_EQ(seen.defaults, std::vector<HWND>{seen.field}) << what;
  }
}

TEST_F(SealdeskInput, ARefusalOfOkShowsItsPageFirstAndPutsTheKeyboardInTheRefusedField) {
  input_driver::Watchdog watchdog("OK refused by a page that was not in front");
  SetMessageBoxFunction(RecordAndShowBox);
  const Refusal cases[] = {
      {"watermark ticked, none chosen", 3, TickBox(IDC_WATERMARK_CHECK), false, IDS_NEED_WATERMARK,
       IDC_WATERMARK_SELECT},
      {"accesses ticked, no number", 3, TickBox(IDC_ACCESS_CHECK), false, IDS_NEED_ACCESS_COUNT,
       IDC_ACCESS_COUNT},
      {"prints ticked, no number", 3, TickBox(IDC_PRINT_CHECK), true, IDS_NEED_PRINT_COUNT,
       IDC_PRINT_COUNT},
      {"IP range ticked, both addresses empty", 3, TickBox(IDC_IP_CHECK), false,
       IDS_NEED_IP_ADDRESS, IDC_IP_FIRST, "extended_refusal_ip.bmp"},
      {"IP range with the last address empty", 3,
       [](HWND* window) {
         return TickBox(IDC_IP_CHECK,
                        {TabInto(OnCurrentPage(window, IDC_IP_FIRST)), Type(L"10.0.0.1")})(window);
       },
       true, IDS_NEED_IP_ADDRESS, IDC_IP_LAST},
      {"page list left open", 3,
       [](HWND* window) {
         return TickBox(IDC_PAGES_CHECK,
                        {TabTo(OnCurrentPage(window, IDC_PAGES_LIST)), Type(L"1-")})(window);
       },
       false, IDS_BAD_PAGE_RANGE, IDC_PAGES_LIST},
      {"content expired already", 2, [](HWND*) { return std::vector<Script::Step>{}; }, true,
       IDS_EXPIRATION_INVALID, 0, nullptr, true},
  };
  for (const Refusal& c : cases) {
    HeldTemplate held(L"Refused on OK");
    ASSERT_NE(held.get(), nullptr);
    if (c.expired) {
      ASSERT_EQ(QRMSCusTemplate_SetContentExpirationII(held.get(), 2021, 3, 14, 10, 30, 0),
                QRMS_S_OK);
    }
    g_boxes.clear();
    g_pagesAtBoxes.clear();
    const AfterRefusal seen = RefuseOk(c, held.get());
    EXPECT_NE(seen.refusing, nullptr) << c.what;
    EXPECT_EQ(g_boxes, std::vector<UINT>{c.message}) << c.what;
    EXPECT_EQ(g_pagesAtBoxes, std::vector<HWND>{seen.refusing})
        << c.what << ": the message came over another page";
    EXPECT_EQ(seen.inFront, seen.refusing) << c.what;
    if (c.field) ExpectKeyboardInField(seen, c.field, c.what);
  }
}

TEST_F(SealdeskInput, ARefusalOfFinishPutsTheKeyboardInTheRefusedField) {
  input_driver::Watchdog watchdog("the wizard's Finish refused for an empty IP range");
  SetMessageBoxFunction(RecordAndShowBox);
  g_pagesAtBoxes.clear();
  HostedWizard hosted;
  CPolicyTemplateCreateSheet& sheet = hosted.sheet();
  HWND window = nullptr, dialog = nullptr;
  AfterRefusal seen;
  auto onPageWith = [&](int id) {
    return [&, id] { return OnCurrentPage(&window, id)() != nullptr; };
  };
  std::vector<Script::Step> steps = {SheetInFront(sheet, &window), [&] {
                                       OnScreen(window);
                                       g_refusingSheet = window;
                                       return true;
                                     }};
  const std::wstring name = L"Refused Finish " + std::to_wstring(GetCurrentProcessId());
  for (const Script::Step& step : AddEntryByKeyboard(&window, name)) steps.push_back(step);
  for (const Script::Step& step : std::vector<Script::Step>{
           Press('N', {VK_MENU}),
           onPageWith(IDC_USERS_ADD),
           TabTo(OnCurrentPage(&window, IDC_USERS_ADD)),
           Press(VK_SPACE),
           WaitForDialog(L"Add User or Group", &dialog),
           TabTo([&] { return GetDlgItem(dialog, IDC_ADDUSER_ADDRESS); }),
           Type(L"reader@example.com"),
           TabTo([&] { return GetDlgItem(dialog, IDOK); }),
           Press(VK_RETURN),
           WaitForKeyboardBack(L"Add User or Group", &window),
           TabTo(OnCurrentPage(&window, IDC_RIGHTS_LIST)),
           ArrowTo(OnCurrentPage(&window, IDC_RIGHTS_LIST), 1),  // "View document"
           Press(VK_SPACE),
           Press('N', {VK_MENU}),
           onPageWith(IDC_EXPIRE_NEVER),
           Press(VK_RETURN),  // Next, the default button here
           onPageWith(IDC_IP_CHECK),
           [&] {
             seen.refusing = CurrentPage(window);
             return true;
           },
           TabTo(OnCurrentPage(&window, IDC_IP_CHECK)),
           Press(VK_SPACE),
           Press(VK_RETURN),  // Finish, the default button of the last step
           CloseBoxWithEnter(&window),
           NoteRefusal(&window, &seen, OnCurrentPage(&window, IDC_IP_FIRST)),
           Press(VK_ESCAPE),
       })
    steps.push_back(step);
  Script script(steps);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(g_boxes, std::vector<UINT>{IDS_NEED_IP_ADDRESS});
  EXPECT_EQ(g_pagesAtBoxes, std::vector<HWND>{seen.refusing});
  EXPECT_EQ(seen.inFront, seen.refusing);
  ExpectKeyboardInField(seen, IDC_IP_FIRST, "wizard");
}

// True while the system menu is open on its About item.
bool AboutItemHighlighted(HWND window) {
  return (GetMenuState(GetSystemMenu(window, FALSE), IDM_ABOUTBOX, MF_BYCOMMAND) & MF_HILITE) != 0;
}

TEST_F(SealdeskInput, TheAboutBoxShowsAllOfItsText) {
  input_driver::Watchdog watchdog("the About box opened from the system menu");
  CPolicyForgeDlg& main = *main_;
  const wchar_t* caption = L"About sealdesk";
  HWND about = nullptr;
  RECT text = {}, needed = {}, ok = {}, client = {};
  // The system menu opens on its first item. Under Wine it also holds Wine's own "&About Wine",
  // which takes the mnemonic A; so the About item, the menu's last, is reached with Up instead.
  Script script({
      [&] { return GetActiveWindow() == main.m_hWnd && FocusedIn(main); },
      Press(VK_SPACE, {VK_MENU}),
      [&] {
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE);
      },
      Press(VK_UP),
      [&] { return AboutItemHighlighted(main); },
      Press(VK_RETURN),
      WaitForDialog(caption, &about),
      [&] {
        OnScreen(about);
        return true;
      },
      [&] {  // a tick later, painted anew where it is now
        RedrawWindow(about, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        HWND shown = GetDlgItem(about, IDC_ABOUT_TEXT);
        wchar_t words[256] = {};
        GetWindowTextW(shown, words, 256);
        GetClientRect(shown, &text);
        // What the static's own font needs to show all of it within the static's width.
        needed = {0, 0, text.right, 0};
        HDC dc = GetDC(shown);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(shown, WM_GETFONT, 0, 0)));
        DrawTextW(dc, words, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
        SelectObject(dc, old);
        ReleaseDC(shown, dc);
        GetWindowRect(shown, &text);
        MapWindowPoints(nullptr, about, reinterpret_cast<POINT*>(&text), 2);
        GetWindowRect(GetDlgItem(about, IDOK), &ok);
        MapWindowPoints(nullptr, about, reinterpret_cast<POINT*>(&ok), 2);
        GetClientRect(about, &client);
        return true;
      },
      [&] {  // once that painting has reached the screen
        SaveWindowPicture(about, "about_box.bmp");
        PressKey(VK_RETURN);
        return true;
      },
      [&] { return !input_driver::FindWindowOfThread(caption) && FocusedIn(main); },
  });
  RunMainWindow(main, script);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  ASSERT_GT(needed.bottom, 0);
  EXPECT_LE(needed.right, text.right - text.left);
  EXPECT_LE(needed.bottom, text.bottom - text.top) << "the text needs more lines than it has";
  RECT overlap;
  EXPECT_FALSE(IntersectRect(&overlap, &text, &ok)) << "OK covers the text";
  EXPECT_TRUE(text.right <= client.right && text.bottom <= client.bottom) << "the text is cut off";
  EXPECT_TRUE(ok.right <= client.right && ok.bottom <= client.bottom) << "OK is cut off";
}

// ---------------------------------------------------------------- Enter on the edit sheet

TEST_F(SealdeskInput, EnterPressesOkOnEveryPageOfTheEditSheet) {
  input_driver::Watchdog watchdog("Enter on the edit sheet's pages");
  HeldTemplate held(L"Enter on every page");
  ASSERT_NE(held.get(), nullptr);
  // The extended page is shown first: its address fields bear OK's number, and once they exist
  // the dialog manager's search for OK met them first and Enter pressed nothing.
  for (int page = 0; page < 4; ++page) {
    CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
    sheet.AddEditPages(held.get());
    HWND window = nullptr;
    int ticks = 0;
    auto clickTab = [&](int tab) {
      return [&, tab] {
        ClickTab(reinterpret_cast<HWND>(SendMessageW(window, PSM_GETTABCONTROL, 0, 0)), tab);
        return true;
      };
    };
    auto showing = [&](int shown) {
      return [&, shown] { return sheet.GetActiveIndex() == shown && FocusedIn(window); };
    };
    Script script({
        SheetInFront(sheet, &window),
        clickTab(3),
        showing(3),
        clickTab(page),
        showing(page),
        Press(VK_RETURN),
        CountWhileOpen(L"Edit Custom Rights Policy Template", &ticks),
    });
    EXPECT_EQ(sheet.DoModal(), IDOK) << "page " << page;
    EXPECT_LT(ticks, 100) << "page " << page << ": Enter did not press OK";
  }
  EXPECT_TRUE(g_boxes.empty());
}

}  // namespace
