// The custom-template pages in process under Wine: the wizard driven to Finish stores a template
// that the list shows at once, Cancel stores nothing, Next follows the pages' state, the edit
// sheet's OK messages, editing keeps every entry, a failed delete keeps its row, and the add-user
// dialog with fake pickers.
#include "add_user_dialog.h"
#include "engine_startup.h"
#include "expiration_page.h"
#include "no_pickers.h"
#include "resource_ids.h"
#include "template_ids.h"
#include "template_manager_page.h"
#include "template_sheets.h"

#include "sealcore.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds a per-process path in the temp folder, so parallel runs get separate files. For example,
// process 4242 and name trace.txt give the temp folder followed by
// sealdesk_templates_4242_trace.txt.
std::wstring TempPath(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"sealdesk_templates_" + std::to_wstring(GetCurrentProcessId()) +
         L"_" + name;
}

// The lambda runs once, on the first call. Before returning the trace path, it points
// SEALCORE_TRACE and SEALCORE_STORE at per-process temp paths in this process's environment.
const std::wstring& TracePath() {
  static const std::wstring path = [] {
    const std::wstring trace = TempPath(L"trace.txt");
    SetEnvironmentVariableW(L"SEALCORE_TRACE", trace.c_str());
    SetEnvironmentVariableW(L"SEALCORE_STORE", TempPath(L"store").c_str());
    return trace;
  }();
  return path;
}
// Exists only for its side effect: calling TracePath during static initialization puts both
// variables in place before any test body runs.
const bool kTraceSet = !TracePath().empty();

// Returns the whole trace file as bytes, or an empty string if it does not exist yet. The share
// flags allow reading while another handle still has the file open for writing. The size is taken
// once at open, so bytes written after that are not included.
std::string ReadTrace() {
  HANDLE file = CreateFileW(TracePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}

// The trace written since a mark.
struct TraceMark {
  // The default initializer records the trace length when the mark is constructed. Since then
  // returns only what was appended later, so it assumes the trace only grows between the two
  // reads.
  size_t at = ReadTrace().size();
  std::string Since() const { return ReadTrace().substr(at); }
};

// Counts overlapping matches, because each search restarts one character after the previous hit.
// For example, "aa" occurs 3 times in "aaaa". An empty pattern matches at every position, giving
// text.size() + 1.
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One message box that the code under test asked for: its text, style flags and string resource
// id. The caption is not kept.
struct BoxRecord {
  std::wstring text;
  UINT flags;
  UINT stringId;
};
// Grows across a test; SetUp clears it, and tests clear it between phases.
std::vector<BoxRecord> g_boxes;
// The button RecordBox reports as pressed. SetUp resets it to IDOK; delete tests set IDYES so the
// confirmation question is answered yes.
int g_boxAnswer = IDOK;
// Installed by SetUp in place of the real box. It records the request and returns at once, so a
// scripted step never has to dismiss a box; the dialog that asked simply carries on.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT flags, UINT stringId) {
  g_boxes.push_back({text, flags, stringId});
  return g_boxAnswer;
}
// Matches on the string id only; the text is not compared.
bool BoxShown(UINT stringId) {
  for (const auto& box : g_boxes)
    if (box.stringId == stringId) return true;
  return false;
}

// Pickers that never reach Outlook; the directory gives the answer a test sets.
class FakePickers : public NoPickers {
 public:
  // Counts each call, copies directoryAnswer into addresses and returns directoryResult. By
  // default it returns S_FALSE with an empty answer. Because the instance is shared by all tests
  // through Manager, a test that changes these fields puts the result back at its end.
  HRESULT PickUsersFromDirectory(HWND, CString& addresses) override {
    ++directoryCalls;
    addresses = directoryAnswer;
    return directoryResult;
  }
  int directoryCalls = 0;
  CString directoryAnswer;
  HRESULT directoryResult = S_FALSE;
};

// Runs steps from a thread timer while modal windows are up; each step is retried until it
// returns true. A step that never succeeds cancels whatever is open, so no test hangs.
class Script {
 public:
  using Step = std::function<bool()>;
  // Makes this the one script that ticks act on and starts a thread timer with no window, every 30
  // ms. The script must exist before the modal call, because ticks arrive only while a message
  // loop dispatches WM_TIMER. A second live Script would take over current_.
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 30, Tick);
  }
  // Stops the timer and clears current_, so a tick still queued does nothing.
  ~Script() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  // True once every step has returned true.
  bool finished() const { return index_ == steps_.size(); }
  // Index of the first step that has not yet succeeded; the tests report it when a script stops
  // early.
  size_t reached() const { return index_; }

 private:
  // Each step gets 300 ticks, roughly 9 seconds at 30 ms. Past that, ticks_ stays above the limit,
  // so every later tick posts a cancel to whatever window is active. Nested modal windows
  // therefore close one after another. Both a sheet Cancel press and an IDCANCEL command are
  // posted, so either a property sheet or a plain dialog closes.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Script* script = current_;
    if (!script || script->busy_) return;
    if (script->finished()) return;
    if (++script->ticks_ > 300) {
      // Given up: close what is open.
      HWND active = GetActiveWindow();
      if (active) {
        PostMessageW(active, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        PostMessageW(active, WM_COMMAND, IDCANCEL, 0);
      }
      return;
    }
    // busy_ makes a tick delivered from inside a step, for example through a nested message loop,
    // return at once instead of re-running the same step.
    script->busy_ = true;
    const bool done = script->steps_[script->index_]();
    script->busy_ = false;
    // Only a step that succeeds advances; resetting ticks_ gives the next step a fresh budget.
    if (done) {
      ++script->index_;
      script->ticks_ = 0;
    }
  }
  // Static because a TIMERPROC receives no user context; Tick reaches the script only through this
  // pointer.
  static Script* current_;
  std::vector<Step> steps_;
  size_t index_ = 0;
  int ticks_ = 0;
  bool busy_ = false;
  UINT_PTR timer_ = 0;
};
Script* Script::current_ = nullptr;

