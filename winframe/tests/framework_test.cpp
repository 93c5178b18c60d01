// The window framework against real windows: strings, message maps and reflection, modal loops,
// data exchange, the check list and the property sheet's notification rules.
#include "winframe.h"

#include "test_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- strings

TEST(WideText, SearchAndEditOperations) {
  CString text(L"mailto:ann@corp.example;mailto:bob@corp.example;;");
  EXPECT_EQ(text.Find(L"mailto:", 1), 24);
  EXPECT_EQ(text.Find(L'@', 100), -1);
  EXPECT_EQ(text.ReverseFind(L'@'), 34);
  // Replace returns how many it replaced; TrimRight then drops the two trailing ';', leaving 33
  // characters.
  EXPECT_EQ(text.Replace(L"mailto:", L""), 2);
  text.TrimRight(L" ;");
  EXPECT_EQ(text, L"ann@corp.example;bob@corp.example");
  EXPECT_EQ(text.Left(3), L"ann");
  EXPECT_EQ(text.Mid(17), L"bob@corp.example");
  // Counts past the end are clamped: Mid(30, 100) gives the characters at 30 to 32 of the 33,
  // Right(100) the whole text, and a negative Left count an empty one.
  EXPECT_EQ(text.Mid(30, 100), L"ple");
  EXPECT_EQ(text.Right(100), text);
  EXPECT_EQ(text.Left(-1), L"");
  CString mixed(L"  Ab;c ");
  mixed.TrimLeft(L" ");
  EXPECT_EQ(mixed, L"Ab;c ");
  EXPECT_EQ(CString(L"ABC").CompareNoCase(L"abc"), 0);
  EXPECT_LT(CString(L"B").Compare(L"a"), 0);  // code units: 'B' < 'a'
  EXPECT_EQ(CString(L"Hello").MakeUpper(), L"HELLO");
  // Remove returns how many characters it took out.
  EXPECT_EQ(CString(L"a-b-c").Remove(L'-'), 2);
}

