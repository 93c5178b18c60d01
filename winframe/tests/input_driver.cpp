/*
 * Feeds the GUI tests their input and keeps them from hanging. Keys go through SendInput, so the
 * window in front gets them, while clicks are posted straight to one window's queue. Script runs
 * its steps from a thread timer and is found through the single global g_script, so only one
 * Script can be live at a time; Pump and any modal loop dispatch its ticks. Watchdog pings a
 * message-only window of the thread that made it from a second thread, and ends the process when
 * the ping times out.
 */
#include "input_driver.h"

#include "dialog.h"
#include "dialog_keys.h"

#include <cstdio>
#include <string>

namespace input_driver {

namespace {

INPUT KeyInput(WORD key, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// Tick gets no context, so it reaches the live script through this pointer; each Script
// constructor overwrites it.
Script* g_script = nullptr;

BOOL CALLBACK MatchCaption(HWND window, LPARAM context) {
  auto* request = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(context);
  wchar_t text[256] = {};
  ::GetWindowTextW(window, text, 256);
  // Only the first visible window with exactly that caption is taken; returning FALSE stops the
  // enumeration there.
  if (::IsWindowVisible(window) && wcscmp(text, request->first) == 0) {
    request->second = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CancelWindow(HWND window, LPARAM) {
  // Returning TRUE visits every window of the thread; each visible one gets a sheet cancel, a
  // dialog cancel and a close.
  if (::IsWindowVisible(window)) {
    ::PostMessageW(window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    // A window whose Cancel closes nothing (the editor's main window) closes as its close box does.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

}  // namespace

void PressKey(WORD key, const std::vector<WORD>& held) {
  std::vector<INPUT> inputs;
  for (WORD modifier : held) inputs.push_back(KeyInput(modifier, false));
  inputs.push_back(KeyInput(key, false));
  inputs.push_back(KeyInput(key, true));
  // Modifiers are released in reverse order: held {VK_CONTROL, VK_SHIFT} sends Ctrl down, Shift
  // down, key down, key up, Shift up, Ctrl up, all in one SendInput call.
  for (auto it = held.end(); it != held.begin();) inputs.push_back(KeyInput(*--it, true));
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void TypeText(const wchar_t* text) {
  for (; *text; ++text) {
    INPUT inputs[2] = {};
    for (INPUT& input : inputs) {
      input.type = INPUT_KEYBOARD;
      // With KEYEVENTF_UNICODE the character goes in wScan and wVk stays 0; each UTF-16 unit is
      // sent as one press and one release.
      input.ki.wScan = *text;
      input.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    ::SendInput(2, inputs, sizeof(INPUT));
  }
}

void Click(HWND window, POINT point) {
  // Posted, so the cursor does not move and the window need not be in front; nothing happens until
  // a loop pumps.
  const LPARAM at = MAKELPARAM(point.x, point.y);
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(window, WM_LBUTTONUP, 0, at);
}

void DoubleClick(HWND window, POINT point) {
  Click(window, point);
  const LPARAM at = MAKELPARAM(point.x, point.y);
  ::PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  ::PostMessageW(window, WM_LBUTTONUP, 0, at);
}

void BringToFront(HWND window) {
  ::ShowWindow(window, SW_SHOW);
  ::SetForegroundWindow(window);
  ::SetActiveWindow(window);
}

void Pump(HWND root, DWORD milliseconds) {
  // The signed difference keeps the end test right when GetTickCount wraps; the do loop runs at
  // least once, even for 0 ms.
  const DWORD end = ::GetTickCount() + milliseconds;
  MSG msg;
  do {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      KeepKeyboardOnShownPage(root, &msg);
      // A message that the framework's pretranslation takes is not dispatched.
      if (WalkPreTranslateMessage(&msg, root)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(5);
  } while (static_cast<LONG>(end - ::GetTickCount()) > 0);
}

HWND FindWindowOfThread(const wchar_t* caption) {
  std::pair<const wchar_t*, HWND> request(caption, nullptr);
  ::EnumThreadWindows(::GetCurrentThreadId(), MatchCaption, reinterpret_cast<LPARAM>(&request));
  return request.second;
}

Script::Script(std::vector<Step> steps) : steps_(std::move(steps)) {
  g_script = this;
  timer_ = ::SetTimer(nullptr, 0, 40, Tick);
}

Script::~Script() {
  ::KillTimer(nullptr, timer_);
  g_script = nullptr;
}

void CALLBACK Script::Tick(HWND, UINT, UINT_PTR, DWORD) {
  Script* script = g_script;
  if (!script || script->busy_ || script->finished()) return;
  // 250 failed ticks at 40 ms is about 10 seconds for one step; from then on every tick cancels
  // each window of the thread, and the message is printed only once.
  if (++script->ticks_ > 250) {
    // Given up: close whatever this thread has open (which need not be the active window, if
    // there is one at all), so that the test fails instead of hanging.
    if (script->ticks_ == 251) {
      std::fprintf(stderr, "script: step %zu never succeeded\n", script->index_);
      std::fflush(stderr);
    }
    ::EnumThreadWindows(::GetCurrentThreadId(), CancelWindow, 0);
    return;
  }
  // busy_ makes ticks that arrive from a modal loop opened by the step itself return at once
  // instead of running the step again.
  script->busy_ = true;
  const bool done = script->steps_[script->index_]();
  script->busy_ = false;
  if (done) {
    // A success moves on and gives the next step a fresh count of ticks.
    ++script->index_;
    script->ticks_ = 0;
  }
}

Watchdog::Watchdog(const char* what, DWORD milliseconds)
    : what_(what), milliseconds_(milliseconds) {
  // A message-only window of this thread answers for it.
  window_ =
      ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = ::CreateThread(nullptr, 0, Watch, this, 0, nullptr);
}

Watchdog::~Watchdog() {
  ::SetEvent(stop_);
  ::WaitForSingleObject(thread_, INFINITE);
  ::CloseHandle(thread_);
  ::CloseHandle(stop_);
  ::DestroyWindow(window_);
}

DWORD WINAPI Watchdog::Watch(void* context) {
  auto* self = static_cast<Watchdog*>(context);
  while (::WaitForSingleObject(self->stop_, 200) == WAIT_TIMEOUT) {
    DWORD_PTR answer = 0;
    // The window belongs to the watched thread, so the answer comes only if that thread handles
    // sent messages within milliseconds_.
    if (::SendMessageTimeoutW(self->window_, WM_NULL, 0, 0, SMTO_NORMAL, self->milliseconds_,
                              &answer))
      continue;
    // The destructor blocks on this thread without pumping, so a timeout once stop is set is not a
    // hang.
    if (::WaitForSingleObject(self->stop_, 0) == WAIT_OBJECT_0) break;
    std::fprintf(stderr, "watchdog: the windows stopped answering (%s)\n", self->what_);
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), 3);
  }
  return 0;
}

}  // namespace input_driver