// Input and output of MatchCaption: the wanted caption, or null, and the first visible match.
struct FindRequest {
  const wchar_t* caption;
  HWND found;
};
// Callback for EnumThreadWindows; returning FALSE stops the enumeration at the first visible
// match. With a null caption, any window that has an IDC_WIZARD_BANNER child matches. Captions
// longer than 255 characters are cut before comparing.
BOOL CALLBACK MatchCaption(HWND window, LPARAM context) {
  auto* request = reinterpret_cast<FindRequest*>(context);
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  const bool wanted = request->caption ? wcscmp(text, request->caption) == 0
                                       : GetDlgItem(window, IDC_WIZARD_BANNER) != nullptr;
  if (wanted && IsWindowVisible(window)) {
    request->found = window;
    return FALSE;
  }
  return TRUE;
}
// A visible window of this thread with the caption (null: the create wizard, whose caption is the
// page's).
HWND FindDialog(const wchar_t* caption) {
  // Only top-level windows of this thread are enumerated, so pages inside a sheet are never found
  // here. found stays null when nothing matches.
  FindRequest request = {caption, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), MatchCaption, reinterpret_cast<LPARAM>(&request));
  return request.found;
}
// Asks the sheet for the window of its shown page. A null or non-sheet window yields null, which
// the steps treat as "not yet".
HWND CurrentPage(HWND sheet) {
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}
// A button that is missing or hidden counts as off, just like a disabled one.
bool ButtonEnabled(HWND sheet, int id) {
  HWND button = GetDlgItem(sheet, id);
  return button && IsWindowEnabled(button) && IsWindowVisible(button);
}
// As a mouse click would: automatic check boxes and radio buttons change their state first.
void Click(HWND dialog, int id) {
  // For a checkbox it toggles the state; for a radio button it sets this one with CheckRadioButton
  // over the range id to id. The click notification is posted rather than sent, so the step
  // returns before any modal dialog that the handler opens starts its own loop. Posted messages
  // are handled in order, so a press posted after it is seen later.
  HWND button = GetDlgItem(dialog, id);
  const LONG_PTR type = GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX)
    SendMessageW(
        button, BM_SETCHECK,
        SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  if (type == BS_AUTORADIOBUTTON) CheckRadioButton(dialog, id, id, id);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Presses a sheet button once the page holding the control is current, after an optional look.
Script::Step PressOn(HWND* sheet, int control, int button, std::function<void()> first = {}) {
  // The sheet pointer is read when the step runs, because an earlier step is what finds the sheet.
  // The control only identifies which page must be current; the press waits until that page is
  // shown.
  return [=] {
    HWND page = CurrentPage(*sheet);
    if (!page || !GetDlgItem(page, control)) return false;
    if (first) first();
    PostMessageW(*sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
    return true;
  };
}

// Ticks row of the rights list as a click in its check area would.
void TickRight(HWND page, int row) {
  // Expects the rights list to be a permanently attached CCheckListBox. After setting the check,
  // the CLBN_CHKCHANGE command is sent to the page synchronously, so the page reacts as it would
  // to a click. Which right a row number stands for is up to the list's contents.
  auto* rights =
      dynamic_cast<CCheckListBox*>(CWnd::FromHandlePermanent(GetDlgItem(page, IDC_RIGHTS_LIST)));
  rights->SetCurSel(row);
  rights->SetCheck(row, 1);
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_RIGHTS_LIST, CLBN_CHKCHANGE),
               reinterpret_cast<LPARAM>(rights->m_hWnd));
}

// The templates page once for the whole run: the library starts once per process.
struct SharedManager {
  // Members are built in declaration order, so the engine and pickers exist before the constructor
  // body. The body starts the engine, installs the fake pickers, creates a host dialog and then
  // the templates page as its child.
  EngineModules engine;
  CDialog host{IDD_ABOUTBOX};
  CPolicyTemplateManagerDlg page;
  FakePickers pickers;
  SharedManager() {
    engine.Start();
    SetUserPickers(&pickers);
    host.Create(IDD_ABOUTBOX);
    page.Create(IDD_TEMPLATE_MANAGER, &host);
  }
};
SharedManager& Manager() {
  // Built on first use, which is the first SetUp, and never deleted, so its destructors never run
  // at process exit.
  static SharedManager* manager = new SharedManager;
  return *manager;
}

class TemplatePages : public ::testing::Test {
 protected:
  // Every test starts with no recorded boxes and an OK answer, and RecordBox is installed in place
  // of the real message box. The assertion stops the test when the page reports the library is not
  // ready.
  void SetUp() override {
    g_boxes.clear();
    g_boxAnswer = IDOK;
    previous_ = SetMessageBoxFunction(RecordBox);
    ASSERT_TRUE(Manager().page.libraryReady());
  }
  // Restores the function that was in place before SetUp.
  void TearDown() override { SetMessageBoxFunction(previous_); }