TEST(WideText, FormatTakesWideTextsAndNumbers) {
  struct Case {
    CString (*make)();
    const wchar_t* expected;
  };
  const Case cases[] = {
      {[] {
         CString s;
         s.Format(L"%s=%d", L"wide", -5);
         return s;
       },
       L"wide=-5"},
      {[] {
         CString s;
         // Unsigned and hex values above INT_MAX are expected without a sign, and a doubled
         // percent prints as one.
         s.Format(L"%u %x %%", 4000000000u, 0x80050219u);
         return s;
       },
       L"4000000000 80050219 %"},
      {[] {
         CString s;
         s.Format(L"%.2f", 2.345);
         return s;
       },
       L"2.35"},
      {[] {
         CString s;
         // A 1000-character argument must come through whole; only its tail is compared.
         s.Format(L"%s", std::wstring(1000, L'x').c_str());
         return CString(s.Right(3));
       },
       L"xxx"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.make(), c.expected);
  CString loaded;
  ASSERT_TRUE(loaded.LoadString(IDS_GREETING));
  EXPECT_EQ(loaded, L"Hello %s, %d items");
  // A failing LoadString is expected to leave the string empty, not holding the greeting loaded
  // before.
  EXPECT_FALSE(loaded.LoadString(9999));
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST(WideText, BufferForWin32Calls) {
  CString text;
  // GetBuffer gives room for at least 10 characters; ReleaseBuffer takes the length from the
  // terminating null, so 3.
  wchar_t* buffer = text.GetBuffer(10);
  wcscpy(buffer, L"abc");
  text.ReleaseBuffer();
  EXPECT_EQ(text.GetLength(), 3);
  // Each bar becomes a null and two more nulls follow, so the list ends with the double null that
  // Win32 file filters need.
  EXPECT_EQ(FilterFromBars(L"TXT Files (*.txt)|*.TXT|"),
            std::vector<wchar_t>({L'T', L'X', L'T', L' ', L'F', L'i',  L'l',  L'e', L's',
                                  L' ', L'(', L'*', L'.', L't', L'x',  L't',  L')', L'\0',
                                  L'*', L'.', L'T', L'X', L'T', L'\0', L'\0', L'\0'}));
}

TEST(PointerArray, IndexOperationsStayInsideTheArray) {
  int a = 1, b = 2, c = 3;
  CTypedPtrArray<CPtrArray, int*> items;
  EXPECT_EQ(items.Add(&a), 0);
  items.Add(&b);
  items.Add(&c);
  // After RemoveAt(1) the array holds a and c; reading past the end gives null, removing past the
  // end takes only what is there (c), and a negative index removes nothing, leaving a alone.
  items.RemoveAt(1);
  EXPECT_EQ(items.GetSize(), 2);
  EXPECT_EQ(items.GetAt(1), &c);
  EXPECT_EQ(items.GetAt(2), nullptr);
  items.RemoveAt(1, 10);
  items.RemoveAt(-1);
  EXPECT_EQ(items.GetSize(), 1);
}

// ---------------------------------------------------------------- dialogs and message maps

// Records what reaches it; the button's click is handled by the control itself (reflected).
class CountingButton : public CButton {
 public:
  int reflectedClicks = 0;

 protected:
  // Runs when the BN_CLICKED that the dialog receives comes back to the button through reflection;
  // PlainDialog's map has no entry for IDC_BUTTON.
  void OnReflectedClick() { ++reflectedClicks; }
  DECLARE_MESSAGE_MAP()
};

MESSAGE_MAP_BEGIN(CountingButton, CButton)
ON_REFLECTED_COMMAND(BN_CLICKED, OnReflectedClick)
MESSAGE_MAP_END()

class PlainDialog : public CDialog {
 public:
  PlainDialog() : CDialog(IDD_PLAIN) {}
  void DoDataExchange(CDataExchange* dx) override {
    // The check list is attached first, which is why the test expects FromHandlePermanent to map
    // its handle to checkList.
    DDX_Control(dx, IDC_CHECKLIST, checkList);
    DDX_Check(dx, IDC_CHECK, ticked);
    DDX_Text(dx, IDC_EDIT, text);
    DDX_Text(dx, IDC_NUMBER, number);
  }
  BOOL OnInitDialog() override {
    initCalls++;
    CDialog::OnInitDialog();
    // Items are added after the base call, which the tests expect to have run the first exchange
    // and so attached checkList; row 2 is disabled for the check list test.
    checkList.AddString(L"View");
    checkList.AddString(L"Print");
    checkList.AddString(L"Edit");
    checkList.Enable(2, FALSE);
    if (onInit) onInit(this);
    return TRUE;
  }
  void OnOK() override {
    okCalls++;
    CDialog::OnOK();
  }

  int ticked = 1;
  CString text = L"initial";
  int number = 42;
  int initCalls = 0, okCalls = 0, editChanges = 0, checkChanges = 0;
  CCheckListBox checkList;
  void (*onInit)(PlainDialog*) = nullptr;

 protected:
  void OnEditChange() { ++editChanges; }
  void OnCheckChange() { ++checkChanges; }
  DECLARE_MESSAGE_MAP()
};

MESSAGE_MAP_BEGIN(PlainDialog, CDialog)
ON_EDIT_CHANGE(IDC_EDIT, OnEditChange)
ON_COMMAND_CODE(IDC_CHECKLIST, CLBN_CHKCHANGE, OnCheckChange)
MESSAGE_MAP_END()

// Every message box is answered here and recorded.
std::vector<std::wstring>& Boxes() {
  // A function-local static, so the one list outlives every fixture and is cleared in SetUp.
  static std::vector<std::wstring> boxes;
  return boxes;
}
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT, UINT) {
  Boxes().push_back(text);
  // Answering IDOK keeps any box from waiting for a person.
  return IDOK;
}

class FrameworkWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    Boxes().clear();
    // The previous function is kept so that TearDown can put it back for later tests.
    previous_ = SetMessageBoxFunction(RecordBox);
  }
  void TearDown() override { SetMessageBoxFunction(previous_); }
  MessageBoxFunction previous_ = nullptr;
};

