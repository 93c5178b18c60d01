/*
 * Loads the theme library on demand to theme a list view and to test whether visual styles are in
 * effect. It also gives small window helpers: centring one window over another inside the desktop,
 * converting wide text to the ANSI code page, and getting a parent's background brush. Theme
 * functions are looked up by name on each call, and the library is freed before returning, so
 * nothing stays loaded between calls.
 */
#include "ui_helpers.h"

#include <shlwapi.h>

#include <cstring>

namespace {

// A null module gives null without calling GetProcAddress, so a caller tests one pointer to cover
// both a missing library and a missing export.
template <typename Function>
Function Resolve(HMODULE module, const char* name) {
  return module
             ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
             : nullptr;
}

}  // namespace

int ApplyExplorerTheme(HWND list) {
  using OpenThemeDataFn = HANDLE(WINAPI*)(HWND, LPCWSTR);
  using CloseThemeDataFn = HRESULT(WINAPI*)(HANDLE);
  using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  HMODULE theme = ::LoadLibraryW(L"UxTheme.dll");
  auto open = Resolve<OpenThemeDataFn>(theme, "OpenThemeData");
  auto close = Resolve<CloseThemeDataFn>(theme, "CloseThemeData");
  auto set = Resolve<SetWindowThemeFn>(theme, "SetWindowTheme");
  int result = 1;
  // The list view theme is opened only to test that theming applies to this window and is closed
  // at once. The result is then SetWindowTheme's HRESULT (0 on success), so 1 remains only when a
  // function or the theme is unavailable.
  if (open && close && set) {
    if (HANDLE data = open(list, L"ListView")) {
      close(data);
      result = static_cast<int>(set(list, L"Explorer", nullptr));
    }
  }
  if (theme) ::FreeLibrary(theme);
  return result;
}

bool IsVisualStyleActive() {
  using FlagFn = BOOL(WINAPI*)();
  using VersionFn = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
  HMODULE theme = ::LoadLibraryW(L"UxTheme.dll");
  auto themed = Resolve<FlagFn>(theme, "IsAppThemed");
  auto active = Resolve<FlagFn>(theme, "IsThemeActive");
  // Short-circuiting keeps a missing export from being called; both the application and the system
  // must report themes on.
  bool result = themed && active && themed() && active();
  if (result) {
    HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
    auto version = Resolve<VersionFn>(controls, "DllGetVersion");
    DLLVERSIONINFO info = {};
    info.cbSize = 20;
    // Visual styles also need a common controls library whose major version is above 5; a missing
    // DllGetVersion counts as inactive.
    result = version && SUCCEEDED(version(&info)) && info.dwMajorVersion > 5;
    if (controls) ::FreeLibrary(controls);
  }
  if (theme) ::FreeLibrary(theme);
  return result;
}

POINT CenteredPosition(const RECT& parent, const RECT& window, const RECT& desktop) {
  const int parentWidth = parent.right - parent.left;
  const int parentHeight = parent.bottom - parent.top;
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  // For a parent spanning left 100 to right 500 and a window 200 wide: x = 500 - 200 - 100 = 200,
  // so the window spans 200 to 400, centred.
  POINT at = {parent.right - parentWidth / 2 - width / 2,
              parent.bottom - parentHeight / 2 - height / 2};
  // The left edge is tested first, so a window wider than the desktop is placed at desktop.left.
  if (at.x < desktop.left) at.x = desktop.left;
  else if (at.x + width > desktop.right) at.x = desktop.right - width;
  if (at.y + height > desktop.bottom) at.y = desktop.bottom - height;
  return at;
}

int CenterWindowOver(HWND parent, HWND window) {
  if (!parent || !window || !::IsWindow(parent) || !::IsWindow(window)) return 0;
  RECT parentRect, windowRect, desktop;
  ::GetWindowRect(parent, &parentRect);
  ::GetWindowRect(window, &windowRect);
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  const POINT at = CenteredPosition(parentRect, windowRect, desktop);
  ::SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return 1;
}

char* ToAnsi(char** out, const wchar_t* text) {
  const int needed =
      ::WideCharToMultiByte(CP_ACP, 0, text ? text : L"", -1, nullptr, 0, nullptr, nullptr);
  // The converter's count already includes the terminator; the extra zeroed char means a failed
  // conversion (needed 0) still yields a one-char empty string.
  char* buffer = new char[static_cast<size_t>(needed > 0 ? needed : 0) + 1]();
  if (needed > 0)
    ::WideCharToMultiByte(CP_ACP, 0, text ? text : L"", -1, buffer, needed, nullptr, nullptr);
  if (out) *out = buffer;
  return buffer;
}

HBRUSH ParentBackground(HWND control, HDC dc, UINT ctlColor) {
  HBRUSH brush = reinterpret_cast<HBRUSH>(::SendMessageW(::GetParent(control), ctlColor,
                                                         reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(control)));
  // A zero reply from the parent falls back to the button face colour.
  return brush ? brush : ::GetSysColorBrush(COLOR_3DFACE);
}