  // Steps that fill the identification and users pages of a wizard with one entry each.
  static std::vector<Script::Step> MinimalWizard(HWND* sheet, std::wstring name,
                                                 std::vector<std::string>* notes) {
    // The steps capture the sheet and notes pointers and a copy of name by value, so the caller's
    // sheet and notes must outlive the script. The run ends on the expiration page. On the way it
    // records Next's state three times: with no identification, with no user, and with a user who
    // has no rights.
    return {
        [=] { return (*sheet = FindDialog(nullptr)) != nullptr; },
        [=] {
          // Next stays off until an entry exists.
          notes->push_back(ButtonEnabled(*sheet, 0x3024) ? "next-on-empty" : "next-off-empty");
          // The click is posted; the next step waits until the identification dialog appears.
          Click(CurrentPage(*sheet), IDC_IDENT_ADD);
          return true;
        },
        [=] {
          HWND dialog = FindDialog(L"Identification Information");
          if (!dialog) return false;
          SetDlgItemTextW(dialog, IDC_IDENT_NAME, name.c_str());
          SetDlgItemTextW(dialog, IDC_IDENT_DESCRIPTION, L"Made by the wizard test");
          Click(dialog, IDOK);
          return true;
        },
        [=] {
          // Waiting for the dialog to disappear ensures its OK was handled before Next is judged.
          if (FindDialog(L"Identification Information") || !ButtonEnabled(*sheet, 0x3024))
            return false;
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
          return true;
        },
        [=] {
          HWND page = CurrentPage(*sheet);
          if (!page || !GetDlgItem(page, IDC_USERS_LIST)) return false;
          notes->push_back(ButtonEnabled(*sheet, 0x3024) ? "next-on-nousers" : "next-off-nousers");
          Click(page, IDC_USERS_ADD);
          return true;
        },
        [=] {
          HWND dialog = FindDialog(L"Add User or Group");
          if (!dialog) return false;
          SetDlgItemTextW(dialog, IDC_ADDUSER_ADDRESS, L"reader@example.com");
          Click(dialog, IDOK);
          return true;
        },
        [=] {
          if (FindDialog(L"Add User or Group")) return false;
          notes->push_back(ButtonEnabled(*sheet, 0x3024) ? "next-on-norights"
                                                         : "next-off-norights");
          // A user with no right is not enough to move on; ticking row 1 gives the reader a right,
          // and the next step waits for Next to turn on.
          TickRight(CurrentPage(*sheet), 1);
          return true;
        },
        [=] {
          if (!ButtonEnabled(*sheet, 0x3024)) return false;
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
          return true;
        },
    };
  }

  // Holds the function to put back in TearDown, so RecordBox never outlives the fixture.
  MessageBoxFunction previous_ = nullptr;
};

// Stored templates outlive a run (they live in the Wine prefix), and names must differ between
// templates of one language: every run uses names of its own.
std::wstring Unique(const wchar_t* name) {
  // For example, "Wizard Finish" in process 4242 becomes "Wizard Finish 4242".
  return std::wstring(name) + L" " + std::to_wstring(GetCurrentProcessId());
}

// Returns the first row whose first column equals name exactly, with case counting, or -1.
int ListedRow(CListCtrl& list, const wchar_t* name) {
  for (int row = 0; row < list.GetItemCount(); ++row)
    if (list.GetItemText(row, 0) == name) return row;
  return -1;
}

