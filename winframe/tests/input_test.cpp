// The framework's windows under the input a person gives: clicks on a check list's boxes and the
// notifications they raise in the platform's order, the space bar on a row, Tab and Ctrl+Tab over
// a tab control that holds its pages, Enter, and the keyboard coming back after a modal window.
#include "dialog_keys.h"
#include "input_driver.h"
#include "test_resources.h"
#include "winframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using input_driver::Click;
using input_driver::PressKey;
using input_driver::Pump;

HWND FocusedIn(HWND dialog) {
  HWND focus = ::GetFocus();
  return focus && (focus == dialog || ::IsChild(dialog, focus)) ? focus : nullptr;
}

// ---------------------------------------------------------------- check list

// Every command the check list sends its parent, in order.
class CheckListDialog : public CDialog {
 public:
  CheckListDialog() : CDialog(IDD_PLAIN) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_CHECKLIST, list); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    for (const wchar_t* row : {L"View", L"Print", L"Edit"}) list.AddString(row);
    list.Enable(2, FALSE);
    return TRUE;
  }
  CCheckListBox list;
  std::vector<int> codes;

 protected:
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    // The focus notifications are the list box's own business here.
    const int code = HIWORD(wParam);
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_CHECKLIST && code != LBN_SETFOCUS &&
        code != LBN_KILLFOCUS)
      codes.push_back(code);
    return CDialog::ProcessWindowMessage(message, wParam, lParam, result);
  }
};

// The middle of a row's check box, or of its text.
POINT RowPoint(const CCheckListBox& list, int row, bool box) {
  RECT rect;
  list.GetItemRect(row, &rect);
  const int y = (rect.top + rect.bottom) / 2;
  return box ? POINT{rect.left + list.CheckAreaWidth() / 2, y} : POINT{rect.right - 10, y};
}

class CheckListInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog_.Create(IDD_PLAIN));
    input_driver::BringToFront(dialog_);
    Pump(dialog_);
  }
  void TearDown() override { dialog_.DestroyWindow(); }
  void ClickRow(int row, bool box) {
    dialog_.codes.clear();
    Click(dialog_.list, RowPoint(dialog_.list, row, box));
    Pump(dialog_);
  }
  CheckListDialog dialog_;
};

TEST_F(CheckListInput, AClickOnABoxTicksSelectsAndTellsTheParentInOrder) {
  CCheckListBox& list = dialog_.list;
  ASSERT_EQ(list.GetCurSel(), LB_ERR);
  ClickRow(1, true);
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(::GetFocus(), list.m_hWnd);
  EXPECT_EQ(dialog_.codes, (std::vector<int>{CLBN_CHKCHANGE, LBN_SELCHANGE}));

  // Another row's box moves the selection there; the first row keeps its tick.
  ClickRow(0, true);
  EXPECT_EQ(list.GetCheck(0), 1);
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(list.GetCurSel(), 0);
  EXPECT_EQ(dialog_.codes, (std::vector<int>{CLBN_CHKCHANGE, LBN_SELCHANGE}));

  // The text only selects.
  ClickRow(1, false);
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(dialog_.codes, (std::vector<int>{LBN_SELCHANGE}));

  // A disabled row takes no click, neither its box nor its selection.
  ClickRow(2, true);
  EXPECT_EQ(list.GetCheck(2), 0);
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_TRUE(dialog_.codes.empty());

  // A double click on a box is two clicks on it.
  dialog_.codes.clear();
  input_driver::DoubleClick(list, RowPoint(list, 0, true));
  Pump(dialog_);
  EXPECT_EQ(list.GetCheck(0), 1);
  EXPECT_EQ(std::count(dialog_.codes.begin(), dialog_.codes.end(), CLBN_CHKCHANGE), 2);
  EXPECT_EQ(list.GetCurSel(), 0);
}

