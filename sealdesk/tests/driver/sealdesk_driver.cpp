// Drives a running sealdesk from another process for the end-to-end test. Every wait is bounded.
//   sealdesk_driver wait <caption> <ms>        the dialog window appears
//   sealdesk_driver count <caption>            prints the number of visible windows of that caption
//   sealdesk_driver state <caption>            prints tabs, page visibility and the Create button
//   state sealdesk_driver select-tab <caption> <n>   moves the tab control to tab n with the
//   keyboard sealdesk_driver about <caption>            opens About from the system menu and closes
//   it again sealdesk_driver message <caption> <ms>     prints the text of a message box and
//   presses OK sealdesk_driver close <caption>            closes the window as its close box does
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kTabControl = 1002;
constexpr int kTemplateList = 1007;
constexpr int kProfileTree = 1084;
constexpr int kCreateButton = 1033;

struct Search {
  const wchar_t* caption;
  HWND found;
  int count;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  wchar_t text[256] = {};
  wchar_t cls[64] = {};
  GetWindowTextW(hwnd, text, 256);
  GetClassNameW(hwnd, cls, 64);
  if (IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0 && wcscmp(text, search->caption) == 0) {
    if (!search->found) search->found = hwnd;
    ++search->count;
  }
  return TRUE;
}

Search Find(const wchar_t* caption) {
  Search search = {caption, nullptr, 0};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search;
}

HWND WaitFor(const wchar_t* caption, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND found = Find(caption).found) return found;
    if (GetTickCount() - start > milliseconds) return nullptr;
    Sleep(100);
  }
}

bool WaitGone(HWND hwnd, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (IsWindow(hwnd) && IsWindowVisible(hwnd)) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(100);
  }
  return true;
}

// The page of the tab control that holds the given control.
HWND PageHolding(HWND tab, int control) {
  for (HWND child = GetWindow(tab, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgItem(child, control)) return child;
  return nullptr;
}

int State(const wchar_t* caption) {
  HWND main = WaitFor(caption, 10000);
  if (!main) return 2;
  HWND tab = GetDlgItem(main, kTabControl);
  HWND templates = PageHolding(tab, kTemplateList);
  HWND watermark = PageHolding(tab, kProfileTree);
  if (!tab || !templates || !watermark) return 3;
  std::printf("tabs=%d selected=%d templates=%s watermark=%s create=%s\n",
              static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)),
              static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0)),
              IsWindowVisible(templates) ? "visible" : "hidden",
              IsWindowVisible(watermark) ? "visible" : "hidden",
              IsWindowEnabled(GetDlgItem(templates, kCreateButton)) ? "enabled" : "disabled");
  return 0;
}

int SelectTab(const wchar_t* caption, int index) {
  HWND main = WaitFor(caption, 10000);
  if (!main) return 2;
  HWND tab = GetDlgItem(main, kTabControl);
  for (int step = 0; step < 8; ++step) {
    const int current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    if (current == index) return 0;
    const WPARAM key = current < index ? VK_RIGHT : VK_LEFT;
    SendMessageW(tab, WM_KEYDOWN, key, 0);
    SendMessageW(tab, WM_KEYUP, key, 0);
    Sleep(100);
  }
  return 4;
}

int About(const wchar_t* caption) {
  HWND main = WaitFor(caption, 10000);
  if (!main) return 2;
  PostMessageW(main, WM_SYSCOMMAND, 0x10, 0);
  HWND about = WaitFor(L"About sealdesk", 10000);
  if (!about) return 5;
  std::printf("about=shown main=%s\n", IsWindowEnabled(main) ? "enabled" : "disabled");
  PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return WaitGone(about, 10000) ? 0 : 6;
}

BOOL CALLBACK PrintStatic(HWND hwnd, LPARAM) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (_wcsicmp(cls, L"Static") == 0) {
    wchar_t text[1024] = {};
    SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    if (text[0]) std::printf("%ls\n", text);
  }
  return TRUE;
}

int Message(const wchar_t* caption, DWORD milliseconds) {
  HWND box = WaitFor(caption, milliseconds);
  if (!box || GetDlgItem(box, kTabControl)) return 2;  // the main window is no message box
  EnumChildWindows(box, PrintStatic, 0);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return WaitGone(box, 10000) ? 0 : 6;
}

int Close(const wchar_t* caption) {
  HWND main = WaitFor(caption, 10000);
  if (!main) return 2;
  PostMessageW(main, WM_CLOSE, 0, 0);
  return WaitGone(main, 10000) ? 0 : 6;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 64;
  const std::wstring command = argv[1];
  const wchar_t* caption = argv[2];
  const DWORD wait = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 10000;
  int result = 64;
  if (command == L"wait") result = WaitFor(caption, wait) ? 0 : 1;
  else if (command == L"count") std::printf("%d\n", Find(caption).count), result = 0;
  else if (command == L"state") result = State(caption);
  else if (command == L"select-tab" && argc > 3) result = SelectTab(caption, _wtoi(argv[3]));
  else if (command == L"about") result = About(caption);
  else if (command == L"message") result = Message(caption, wait);
  else if (command == L"close") result = Close(caption);
  std::fflush(stdout);
  return result;
}