// Clears every selection first, so only row is selected and focused. A row of -1 makes the list
// apply the state to all items.
void SelectOnly(CListCtrl& list, int row) {
  for (int other = 0; other < list.GetItemCount(); ++other)
    list.SetItemState(other, 0, LVIS_SELECTED);
  list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// A fixed subfolder of the roaming application data folder. The failed-save test swaps this folder
// for a plain file.
std::wstring LibraryTemplateFolder() {
  wchar_t base[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, base);
  return std::wstring(base) + L"\\Quvex Software\\RMS\\UnofficialTemplates";
}

// The file of the last template saved, from the library's trace.
std::wstring LastSavedFile() {
  // Takes the last file=" field in the trace, from after its quote up to the next quote; a missing
  // closing quote takes the rest of the trace. For example, file="C:\t\a" yields C:\t\a. Each byte
  // is widened on its own, so only ASCII paths survive intact.
  const std::string trace = ReadTrace();
  const size_t at = trace.rfind("file=\"");
  if (at == std::string::npos) return {};
  const std::string path = trace.substr(at + 6, trace.find('"', at + 6) - at - 6);
  return std::wstring(path.begin(), path.end());
}

// Deletes a listed template through the page, answering Yes.
void DeleteListed(const std::wstring& name) {
  // Does nothing if the name is not listed. Otherwise it answers yes to the confirmation for this
  // one call, then restores the test's answer. Tests use it as cleanup, since stored templates
  // persist between runs.
  CListCtrl& list = Manager().page.list();
  const int row = ListedRow(list, name.c_str());
  if (row < 0) return;
  SelectOnly(list, row);
  const int answer = g_boxAnswer;
  g_boxAnswer = IDYES;
  Manager().page.OnDelete();
  g_boxAnswer = answer;
}

int32_t StoredCount() {
  // Stays -1 if the count call does not write it.
  int32_t count = -1;
  QRMSCusTemplate_GetCount(nullptr, &count);
  return count;
}

// Creates a template through the wizard; the list row of it, or -1.
int CreateThroughWizard(const wchar_t* name, std::vector<std::string>& notes,
                        std::vector<Script::Step> more,
                        std::vector<Script::Step> (*minimal)(HWND*, std::wstring,
                                                             std::vector<std::string>*)) {
  // The minimal steps come first, then the caller's extra steps. Next is pressed on the page
  // holding IDC_EXPIRE_NEVER, and Finish on the page holding IDC_WATERMARK_CHECK. OnCreate runs
  // the wizard modally, and the script's ticks run inside its loop. The row is looked up by name
  // afterwards, so the result is -1 when nothing was listed.
  HWND sheet = nullptr;
  std::vector<Script::Step> steps = minimal(&sheet, name, &notes);
  for (auto& step : more) steps.push_back(step);
  steps.push_back(PressOn(&sheet, IDC_EXPIRE_NEVER, PSBTN_NEXT));
  steps.push_back(PressOn(&sheet, IDC_WATERMARK_CHECK, PSBTN_FINISH));
  Script script(steps);
  Manager().page.OnCreate();
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  return ListedRow(Manager().page.list(), name);
}

// Re-exports the protected static MinimalWizard, so free functions and test bodies can pass it
// around.
struct MinimalAccess : TemplatePages {
  using TemplatePages::MinimalWizard;
};

TEST_F(TemplatePages, FinishStoresATemplateThatIsListedAtOnce) {
  // The mark, the stored count and the row count are taken before the wizard, so each later check
  // sees only this run's effect.
  const TraceMark mark;
  const int32_t before = StoredCount();
  const int rowsBefore = Manager().page.list().GetItemCount();
  std::vector<std::string> notes;
  HWND sheet = nullptr;
  std::vector<RECT> places;
  // Back and Next twice over: the users page must come back to the same place.
  auto place = [&] {
    RECT rect;
    GetWindowRect(CurrentPage(sheet), &rect);
    places.push_back(rect);
  };
  std::vector<Script::Step> steps =
      MinimalAccess::MinimalWizard(&sheet, Unique(L"Wizard Finish").c_str(), &notes);
  // From the expiration page it goes Back and Next twice, recording the users page each time, then
  // Next to the page with the watermark controls. There it notes whether the watermark selector is
  // enabled and presses Finish.
  steps.push_back(PressOn(&sheet, IDC_EXPIRE_NEVER, PSBTN_BACK));
  steps.push_back(PressOn(&sheet, IDC_USERS_LIST, PSBTN_NEXT, place));
  steps.push_back(PressOn(&sheet, IDC_EXPIRE_NEVER, PSBTN_BACK));
  steps.push_back(PressOn(&sheet, IDC_USERS_LIST, PSBTN_NEXT, place));
  steps.push_back(PressOn(&sheet, IDC_EXPIRE_NEVER, PSBTN_NEXT));
  steps.push_back([&] {
    HWND page = CurrentPage(sheet);
    if (!page || !GetDlgItem(page, IDC_WATERMARK_CHECK)) return false;
    notes.push_back(IsWindowEnabled(GetDlgItem(page, IDC_WATERMARK_SELECT)) ? "select-on"
                                                                            : "select-off");
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    return true;
  });
  {
    Script script(steps);
    Manager().page.OnCreate();
    EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  }
  // Next must be off in all three incomplete states, and the watermark selector off until its box
  // is ticked.
  EXPECT_EQ(notes, (std::vector<std::string>{"next-off-empty", "next-off-nousers",
                                             "next-off-norights", "select-off"}));
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].left, places[1].left);
  EXPECT_EQ(places[0].top, places[1].top);
  // A successful run shows no message box at all.
  EXPECT_TRUE(g_boxes.empty());

  CListCtrl& list = Manager().page.list();
  EXPECT_EQ(list.GetItemCount(), rowsBefore + 1);
  const int row = ListedRow(list, Unique(L"Wizard Finish").c_str());
  ASSERT_GE(row, 0);
  EXPECT_EQ(list.GetItemText(row, 1), L"Made by the wizard test");
  EXPECT_EQ(StoredCount(), before + 1);

  // Pages wrote in their order, then the template was saved into a file of its own.
  const std::string trace = mark.Since();
  // Each value is the offset of the first matching call. The users call is searched for only after
  // RemoveAllIdentification, so a missing RemoveAllIdentification also makes users npos. A missing
  // call yields npos, the largest value, so the ordering checks fail for it.
  const size_t identification = trace.find("QRMSCusTemplate_SetIdentification(");
  const size_t users = trace.find("QRMSCusTemplate_SetUserAndRights(",
                                  trace.find("QRMSCusTemplate_RemoveAllIdentification("));
  const size_t expiration = trace.find("QRMSCusTemplate_SetContentExpirationI(");
  const size_t extended = trace.find("QRMSCusTemplate_SetWatermarkI(");
  const size_t saved = trace.find("QRMSCusTemplate_Save(");
  ASSERT_NE(saved, std::string::npos) << trace;
  EXPECT_LT(identification, users);
  EXPECT_LT(users, expiration);
  EXPECT_LT(expiration, extended);
  EXPECT_LT(extended, saved);
  // The save call's own line, up to its newline: it must show the -> 0x00000000 result text and a
  // file= field.
  const std::string saveLine = trace.substr(saved, trace.find('\n', saved) - saved);
  EXPECT_NE(saveLine.find("-> 0x00000000"), std::string::npos) << saveLine;
  EXPECT_NE(saveLine.find("file="), std::string::npos) << saveLine;
  EXPECT_NE(trace.find("reader@example.com"), std::string::npos);
  // The wizard's rights went through the library's rules: view (and nothing else) for the reader.
  EXPECT_NE(trace.find("user=\"reader@example.com\" rights=0x00000002"), std::string::npos)
      << trace;
  // Removes the template so stored data does not pile up across runs.
  DeleteListed(Unique(L"Wizard Finish"));
}

TEST_F(TemplatePages, CancelStoresNothing) {
  const TraceMark mark;
  const int32_t before = StoredCount();
  const int rowsBefore = Manager().page.list().GetItemCount();
  std::vector<std::string> notes;
  HWND sheet = nullptr;
  std::vector<Script::Step> steps =
      MinimalAccess::MinimalWizard(&sheet, Unique(L"Cancelled").c_str(), &notes);
  // Cancels on the expiration page, after the identification and users pages have been filled.
  steps.push_back(PressOn(&sheet, IDC_EXPIRE_NEVER, PSBTN_CANCEL));
  {
    Script script(steps);
    Manager().page.OnCreate();
    EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  }
  EXPECT_EQ(Manager().page.list().GetItemCount(), rowsBefore);
  EXPECT_EQ(StoredCount(), before);
  const std::string trace = mark.Since();
  EXPECT_EQ(trace.find("QRMSCusTemplate_Save("), std::string::npos) << trace;
  // The new template (and every template the name check loaded) was given back.
  EXPECT_EQ(CountOf(trace, "QRMSCusTemplate_Create(") + CountOf(trace, "QRMSCusTemplate_Load("),
            CountOf(trace, "QRMSCusTemplate_Release("));
}

