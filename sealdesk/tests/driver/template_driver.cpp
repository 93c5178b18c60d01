// Drives sealdesk's create-template wizard from outside the program, as a user would, and saves a
// picture of the wizard at each step:
//   template_driver.exe create NAME USER SHOT_FOLDER
// Prints "created" once the wizard finished; exits non-zero when a window does not come in time.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kWizardBanner = 8755;
constexpr int kNextButton = 0x3024;

bool WaitFor(const std::function<bool()>& ready, int milliseconds = 20000) {
  for (int waited = 0; waited < milliseconds; waited += 50) {
    if (ready()) return true;
    Sleep(50);
  }
  return false;
}

HWND g_found = nullptr;

BOOL CALLBACK FindWizard(HWND window, LPARAM) {
  if (IsWindowVisible(window) && GetDlgItem(window, kWizardBanner)) {
    g_found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindTemplatesPage(HWND window, LPARAM) {
  if (GetDlgItem(window, 1007) && GetDlgItem(window, 1033) && GetDlgItem(window, 1072)) {
    g_found = window;
    return FALSE;
  }
  return TRUE;
}

HWND Page(HWND wizard) {
  return reinterpret_cast<HWND>(SendMessageW(wizard, PSM_GETCURRENTPAGEHWND, 0, 0));
}

bool PageHas(HWND wizard, int id) {
  HWND page = Page(wizard);
  return page && GetDlgItem(page, id) && IsWindowVisible(page);
}

void Command(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The window's pixels as they are on the screen, as a 24-bit BMP file.
void SaveShot(HWND window, const std::wstring& path) {
  Sleep(300);
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  BITMAPFILEHEADER file = {
      0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + imageBytes),
      0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(out, &file, sizeof(file), &written, nullptr);
  WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr);
  WriteFile(out, bits, imageBytes, &written, nullptr);
  CloseHandle(out);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Types a field of a dialog that another process shows. The window can be found by its caption
// before its initialisation has run, and that initialisation fills the fields itself: wait until
// the dialog is shown, then set the text until the field holds it.
bool FillField(HWND dialog, int id, const wchar_t* text) {
  return WaitFor([&] {
    HWND field = GetDlgItem(dialog, id);
    if (!IsWindowVisible(dialog) || !field) return false;
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    // WM_GETTEXT itself: GetWindowText of another process's window reads no control's text.
    wchar_t held[512] = {};
    SendMessageW(field, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(held));
    return std::wstring(held) == text;
  });
}

int Fail(const char* what) {
  std::fprintf(stderr, "template_driver: %s\n", what);
  return 1;
}

int Create(const wchar_t* name, const wchar_t* user, const std::wstring& shots) {
  HWND main = nullptr;
  if (!WaitFor([&] { return (main = FindWindowW(L"#32770", L"sealdesk")) != nullptr; }, 60000))
    return Fail("no main window");
  g_found = nullptr;
  EnumChildWindows(main, FindTemplatesPage, 0);
  HWND templates = g_found;
  if (!templates) return Fail("no templates page");
  Command(templates, 1033);
  HWND wizard = nullptr;
  if (!WaitFor([&] {
        g_found = nullptr;
        EnumWindows(FindWizard, 0);
        return (wizard = g_found) != nullptr;
      }))
    return Fail("no wizard");
  if (!WaitFor([&] { return PageHas(wizard, 1046); })) return Fail("no identification page");
  SaveShot(wizard, shots + L"\\wizard_1_identification.bmp");
  Command(Page(wizard), 1013);
  HWND dialog = nullptr;
  if (!WaitFor([&] {
        return (dialog = FindWindowW(L"#32770", L"Identification Information")) != nullptr;
      }))
    return Fail("no identification dialog");
  if (!FillField(dialog, 22190, name) || !FillField(dialog, 22187, L"Made through the wizard"))
    return Fail("the identification dialog does not take its fields");
  Command(dialog, IDOK);
  if (!WaitFor(
          [&] { return !IsWindow(dialog) && IsWindowEnabled(GetDlgItem(wizard, kNextButton)); }))
    return Fail("identification not taken");
  PostMessageW(wizard, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
  if (!WaitFor([&] { return PageHas(wizard, 1048); })) return Fail("no users page");
  Command(Page(wizard), 1013);
  if (!WaitFor([&] { return (dialog = FindWindowW(L"#32770", L"Add User or Group")) != nullptr; }))
    return Fail("no add-user dialog");
  if (!FillField(dialog, 1068, user)) return Fail("the add-user dialog does not take the address");
  Command(dialog, IDOK);
  if (!WaitFor([&] { return !IsWindow(dialog); })) return Fail("user not taken");
  // "Print with high resolution" ticked with the space bar, as the keyboard does.
  HWND rights = GetDlgItem(Page(wizard), 1050);
  SendMessageW(rights, LB_SETCURSEL, 3, 0);
  SendMessageW(rights, WM_CHAR, L' ', 0);
  if (!WaitFor([&] { return IsWindowEnabled(GetDlgItem(wizard, kNextButton)) != FALSE; }))
    return Fail("no rights taken");
  SaveShot(wizard, shots + L"\\wizard_2_users.bmp");
  PostMessageW(wizard, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
  if (!WaitFor([&] { return PageHas(wizard, 1054); })) return Fail("no expiration page");
  SaveShot(wizard, shots + L"\\wizard_3_expiration.bmp");
  PostMessageW(wizard, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
  if (!WaitFor([&] { return PageHas(wizard, 1064); })) return Fail("no extended page");
  SaveShot(wizard, shots + L"\\wizard_4_extended.bmp");
  RECT first;
  GetWindowRect(Page(wizard), &first);
  // Back and Next again: the page must come back where it was.
  PostMessageW(wizard, PSM_PRESSBUTTON, PSBTN_BACK, 0);
  if (!WaitFor([&] { return PageHas(wizard, 1054); })) return Fail("no way back");
  PostMessageW(wizard, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
  if (!WaitFor([&] { return PageHas(wizard, 1064); })) return Fail("no way forward");
  RECT again;
  GetWindowRect(Page(wizard), &again);
  SaveShot(wizard, shots + L"\\wizard_5_extended_again.bmp");
  if (first.left != again.left || first.top != again.top)
    return Fail("the page moved after Back and Next");
  PostMessageW(wizard, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
  if (!WaitFor([&] { return !IsWindow(wizard); })) return Fail("wizard did not finish");
  std::printf("created\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 5 && std::wstring(argv[1]) == L"create") return Create(argv[2], argv[3], argv[4]);
  return Fail("usage: template_driver create NAME USER SHOT_FOLDER");
}
