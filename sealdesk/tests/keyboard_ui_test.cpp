// sealdesk worked as a person works it, under Wine: rights ticked with clicks on the rights list's
// boxes and with the space bar stay with the right user, the wizard goes from step to step with
// the keyboard alone (its old steps lose their highlight), the main window's tabs are reached and
// switched from the keyboard, and the node dialog's own buttons show where the keyboard is.
#include "engine_startup.h"
#include "input_driver.h"
#include "no_pickers.h"
#include "policy_forge_dlg.h"
#include "resource_ids.h"
#include "template_ids.h"
#include "template_sheets.h"
#include "user_pickers.h"
#include "watermark_ids.h"
#include "watermark_setting_dlg.h"

#include "sealcore.h"

#include <gtest/gtest.h>

#include <cstdio>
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
  return true;
}();

std::vector<UINT> g_boxes;
int RecordBox(HWND, const wchar_t*, const wchar_t*, UINT, UINT stringId) {
  g_boxes.push_back(stringId);
  return IDOK;
}

class SealdeskInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new EngineModules;
    engine_->Start();
    // The templates page starts the library in the program; a test that makes one sees the
    // library already started, which it reports through the recorder.
    QRMS_Initialize(QRMS_MODE_USER);
    SetUserPickers(&pickers_);
  }
  void SetUp() override {
    g_boxes.clear();
    previous_ = SetMessageBoxFunction(RecordBox);
  }
  void TearDown() override { SetMessageBoxFunction(previous_); }
  MessageBoxFunction previous_ = nullptr;
  static EngineModules* engine_;
  static NoPickers pickers_;
};
EngineModules* SealdeskInput::engine_ = nullptr;
NoPickers SealdeskInput::pickers_;

// ---------------------------------------------------------------- pictures

// Writes the window as it is on the screen to the folder of the test's pictures (for a look).
void SaveWindowPicture(HWND window, const char* name) {
  RECT rect;
  GetWindowRect(window, &rect);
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
  QRMSCusTemplateHandle handle = nullptr;
  ASSERT_EQ(QRMSCusTemplate_Create(&handle), QRMS_S_OK);
  QRMSCusTemplate_SetIdentification(handle, 0, 1033, L"Rights by mouse", L"d");
  QRMSCusTemplate_SetUserAndRights(handle, L"a@example.com", QRMS_RIGHT_VIEW);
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
  QRMSCusTemplate_Release(handle);
}

// ---------------------------------------------------------------- the wizard by keyboard

TEST_F(SealdeskInput, TheWizardIsWorkedWithTheKeyboardAlone) {
  CDialog host(IDD_ABOUTBOX);
  ASSERT_TRUE(host.Create(IDD_ABOUTBOX));
  host.ShowWindow(SW_SHOW);
  CPolicyTemplateCreateSheet sheet(&host);
  sheet.AddWizardPages();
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
  auto press = [](WORD key, std::initializer_list<WORD> held = {}) {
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
  host.DestroyWindow();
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
  QRMSWatermarkNodeHandle node = nullptr;
  ASSERT_EQ(QRMSWatermarkNode_Create(&node), QRMS_S_OK);
  CWatermarkSettingDlg dialog(nullptr, nullptr, 0, node);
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

}  // namespace