// The list must not grow, the name must not appear, and exactly one message box must report the
// failed save.
TEST_F(TemplatePages, AFailedSaveIsReportedAndNotListed) {
  const int rowsBefore = Manager().page.list().GetItemCount();
  // The library cannot write: a file stands where its templates folder belongs.
  const std::wstring folder = LibraryTemplateFolder();
  // Fails the test at once if the folder cannot be moved. CREATE_NEW then makes a file under the
  // folder's name; the handle is closed straight away because only the file's existence matters.
  ASSERT_TRUE(MoveFileW(folder.c_str(), (folder + L".away").c_str()));
  HANDLE blocker = CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  CloseHandle(blocker);
  std::vector<std::string> notes;
  HWND sheet = nullptr;
  std::vector<Script::Step> steps =
      MinimalAccess::MinimalWizard(&sheet, Unique(L"Never stored").c_str(), &notes);
  steps.push_back(PressOn(&sheet, IDC_EXPIRE_NEVER, PSBTN_NEXT));
  steps.push_back(PressOn(&sheet, IDC_WATERMARK_CHECK, PSBTN_FINISH));
  // The refused save leaves the wizard open with the user's input; Cancel gives it up.
  steps.push_back([&] {
    // Waits for the failure box while the sheet is still visible; then Cancel closes the wizard.
    if (g_boxes.empty() || !IsWindowVisible(sheet)) return false;
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    return true;
  });
  {
    Script script(steps);
    Manager().page.OnCreate();
    EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  }
  // The folder is restored before any result is checked, so a failed expectation does not leave it
  // displaced.
  DeleteFileW(folder.c_str());
  ASSERT_TRUE(MoveFileW((folder + L".away").c_str(), folder.c_str()));
  EXPECT_EQ(Manager().page.list().GetItemCount(), rowsBefore);
  EXPECT_EQ(ListedRow(Manager().page.list(), Unique(L"Never stored").c_str()), -1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_FALSE(g_boxes[0].text.empty());
}

// Opens the edit sheet on a row and runs the given steps on it.
void EditRow(int row, std::vector<Script::Step> (*make)(HWND*)) {
  // The first step finds the sheet by caption and then the caller's steps follow. The lambda holds
  // sheet by reference, which stays valid while OnEdit runs modally inside this frame.
  SelectOnly(Manager().page.list(), row);
  HWND sheet = nullptr;
  std::vector<Script::Step> steps = {
      [&] { return (sheet = FindDialog(L"Edit Custom Rights Policy Template")) != nullptr; }};
  for (auto& step : make(&sheet)) steps.push_back(step);
  Script script(steps);
  Manager().page.OnEdit();
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
}

TEST_F(TemplatePages, EditSheetOkMessagesKeepTheSheetOpen) {
  std::vector<std::string> notes;
  // The template is created through the wizard so it has one identification and one user, which
  // lets the removals below leave the sheet empty.
  const int row = CreateThroughWizard(Unique(L"Edit messages").c_str(), notes, {},
                                      MinimalAccess::MinimalWizard);
  ASSERT_GE(row, 0);
  const TraceMark mark;
  // Remove the only identification: OK refuses with 1140; remove the user: 1142; a bad request
  // address: 1015; then Cancel.
  EditRow(row, [](HWND* sheet) {
    return std::vector<Script::Step>{
        [=] {
          HWND page = CurrentPage(*sheet);
          if (!page) return false;
          auto* list =
              dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(page, IDC_IDENT_LIST)));
          // Selects the only identification so the posted Remove has a target.
          list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
          Click(page, IDC_IDENT_REMOVE);
          return true;
        },
        [=] {
          // The OK press is queued behind the Remove click, so the removal is handled before OK
          // checks the page.
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_NEED_IDENTIFICATION)) return false;
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
          return true;
        },
    };
  });
  EXPECT_TRUE(BoxShown(IDS_NEED_IDENTIFICATION));
  EXPECT_EQ(mark.Since().find("QRMSCusTemplate_Save("), std::string::npos);

  g_boxes.clear();
  // This run goes through the users page. It removes the user, then adds anyone without rights,
  // then requests an empty address and then one holding only mailto:. Each step waits for the
  // previous refusal's box before going on, and the sheet is cancelled at the end.
  EditRow(row, [](HWND* sheet) {
    return std::vector<Script::Step>{
        [=] {
          // Page 1 is posted as current; the next step waits until its users list exists.
          PostMessageW(*sheet, PSM_SETCURSEL, 1, 0);
          return true;
        },
        [=] {
          HWND page = CurrentPage(*sheet);
          if (!page || !GetDlgItem(page, IDC_USERS_LIST)) return false;
          // With wParam TRUE and lParam 0, item 0 is selected in the multi-select users list.
          SendDlgItemMessageW(page, IDC_USERS_LIST, LB_SETSEL, TRUE, 0);
          Click(page, IDC_USERS_REMOVE);
          return true;
        },
        [=] {
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_NEED_USER)) return false;
          HWND page = CurrentPage(*sheet);
          Click(page, IDC_USERS_ADD);
          return true;
        },
        [=] {
          HWND dialog = FindDialog(L"Add User or Group");
          if (!dialog) return false;
          Click(dialog, IDC_ADDUSER_ANYONE);
          Click(dialog, IDOK);
          return true;
        },
        [=] {
          if (FindDialog(L"Add User or Group")) return false;
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_USER_WITHOUT_RIGHTS)) return false;
          HWND page = CurrentPage(*sheet);
          TickRight(page, 2);
          // Ticks the request box and leaves the address for the next step to empty.
          Click(page, IDC_REQUEST_CHECK);
          return true;
        },
        [=] {
          HWND page = CurrentPage(*sheet);
          SetDlgItemTextW(page, IDC_REQUEST_ADDRESS, L"");
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_REQUEST_FIELD_EMPTY)) return false;
          SetDlgItemTextW(CurrentPage(*sheet), IDC_REQUEST_ADDRESS, L"mailto:");
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_BAD_EMAIL)) return false;
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
          return true;
        },
    };
  });
  EXPECT_TRUE(BoxShown(IDS_NEED_USER));
  EXPECT_TRUE(BoxShown(IDS_USER_WITHOUT_RIGHTS));
  EXPECT_TRUE(BoxShown(IDS_REQUEST_FIELD_EMPTY));
  EXPECT_TRUE(BoxShown(IDS_BAD_EMAIL));
  EXPECT_EQ(mark.Since().find("QRMSCusTemplate_Save("), std::string::npos);

  g_boxes.clear();
  // The extended page: a ticked count without a number, then an empty IP range.
  EditRow(row, [](HWND* sheet) {
    return std::vector<Script::Step>{
        [=] {
          PostMessageW(*sheet, PSM_SETCURSEL, 3, 0);
          return true;
        },
        [=] {
          HWND page = CurrentPage(*sheet);
          if (!page || !GetDlgItem(page, IDC_ACCESS_CHECK)) return false;
          Click(page, IDC_ACCESS_CHECK);
          // The checkbox click is queued before the OK press, so validation sees the box ticked
          // with no count.
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_NEED_ACCESS_COUNT)) return false;
          HWND page = CurrentPage(*sheet);
          // A count of 0 is accepted by the sheet, as the trace check below confirms.
          SetDlgItemTextW(page, IDC_ACCESS_COUNT, L"0");
          Click(page, IDC_IP_CHECK);
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_NEED_IP_ADDRESS)) return false;
          HWND page = CurrentPage(*sheet);
          Click(page, IDC_IP_CHECK);
          // The IP box is unticked again so only the page range is judged. "1-" has no end and is
          // refused; "1-3,5,9-*" is then accepted.
          Click(page, IDC_PAGES_CHECK);
          SetDlgItemTextW(page, IDC_PAGES_LIST, L"1-");
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
        [=] {
          if (!BoxShown(IDS_BAD_PAGE_RANGE)) return false;
          SetDlgItemTextW(CurrentPage(*sheet), IDC_PAGES_LIST, L"1-3,5,9-*");
          PostMessageW(*sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
          return true;
        },
    };
  });
  EXPECT_TRUE(BoxShown(IDS_NEED_ACCESS_COUNT));
  EXPECT_TRUE(BoxShown(IDS_NEED_IP_ADDRESS));
  EXPECT_TRUE(BoxShown(IDS_BAD_PAGE_RANGE));
  const std::string trace = mark.Since();
  EXPECT_NE(trace.find("QRMSCusTemplate_SetAccessCount(custemplate#"), std::string::npos);
  EXPECT_NE(trace.find("count=0)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("pages=\"1-3,5,9-*\""), std::string::npos) << trace;
  DeleteListed(Unique(L"Edit messages"));
}