TEST_F(FrameworkWindows, ModelessDialogExchangesDataAndRoutesItsMessages) {
  PlainDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_PLAIN));
  EXPECT_EQ(dialog.initCalls, 1);
  // Initial exchange filled the controls; the combo got its stored items.
  EXPECT_EQ(dialog.GetDlgItemText(IDC_EDIT), L"initial");
  EXPECT_EQ(::SendDlgItemMessageW(dialog, IDC_CHECK, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(::SendDlgItemMessageW(dialog, IDC_COMBO, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(CWnd::FromHandlePermanent(dialog.GetDlgItemHandle(IDC_CHECKLIST)), &dialog.checkList);

  ::SetDlgItemTextW(dialog, IDC_EDIT, L"changed");
  // Setting the text sends EN_CHANGE before the call returns; only at least one change is checked.
  EXPECT_GE(dialog.editChanges, 1);
  ::SendDlgItemMessageW(dialog, IDC_CHECK, BM_SETCHECK, BST_UNCHECKED, 0);
  ::SetDlgItemTextW(dialog, IDC_NUMBER, L"17");
  ASSERT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.text, L"changed");
  EXPECT_EQ(dialog.ticked, 0);
  EXPECT_EQ(dialog.number, 17);

  // A number that is not one fails the exchange with a message and keeps the value.
  ::SetDlgItemTextW(dialog, IDC_NUMBER, L"17x");
  // The failed read leaves number at 17 and records exactly one message box.
  EXPECT_FALSE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.number, 17);
  EXPECT_EQ(Boxes().size(), 1u);
  // OnOK with a failing exchange leaves the dialog open.
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(dialog.okCalls, 1);
  EXPECT_TRUE(::IsWindow(dialog));
  HWND hwnd = dialog.m_hWnd;
  dialog.DestroyWindow();
  EXPECT_FALSE(::IsWindow(hwnd));
  // Once destroyed, the handle no longer maps to the object.
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST_F(FrameworkWindows, ReflectedNotificationsStayWithTheControl) {
  PlainDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_PLAIN));
  CountingButton button;
  ASSERT_TRUE(button.SubclassDlgItem(IDC_BUTTON, &dialog));
  ::SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(button.reflectedClicks, 1);
  dialog.DestroyWindow();
}

TEST_F(FrameworkWindows, CheckListTogglesEnabledRowsAndTellsTheParent) {
  PlainDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_PLAIN));
  CCheckListBox& list = dialog.checkList;
  RECT row;
  list.GetItemRect(1, &row);
  // x = 3 is inside the check box at the row's left edge; y is the middle of row 1.
  const LPARAM inBox = MAKELPARAM(3, (row.top + row.bottom) / 2);
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, inBox);
  list.SendMessage(WM_LBUTTONUP, 0, inBox);
  // One press and release toggles row 1 from 0 to 1 and sends the dialog one CLBN_CHKCHANGE.
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(dialog.checkChanges, 1);
  // A disabled row keeps its check; a click on the text only selects.
  list.GetItemRect(2, &row);
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, (row.top + row.bottom) / 2));
  EXPECT_EQ(list.GetCheck(2), 0);
  list.GetItemRect(0, &row);
  // Five pixels from the right edge is on the text: row 0 becomes selected but keeps check 0.
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                   MAKELPARAM(row.right - 5, (row.top + row.bottom) / 2));
  list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(row.right - 5, (row.top + row.bottom) / 2));
  EXPECT_EQ(list.GetCheck(0), 0);
  EXPECT_EQ(list.GetCurSel(), 0);
  list.SetCheckStyle(BS_AUTO3STATE);
  // With three states, two spaces on the selected row 0 step its check from 0 to 1 to 2, and each
  // step notifies, so the count goes from 1 to 3.
  list.SendMessage(WM_CHAR, L' ', 0);
  list.SendMessage(WM_CHAR, L' ', 0);
  EXPECT_EQ(list.GetCheck(0), 2);
  EXPECT_EQ(dialog.checkChanges, 3);
  list.SetItemData(0, 77);
  // Item data and check state are expected to stay apart: setting data leaves the check at 2.
  EXPECT_EQ(list.GetItemData(0), 77u);
  EXPECT_EQ(list.GetCheck(0), 2);
  dialog.DestroyWindow();
}