TEST_F(CheckListInput, TheSpaceBarTicksTheCaretRowAndSelectsIt) {
  CCheckListBox& list = dialog_.list;
  list.SetFocus();
  Pump(dialog_);
  dialog_.codes.clear();
  PressKey(VK_SPACE);
  Pump(dialog_);
  EXPECT_EQ(list.GetCheck(0), 1);
  EXPECT_EQ(list.GetCurSel(), 0);
  // Both notifications, once each (the list box may select on the key before the tick).
  EXPECT_EQ(std::count(dialog_.codes.begin(), dialog_.codes.end(), CLBN_CHKCHANGE), 1);
  EXPECT_EQ(std::count(dialog_.codes.begin(), dialog_.codes.end(), LBN_SELCHANGE), 1);

  // An arrow moves without ticking; space then ticks the new row once.
  PressKey(VK_DOWN);
  Pump(dialog_);
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(list.GetCheck(1), 0);
  dialog_.codes.clear();
  PressKey(VK_SPACE);
  Pump(dialog_);
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(std::count(dialog_.codes.begin(), dialog_.codes.end(), CLBN_CHKCHANGE), 1);
  PressKey(VK_SPACE);
  Pump(dialog_);
  EXPECT_EQ(list.GetCheck(1), 0);

  // The disabled row stays as it is.
  PressKey(VK_DOWN);
  PressKey(VK_SPACE);
  Pump(dialog_);
  EXPECT_EQ(list.GetCurSel(), 2);
  EXPECT_EQ(list.GetCheck(2), 0);
}

// ---------------------------------------------------------------- tab control holding pages

class TabPage : public CDialog {
 public:
  // A page's Enter and Escape do nothing, as the editor's pages.
  void OnOK() override {}
  void OnCancel() override {}
};

// The editor's main window in small: a tab control with two pages as its children.
class TabHost : public CDialog {
 public:
  TabHost() : CDialog(IDD_TAB_HOST) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_TABS, tabs); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    tabs.InsertItem(0, L"First");
    tabs.InsertItem(1, L"Second");
    pageA.Create(IDD_TAB_PAGE_A, &tabs);
    pageB.Create(IDD_TAB_PAGE_B, &tabs);
    CRect area;
    tabs.GetClientRect(&area);
    area.top += 22;
    pageA.MoveWindow(&area);
    pageB.MoveWindow(&area);
    Show(0);
    return TRUE;
  }
  void Show(int index) {
    pageA.ShowWindow(index == 0 ? SW_SHOW : SW_HIDE);
    pageB.ShowWindow(index == 1 ? SW_SHOW : SW_HIDE);
  }
  HWND Item(const CDialog& page, int id) const { return ::GetDlgItem(page, id); }
  CTabCtrl tabs;
  TabPage pageA, pageB;
  std::vector<UINT> notes;

 protected:
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_NOTIFY && wParam == IDC_TABS) {
      const UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
      if (code == static_cast<UINT>(TCN_SELCHANGING) || code == static_cast<UINT>(TCN_SELCHANGE))
        notes.push_back(code);
      if (code == static_cast<UINT>(TCN_SELCHANGE)) Show(tabs.GetCurSel());
    }
    return CDialog::ProcessWindowMessage(message, wParam, lParam, result);
  }
};

class TabKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Create(IDD_TAB_HOST));
    input_driver::BringToFront(host_);
    ::SetFocus(host_.Item(host_.pageA, IDC_EDIT));
    Pump(host_);
  }
  void TearDown() override { host_.DestroyWindow(); }
  void Press(WORD key, std::initializer_list<WORD> held = {}) {
    PressKey(key, held);
    Pump(host_);
  }
  TabHost host_;
};

TEST_F(TabKeys, TabStopsOnTheTabControlAndOnTheControlsOfTheShownPage) {
  HWND edit = host_.Item(host_.pageA, IDC_EDIT);
  HWND button = host_.Item(host_.pageA, IDC_BUTTON);
  ASSERT_EQ(::GetFocus(), edit);
  Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), button);
  Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), host_.tabs.m_hWnd);
  Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), edit);
  Press(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(::GetFocus(), host_.tabs.m_hWnd);
  Press(VK_TAB, {VK_SHIFT});
  EXPECT_EQ(::GetFocus(), button);

  // The arrows on the tabs switch pages as the control does; the hidden page is skipped by Tab.
  Press(VK_TAB);
  Press(VK_RIGHT);
  EXPECT_EQ(host_.tabs.GetCurSel(), 1);
  EXPECT_TRUE(host_.pageB.IsWindowVisible());
  EXPECT_FALSE(host_.pageA.IsWindowVisible());
  EXPECT_EQ(host_.notes, (std::vector<UINT>{static_cast<UINT>(TCN_SELCHANGING),
                                            static_cast<UINT>(TCN_SELCHANGE)}));
  Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), host_.Item(host_.pageB, IDC_CHECK));
  Press(VK_TAB);
  EXPECT_EQ(::GetFocus(), host_.tabs.m_hWnd);
  Press(VK_LEFT);
  EXPECT_EQ(host_.tabs.GetCurSel(), 0);
  EXPECT_TRUE(host_.pageA.IsWindowVisible());
}