TEST_F(TemplatePages, EditAndSaveKeepsEveryEntry) {
  // A template with two identifications, one in a language the system cannot name, two users and
  // a request address, stored directly through the library.
  QRMSCusTemplateHandle handle = nullptr;
  // The template is built and saved directly through the library, then found again by scanning
  // every stored index.
  ASSERT_EQ(QRMSCusTemplate_Create(&handle), QRMS_S_OK);
  QRMSCusTemplate_SetIdentification(handle, 0, 1033, Unique(L"Kept entries").c_str(), L"first");
  // Identification index 1 uses 0x7C7C, which the trace shows in decimal as 31868.
  QRMSCusTemplate_SetIdentification(handle, 1, 0x7C7C, L"Unnamed language", L"second");
  QRMSCusTemplate_SetUserAndRights(handle, L"a@example.com", QRMS_RIGHT_VIEW);
  QRMSCusTemplate_SetUserAndRights(handle, L"b@example.com", QRMS_RIGHT_PRINTHIGH);
  QRMSCusTemplate_SetRequestAdditionalPermission(handle, QRMS_REQUEST_MAIL_ADDRESS,
                                                 L"owner@example.com");
  ASSERT_EQ(QRMSCusTemplate_Save(handle, nullptr), QRMS_S_OK);
  QRMSCusTemplate_Release(handle);

  // The list is filled once; a second page instance would restart the library, so list it by hand
  // through the same code path: delete and re-create the rows is not needed, the edit works on a
  // loaded handle.
  int32_t count = 0;
  QRMSCusTemplate_GetCount(nullptr, &count);
  QRMSCusTemplateHandle loaded = nullptr;
  // Loads each stored template and keeps the first one whose identification shown for 1033 has the
  // unique name; every other handle is released. The loop stops as soon as one is kept.
  for (int32_t i = 0; i < count && !loaded; ++i) {
    QRMSCusTemplateHandle candidate = nullptr;
    if (QRMSCusTemplate_Load(i, &candidate, 0) != QRMS_S_OK) continue;
    CString name, description;
    ShownIdentification(candidate, 1033, name, description);
    if (name == Unique(L"Kept entries").c_str()) loaded = candidate;
    else QRMSCusTemplate_Release(candidate);
  }
  ASSERT_NE(loaded, nullptr);

  const TraceMark mark;
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  // The sheet is built directly on the loaded handle rather than through the shared page.
  sheet.AddEditPages(loaded);
  HWND window = nullptr;
  std::vector<Script::Step> steps = {
      [&] { return (window = FindDialog(L"Edit Custom Rights Policy Template")) != nullptr; },
      [&] {
        // Both entries are listed, the unnamed one by its number.
        HWND page = CurrentPage(window);
        auto* list =
            dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(GetDlgItem(page, IDC_IDENT_LIST)));
        // Waits until the first page lists both identifications, then posts a switch to page 1.
        if (!list || list->GetItemCount() != 2) return false;
        PostMessageW(window, PSM_SETCURSEL, 1, 0);
        return true;
      },
      [&] {
        HWND page = CurrentPage(window);
        if (!page || !GetDlgItem(page, IDC_USERS_LIST)) return false;
        // The same address in another case selects the listed one.
        static_cast<CUserRightEditPage*>(sheet.pages().at(1))->AddUsers(L"A@EXAMPLE.COM", false);
        // Calling AddUsers with the same address in upper case must not add a third user; the
        // counts below stay at 2.
        PostMessageW(window, PSM_PRESSBUTTON, PSBTN_OK, 0);
        return true;
      },
  };
  {
    Script script(steps);
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  }
  EXPECT_EQ(sheet.pages().users.table().size(), 2u);
  EXPECT_EQ(sheet.pages().identification.entries().size(), 2u);
  EXPECT_EQ(sheet.SaveTemplate(), QRMS_S_OK);
  EXPECT_TRUE(g_boxes.empty());

  const std::string trace = mark.Since();
  EXPECT_NE(trace.find("lcid=31868 name=\"Unnamed language\""), std::string::npos) << trace;
  EXPECT_EQ(CountOf(trace, "QRMSCusTemplate_SetIdentification("), 2u);
  // The a entry must be followed directly by another SetUserAndRights call, and the b entry
  // directly by Save. This pins the order a, b, Save with nothing between them.
  EXPECT_NE(trace.find("user=\"a@example.com\" rights=0x00000002) -> "
                       "0x00000000\nQRMSCusTemplate_SetUserAndRights("),
            std::string::npos);
  EXPECT_NE(
      trace.find("user=\"b@example.com\" rights=0x0000000A) -> 0x00000000\nQRMSCusTemplate_Save("),
      std::string::npos);
  // The upper-case address is never written as a user.
  EXPECT_EQ(trace.find("A@EXAMPLE.COM\" rights"), std::string::npos);
  EXPECT_NE(trace.find("kind=1 text=\"owner@example.com\""), std::string::npos) << trace;

  int32_t entries = 0;
  QRMSCusTemplate_GetIdentificationCount(loaded, &entries);
  EXPECT_EQ(entries, 2);
  int32_t users = 0;
  QRMSCusTemplate_GetUserAndRightsCount(loaded, &users);
  EXPECT_EQ(users, 2);
  // Deletes the stored file before releasing the handle, so the run leaves nothing behind.
  QRMSCusTemplate_DeleteFile(loaded);
  QRMSCusTemplate_Release(loaded);
}