// Ends a modal dialog from inside its loop with the given command, a few ticks after it shows. The
// dialog is found through its object, not through activation (another program may hold the
// display's focus); after 200 ticks it is ended directly, so the test never waits for ever.
struct ModalScript {
  // Static, because Tick is a plain timer callback with no context; one script runs at a time.
  static UINT_PTR timer;
  static int command;
  static int ticks;
  static bool ownerWasDisabled;
  static HWND owner;
  static CDialog* target;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ++ticks;
    // Tick waits until target has a window; while it does, it samples whether owner is disabled.
    if (!target->m_hWnd) return;
    if (owner) ownerWasDisabled = !::IsWindowEnabled(owner);
    // From the third tick (about 60 ms at 20 ms a tick) the command is posted as a button click,
    // so it passes through the dialog's own handling such as OnOK; at 200 ticks the dialog is
    // ended with IDABORT, which fails the test's expectation instead of hanging.
    if (ticks >= 3 && ticks < 200) {
      ::KillTimer(nullptr, timer);
      ::PostMessageW(target->m_hWnd, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    } else if (ticks >= 200) {
      ::KillTimer(nullptr, timer);
      target->EndDialog(IDABORT);
    }
  }
  static void Start(CDialog& dialog, int commandToSend) {
    target = &dialog;
    command = commandToSend;
    ticks = 0;
    // A timer without a window is delivered by whichever message loop the thread runs, here the
    // one inside DoModal.
    timer = ::SetTimer(nullptr, 0, 20, Tick);
  }
};
UINT_PTR ModalScript::timer = 0;
int ModalScript::command = 0;
int ModalScript::ticks = 0;
bool ModalScript::ownerWasDisabled = false;
HWND ModalScript::owner = nullptr;
CDialog* ModalScript::target = nullptr;

TEST_F(FrameworkWindows, ModalDialogDisablesItsOwnerAndReturnsTheEndingCommand) {
  PlainDialog ownerDialog;
  ASSERT_TRUE(ownerDialog.Create(IDD_PLAIN));
  ownerDialog.ShowWindow(SW_SHOW);
  ModalScript::owner = ownerDialog.m_hWnd;
  PlainDialog modal;
  modal.m_pParentWnd = &ownerDialog;
  ModalScript::Start(modal, IDCANCEL);
  // While the modal loop runs, Tick records the owner as disabled; afterwards the owner is enabled
  // again and the dialog object has no window.
  EXPECT_EQ(modal.DoModal(), IDCANCEL);
  EXPECT_TRUE(ModalScript::ownerWasDisabled);
  EXPECT_TRUE(ownerDialog.IsWindowEnabled());
  EXPECT_EQ(modal.m_hWnd, nullptr);

  PlainDialog accepted;
  accepted.m_pParentWnd = &ownerDialog;
  accepted.text = L"kept";
  ModalScript::Start(accepted, IDOK);
  // IDOK runs OnOK once; the first exchange put "kept" in the edit and the read gets it back, and
  // 42 is a valid number, so the dialog closes.
  EXPECT_EQ(accepted.DoModal(), IDOK);
  EXPECT_EQ(accepted.okCalls, 1);
  EXPECT_EQ(accepted.text, L"kept");
  ModalScript::owner = nullptr;
  ownerDialog.DestroyWindow();
}

// ---------------------------------------------------------------- property sheets

class ScriptedPage : public CPropertyPage {
 public:
  explicit ScriptedPage(UINT id) : CPropertyPage(id) {}
  std::vector<LRESULT> nextAnswers;  // consumed one per Next
  BOOL applyAnswer = TRUE;
  int applyCalls = 0, nextCalls = 0, finishCalls = 0, setActiveCalls = 0;
  BOOL OnSetActive() override {
    ++setActiveCalls;
    return CPropertyPage::OnSetActive();
  }
  BOOL OnApply() override {
    ++applyCalls;
    return applyAnswer;
  }
  LRESULT OnWizardNext() override {
    ++nextCalls;
    // With no answers left, 0 moves on to the next page.
    if (nextAnswers.empty()) return 0;
    const LRESULT answer = nextAnswers.front();
    nextAnswers.erase(nextAnswers.begin());
    return answer;
  }
  BOOL OnWizardFinish() override {
    ++finishCalls;
    return TRUE;
  }
};