TEST_F(TabKeys, ControlTabAndControlPageDownSwitchPagesFromAnywhere) {
  struct Case {
    WORD key;
    std::initializer_list<WORD> held;
    int page;
  };
  // From the edit of the first page: the keyboard follows into each new page, the pages wrap.
  const Case cases[] = {
      {VK_TAB, {VK_CONTROL}, 1},   {VK_TAB, {VK_CONTROL}, 0},           {VK_NEXT, {VK_CONTROL}, 1},
      {VK_PRIOR, {VK_CONTROL}, 0}, {VK_TAB, {VK_CONTROL, VK_SHIFT}, 1}, {VK_PRIOR, {VK_CONTROL}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    host_.notes.clear();
    Press(c.key, c.held);
    EXPECT_EQ(host_.tabs.GetCurSel(), c.page);
    EXPECT_EQ(host_.pageA.IsWindowVisible() != FALSE, c.page == 0);
    EXPECT_EQ(host_.notes.size(), 2u);
    EXPECT_EQ(::GetFocus(),
              c.page == 0 ? host_.Item(host_.pageA, IDC_EDIT) : host_.Item(host_.pageB, IDC_CHECK));
  }
  // With the keyboard on the tabs it stays there.
  host_.tabs.SetFocus();
  Press(VK_NEXT, {VK_CONTROL});
  EXPECT_EQ(host_.tabs.GetCurSel(), 1);
  EXPECT_EQ(::GetFocus(), host_.tabs.m_hWnd);
  // Enter on a page presses nothing of the window around it.
  Press(VK_TAB);
  Press(VK_RETURN);
  EXPECT_TRUE(host_.IsWindowVisible());
}

TEST(DialogKeys, NextTabStopWrapsAndStartsAtTheEnds) {
  TabHost host;
  ASSERT_TRUE(host.Create(IDD_TAB_HOST));
  host.ShowWindow(SW_SHOW);
  HWND edit = host.Item(host.pageA, IDC_EDIT);
  HWND button = host.Item(host.pageA, IDC_BUTTON);
  EXPECT_EQ(NextTabStop(host, nullptr, false), host.tabs.m_hWnd);
  EXPECT_EQ(NextTabStop(host, nullptr, true), button);
  EXPECT_EQ(NextTabStop(host, host.pageA, false), edit);  // from inside the tabs, not a stop
  EXPECT_EQ(NextTabStop(host, button, false), host.tabs.m_hWnd);
  ::EnableWindow(button, FALSE);
  EXPECT_EQ(NextTabStop(host, edit, false), host.tabs.m_hWnd);
  host.DestroyWindow();
}

// Inside a property sheet the sheet takes the keys: Ctrl+Tab and Ctrl+PageUp turn its pages.
TEST(SheetKeys, ControlTabTurnsThePagesOfASheet) {
  CPropertyPage one(IDD_PAGE_ONE), two(IDD_PAGE_TWO);
  CPropertySheet sheet(L"Sheet");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  std::vector<int> pages;
  input_driver::Script script({
      [&] {
        if (!sheet.m_hWnd || ::GetActiveWindow() != sheet.m_hWnd || !FocusedIn(sheet)) return false;
        PressKey(VK_TAB, {VK_CONTROL});
        return true;
      },
      [&] {
        pages.push_back(sheet.GetActiveIndex());
        PressKey(VK_PRIOR, {VK_CONTROL});
        return true;
      },
      [&] {
        pages.push_back(sheet.GetActiveIndex());
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(pages, (std::vector<int>{1, 0}));
}

// ---------------------------------------------------------------- modal windows and Enter

// Records the commands its buttons send; IDOK and IDCANCEL end it as usual.
class KeysDialog : public CDialog {
 public:
  explicit KeysDialog(CWnd* parent = nullptr) : CDialog(IDD_KEYS, parent) {}
  std::vector<int> commands;
  // Set: the next WM_APP opens this dialog modally from inside the window's own handling.
  KeysDialog* inner = nullptr;
  bool innerBox = false;

 protected:
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) commands.push_back(LOWORD(wParam));
    if (message == WM_APP) {
      if (inner) inner->DoModal();
      if (innerBox) ShowMessageBox(L"Something to say");
      result = 0;
      return TRUE;
    }
    return CDialog::ProcessWindowMessage(message, wParam, lParam, result);
  }
};

TEST(ModalKeys, EnterPressesTheFocusedButtonElseTheDefaultOne) {
  KeysDialog dialog;
  HWND window = nullptr;
  std::vector<int> afterOther;
  input_driver::Script script({
      [&] {
        window = input_driver::FindWindowOfThread(L"Keys");
        if (!window || FocusedIn(window) == nullptr) return false;
        input_driver::BringToFront(window);
        ::SetFocus(::GetDlgItem(window, IDC_EDIT));
        PressKey(VK_TAB);  // onto "Other"
        PressKey(VK_RETURN);
        return true;
      },
      [&] {
        if (dialog.commands.empty()) return false;
        afterOther = dialog.commands;
        PressKey(VK_TAB, {VK_SHIFT});  // back into the edit: Enter now means OK
        PressKey(VK_RETURN);
        return true;
      },
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(afterOther, std::vector<int>{IDC_PUSH});
  EXPECT_EQ(dialog.commands, (std::vector<int>{IDC_PUSH, IDOK}));
}

// An owner with the keyboard in its edit opens a modal window; once that is closed by a key, the
// owner is in front again and typing reaches the same edit.
class KeyboardComesBack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.Create(IDD_KEYS));
    input_driver::BringToFront(owner_);
    edit_ = ::GetDlgItem(owner_, IDC_EDIT);
    ::SetFocus(edit_);
    Pump(owner_);
    ASSERT_EQ(::GetFocus(), edit_);
  }
  void TearDown() override { owner_.DestroyWindow(); }
  // Types into whatever has the keyboard now and reads the owner's edit.
  std::wstring TypeAndRead() {
    input_driver::TypeText(L"ok");
    Pump(owner_);
    return owner_.GetDlgItemText(IDC_EDIT).str();
  }
  KeysDialog owner_;
  HWND edit_ = nullptr;
};

TEST_F(KeyboardComesBack, AfterADialogEndedWithEscape) {
  KeysDialog modal(&owner_);
  input_driver::Script script({
      [&] {
        HWND window = modal.m_hWnd;
        if (!window || !::IsWindowVisible(window) || ::GetActiveWindow() != window) return false;
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  owner_.inner = &modal;
  owner_.PostMessage(WM_APP);
  Pump(owner_, 50);
  for (int i = 0; i < 100 && !script.finished(); ++i) Pump(owner_, 50);
  Pump(owner_);
  ASSERT_TRUE(script.finished());
  EXPECT_EQ(modal.m_hWnd, nullptr);
  EXPECT_TRUE(owner_.IsWindowEnabled());
  EXPECT_EQ(::GetActiveWindow(), owner_.m_hWnd);
  EXPECT_EQ(::GetFocus(), edit_);
  EXPECT_EQ(TypeAndRead(), L"ok");
}

TEST_F(KeyboardComesBack, AfterAMessageBoxOfTheWindowInFront) {
  // The owner plays the main window; a message box without an owner belongs to what is in front.
  CWinApp app(L"input test");
  app.m_pMainWnd = &owner_;
  KeysDialog wizard(&owner_);
  wizard.innerBox = true;
  HWND wizardEdit = nullptr;
  std::wstring typed;
  input_driver::Script script({
      [&] {
        if (!wizard.m_hWnd || ::GetActiveWindow() != wizard.m_hWnd) return false;
        wizardEdit = ::GetDlgItem(wizard, IDC_EDIT);
        ::SetFocus(wizardEdit);
        wizard.PostMessage(WM_APP);
        return true;
      },
      [&] {
        HWND box = input_driver::FindWindowOfThread(L"input test");
        if (!box || ::GetActiveWindow() != box) return false;
        EXPECT_EQ(::GetWindow(box, GW_OWNER), wizard.m_hWnd);
        PressKey(VK_RETURN);
        return true;
      },
      [&] {
        if (input_driver::FindWindowOfThread(L"input test")) return false;
        input_driver::TypeText(L"ok");
        return true;
      },
      [&] {
        typed = wizard.GetDlgItemText(IDC_EDIT).str();
        PressKey(VK_ESCAPE);
        return true;
      },
  });
  owner_.inner = &wizard;
  owner_.PostMessage(WM_APP);
  for (int i = 0; i < 200 && !script.finished(); ++i) Pump(owner_, 50);
  Pump(owner_);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(typed, L"ok");
  EXPECT_EQ(wizard.m_hWnd, nullptr);
  EXPECT_EQ(::GetFocus(), edit_);
}

}  // namespace