TEST_F(TemplatePages, UntickingTheRequestBoxRemovesTheStoredAddress) {
  QRMSCusTemplateHandle handle = nullptr;
  ASSERT_EQ(QRMSCusTemplate_Create(&handle), QRMS_S_OK);
  QRMSCusTemplate_SetIdentification(handle, 0, 1033, Unique(L"Request box").c_str(), L"d");
  QRMSCusTemplate_SetUserAndRights(handle, L"a@example.com", QRMS_RIGHT_VIEW);
  QRMSCusTemplate_SetRequestAdditionalPermission(handle, QRMS_REQUEST_MAIL_ADDRESS,
                                                 L"owner@example.com");
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  // The handle is never saved, so no file needs cleaning up; page 1 is shown first.
  sheet.AddEditPages(handle);
  sheet.SetActivePage(1);
  HWND window = nullptr;
  Script script({
      [&] { return (window = FindDialog(L"Edit Custom Rights Policy Template")) != nullptr; },
      [&] {
        HWND page = CurrentPage(window);
        if (!page || !GetDlgItem(page, IDC_USERS_LIST)) return false;
        // The step waits until the page shows the stored address as ticked. If that never happens
        // the script gives up, the sheet is cancelled and the assertion on DoModal fails.
        if (IsDlgButtonChecked(page, IDC_REQUEST_CHECK) != BST_CHECKED) return false;
        Click(page, IDC_REQUEST_CHECK);
        PostMessageW(window, PSM_PRESSBUTTON, PSBTN_OK, 0);
        return true;
      },
  });
  ASSERT_EQ(sheet.DoModal(), IDOK);
  // The users page is applied explicitly after the sheet closes; only then is the template read
  // back.
  sheet.pages().users.ApplyToTemplate();
  wchar_t* text = nullptr;
  int32_t kind = 0;
  QRMSCusTemplate_GetRequestAdditionalPermission(handle, &text, &kind);
  EXPECT_EQ(text, nullptr);
  // The buffer is released only when one was returned.
  if (text) QRMS_ReleaseBuffer(text);
  QRMSCusTemplate_Release(handle);
}

TEST_F(TemplatePages, AFailedDeleteKeepsTheRowAndSaysSo) {
  std::vector<std::string> notes;
  const int row =
      CreateThroughWizard(Unique(L"Delete me").c_str(), notes, {}, MinimalAccess::MinimalWizard);
  ASSERT_GE(row, 0);
  CListCtrl& list = Manager().page.list();
  const int rows = list.GetItemCount();
  SelectOnly(list, row);
  // The yes answer stays in force for both deletes in this test; SetUp resets it for the next
  // test.
  g_boxAnswer = IDYES;
  // The file goes away behind the library's back, so its delete fails.
  const std::wstring stored = LastSavedFile();
  ASSERT_FALSE(stored.empty());
  const std::wstring aside = stored + L".aside";
  // With the file moved aside, the library's delete fails. It is moved back right after, so the
  // template stays intact for the second delete.
  ASSERT_TRUE(MoveFileW(stored.c_str(), aside.c_str()));
  Manager().page.OnDelete();
  ASSERT_TRUE(MoveFileW(aside.c_str(), stored.c_str()));
  EXPECT_EQ(list.GetItemCount(), rows);
  ASSERT_EQ(g_boxes.size(), 2u);  // the question, then why the file is still there
  EXPECT_EQ(g_boxes[0].stringId, static_cast<UINT>(IDS_DELETE_TEMPLATE));

  g_boxes.clear();
  const int32_t before = StoredCount();
  // The row is looked up again by name before the second delete.
  SelectOnly(list, ListedRow(list, Unique(L"Delete me").c_str()));
  Manager().page.OnDelete();
  EXPECT_EQ(list.GetItemCount(), rows - 1);
  EXPECT_EQ(StoredCount(), before - 1);
}

// The local time, moved on by a number of days that a test sets.
int g_daysAhead = 0;
// Converts local time to a FILETIME, which counts 100 ns ticks, so one day is 86,400 s times
// 10,000,000, or 864,000,000,000 ticks. Two days add 1,728,000,000,000. Going through FILETIME
// carries over month and year ends. A negative day count wraps in unsigned arithmetic and so moves
// the clock back.
SYSTEMTIME ShiftedClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME file;
  SystemTimeToFileTime(&now, &file);
  ULARGE_INTEGER value = {{file.dwLowDateTime, file.dwHighDateTime}};
  value.QuadPart += static_cast<ULONGLONG>(g_daysAhead) * 864000000000ULL;
  file = {value.LowPart, value.HighPart};
  FileTimeToSystemTime(&file, &now);
  return now;
}