// Presses the sheet's buttons in order, one per few ticks; records the active page before each.
struct SheetScript {
  static CPropertySheet* sheet;
  static std::vector<int> buttons;
  static std::vector<int> activeBefore;
  static UINT_PTR timer;
  static int ticks;
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // ticks counts only while the sheet has a window, and every third tick acts, about 60 ms
    // apart.
    if (!sheet->m_hWnd || ++ticks % 3 != 0) return;
    // Once the presses are used up, or after 300 ticks, the sheet is cancelled so that DoModal
    // returns.
    if (buttons.empty() || ticks > 300) {
      ::KillTimer(nullptr, timer);
      if (sheet->m_hWnd) sheet->PressButton(PSBTN_CANCEL);
      return;
    }
    activeBefore.push_back(sheet->GetActiveIndex());
    // PressButton posts, so the press is handled later in the sheet's loop; activeBefore records
    // the page it will act on.
    sheet->PressButton(buttons.front());
    buttons.erase(buttons.begin());
  }
  static INT_PTR Run(CPropertySheet& target, std::vector<int> presses) {
    sheet = &target;
    buttons = std::move(presses);
    activeBefore.clear();
    ticks = 0;
    timer = ::SetTimer(nullptr, 0, 20, Tick);
    const INT_PTR result = target.DoModal();
    ::KillTimer(nullptr, timer);
    return result;
  }
};
CPropertySheet* SheetScript::sheet = nullptr;
std::vector<int> SheetScript::buttons;
std::vector<int> SheetScript::activeBefore;
UINT_PTR SheetScript::timer = 0;
int SheetScript::ticks = 0;

TEST_F(FrameworkWindows, WizardNextMinusOneStaysAndFinishEndsTheWizard) {
  ScriptedPage one(IDD_PAGE_ONE), two(IDD_PAGE_TWO);
  // The first Next answers -1 and stays on page 0, the second answers 0 and moves to page 1, where
  // Finish ends the wizard: the pages before each press are 0, 0 and 1.
  one.nextAnswers = {-1, 0};
  CPropertySheet sheet(L"Wizard");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  sheet.SetWizardMode();
  EXPECT_EQ(SheetScript::Run(sheet, {PSBTN_NEXT, PSBTN_NEXT, PSBTN_FINISH}), ID_WIZFINISH);
  EXPECT_EQ(one.nextCalls, 2);
  EXPECT_EQ(SheetScript::activeBefore, std::vector<int>({0, 0, 1}));
  EXPECT_EQ(two.finishCalls, 1);
}

TEST_F(FrameworkWindows, AnyNonZeroApplyIsAcceptedAndOnlyCreatedPagesApply) {
  ScriptedPage one(IDD_PAGE_ONE), two(IDD_PAGE_TWO);
  one.applyAnswer = -1;  // non-zero: no error
  CPropertySheet sheet(L"Sheet");
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  EXPECT_EQ(SheetScript::Run(sheet, {PSBTN_OK}), IDOK);
  EXPECT_EQ(one.applyCalls, 1);
  EXPECT_EQ(two.applyCalls, 0);  // never shown, never created

  ScriptedPage refusing(IDD_PAGE_ONE);
  refusing.applyAnswer = FALSE;
  CPropertySheet refused(L"Sheet");
  refused.AddPage(&refusing);
  EXPECT_EQ(SheetScript::Run(refused, {PSBTN_OK}), IDCANCEL);  // OK refused; the script cancels
  // Apply is refused at least once; the sheet stays open until the script's cancel.
  EXPECT_GE(refusing.applyCalls, 1);
}

}  // namespace