TEST_F(TemplatePages, ExpirationAndWatermarkRefusalsInTheEditSheet) {
  QRMSCusTemplateHandle handle = nullptr;
  ASSERT_EQ(QRMSCusTemplate_Create(&handle), QRMS_S_OK);
  QRMSCusTemplate_SetIdentification(handle, 0, 1033, L"Refusals", L"d");
  QRMSCusTemplate_SetUserAndRights(handle, L"a@example.com", QRMS_RIGHT_VIEW);
  g_daysAhead = 0;
  // The page reads the time through this hook. The previous clock is kept and restored after the
  // sheet closes.
  LocalClock previous = SetExpirationClock(ShiftedClock);
  CPolicyTemplateEditSheet sheet(L"Edit Custom Rights Policy Template");
  sheet.AddEditPages(handle);
  // Page 2 is shown first; the step waits for its expire-on-date control.
  sheet.SetActivePage(2);
  HWND window = nullptr;
  Script script({
      [&] { return (window = FindDialog(L"Edit Custom Rights Policy Template")) != nullptr; },
      [&] {
        HWND page = CurrentPage(window);
        if (!page || !GetDlgItem(page, IDC_EXPIRE_ON_DATE)) return false;
        Click(page, IDC_EXPIRE_ON_DATE);
        return true;
      },
      [&] {
        // Tomorrow, as the page proposes, has passed once the clock is two days on.
        g_daysAhead = 2;
        PostMessageW(window, PSM_PRESSBUTTON, PSBTN_OK, 0);
        return true;
      },
      [&] {
        if (!BoxShown(IDS_EXPIRATION_INVALID)) return false;
        // The clock goes back to real time before the watermark steps, so the final OK accepts the
        // expiration.
        g_daysAhead = 0;
        PostMessageW(window, PSM_SETCURSEL, 3, 0);
        return true;
      },
      [&] {
        HWND page = CurrentPage(window);
        if (!page || !GetDlgItem(page, IDC_WATERMARK_CHECK)) return false;
        Click(page, IDC_WATERMARK_CHECK);
        PostMessageW(window, PSM_PRESSBUTTON, PSBTN_OK, 0);
        return true;
      },
      [&] {
        if (!BoxShown(IDS_NEED_WATERMARK)) return false;
        // Unticking the watermark clears its refusal, and this OK is the one that closes the sheet
        // with IDOK.
        Click(CurrentPage(window), IDC_WATERMARK_CHECK);
        PostMessageW(window, PSM_PRESSBUTTON, PSBTN_OK, 0);
        return true;
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  SetExpirationClock(previous);
  EXPECT_TRUE(BoxShown(IDS_EXPIRATION_INVALID));
  EXPECT_TRUE(BoxShown(IDS_NEED_WATERMARK));
  // The accepted moment (tomorrow by the real clock) is what the page writes.
  const TraceMark mark;
  // The mark is taken after the sheet closes, so the trace checked below holds only what
  // ApplyToTemplate writes.
  sheet.pages().expiration.ApplyToTemplate();
  EXPECT_NE(mark.Since().find("QRMSCusTemplate_SetContentExpirationII("), std::string::npos);
  QRMSCusTemplate_Release(handle);
}

TEST_F(TemplatePages, AddUserDialogValidatesAndBrowsesTheDirectory) {
  FakePickers& pickers = Manager().pickers;
  // The shared fake's browse returns this address with S_OK; the last line puts the result back to
  // S_FALSE.
  pickers.directoryAnswer = L"picked@example.com";
  pickers.directoryResult = S_OK;
  // Built with a default OutlookApplication; browsing reaches only the fake pickers.
  CAddUserOrGroupDlg dialog(OutlookApplication{});
  HWND window = nullptr;
  std::wstring afterBrowse;
  bool okWhenEmpty = true;
  Script script({
      [&] { return (window = FindDialog(L"Add User or Group")) != nullptr; },
      [&] {
        // Records whether OK is enabled while the address box is still empty.
        okWhenEmpty = IsWindowEnabled(GetDlgItem(window, IDOK)) != FALSE;
        SetDlgItemTextW(window, IDC_ADDUSER_ADDRESS, L"typed@example.com");
        Click(window, IDC_ADDUSER_BROWSE);
        return true;
      },
      [&] {
        wchar_t text[256] = {};
        GetDlgItemTextW(window, IDC_ADDUSER_ADDRESS, text, 256);
        afterBrowse = text;
        // A double semicolon leaves an empty address between the two real ones.
        SetDlgItemTextW(window, IDC_ADDUSER_ADDRESS, L"good@example.com;;other@example.com");
        Click(window, IDOK);
        return true;
      },
      [&] {
        // Waits for the refusal box; RecordBox does not block, so the dialog stays open for the
        // corrected text.
        if (g_boxes.empty()) return false;
        SetDlgItemTextW(window, IDC_ADDUSER_ADDRESS, L"good@example.com; other@example.com ; ");
        Click(window, IDOK);
        return true;
      },
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(okWhenEmpty);
  // Browsing appends the picked address after the typed one, joined by a semicolon.
  EXPECT_EQ(afterBrowse, L"typed@example.com;picked@example.com");
  EXPECT_EQ(pickers.directoryCalls, 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].stringId, static_cast<UINT>(IDS_BAD_EMAIL));
  // The box text quotes the empty address as two single quotes.
  EXPECT_NE(g_boxes[0].text.find(L"''"), std::wstring::npos);  // the empty address
  // The accepted text is kept exactly as typed, spaces and trailing semicolon included.
  EXPECT_EQ(dialog.addresses_, L"good@example.com; other@example.com ; ");
  pickers.directoryResult = S_FALSE;
}

}  // namespace
