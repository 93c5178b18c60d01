// Input as a person gives it, for the in-process window tests: mouse messages at the point a person
// clicks and keystrokes, posted to the window under that point so that the control's own handling
// (capture, focus, notifications) runs; and a stepper that acts while modal windows are up.
#ifndef SEALSUITE_SEALDESK_TESTS_PERSON_INPUT_H
#define SEALSUITE_SEALDESK_TESTS_PERSON_INPUT_H

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace person {

inline POINT CentreOf(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  return {client.right / 2, client.bottom / 2};
}

// A press and release of the left button at a point of the window's client area.
inline void Click(HWND window, POINT at) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  PostMessageW(window, WM_MOUSEMOVE, 0, where);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  PostMessageW(window, WM_LBUTTONUP, 0, where);
}
inline void Click(HWND window) { Click(window, CentreOf(window)); }
inline void ClickItem(HWND dialog, int id) { Click(GetDlgItem(dialog, id)); }

inline void DoubleClick(HWND window, POINT at) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  PostMessageW(window, WM_MOUSEMOVE, 0, where);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  PostMessageW(window, WM_LBUTTONUP, 0, where);
  PostMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
  PostMessageW(window, WM_LBUTTONUP, 0, where);
}

// Characters typed into the window that has the focus.
inline void Type(HWND window, const std::wstring& text) {
  for (wchar_t ch : text) PostMessageW(window, WM_CHAR, ch, 1);
}
// Backspace as the edit receives it (the character; a posted key-down would have the message
// loop translate a second one, queued after whatever follows).
inline void Backspaces(HWND window, int count) {
  for (int i = 0; i < count; ++i) PostMessageW(window, WM_CHAR, 8, 0x000E0001);
}
inline void Key(HWND window, UINT key) {
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  PostMessageW(window, WM_KEYDOWN, key, 1 | (scan << 16));
  PostMessageW(window, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
}

inline std::wstring Text(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// A visible top-level window of this thread with the caption.
inline HWND FindCaption(const wchar_t* caption) {
  struct Search {
    const wchar_t* caption;
    HWND found;
  } search = {caption, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        auto* s = reinterpret_cast<Search*>(context);
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (IsWindowVisible(window) && wcscmp(text, s->caption) == 0) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The label of a tree item; empty for no item.
inline std::wstring TreeItemText(HWND tree, HTREEITEM item) {
  wchar_t label[256] = {};
  TVITEMW data = {};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = label;
  data.cchTextMax = 256;
  if (!item || !TreeView_GetItem(tree, &data)) return {};
  return label;
}

// Steps run from a thread timer, each retried until it returns true; a step that waits too long
// cancels every dialog of the thread, so a test fails instead of hanging.
class Stepper {
 public:
  using Step = std::function<bool()>;
  explicit Stepper(std::vector<Step> steps) : steps_(std::move(steps)) {
    running_ = this;
    timer_ = SetTimer(nullptr, 0, 40, Tick);
  }
  ~Stepper() {
    KillTimer(nullptr, timer_);
    running_ = nullptr;
  }
  bool done() const { return next_ == steps_.size(); }
  size_t reached() const { return next_; }
  // Runs the thread's messages until every step has run (or the stepper gave up).
  void Pump() {
    MSG msg;
    while (!done() && !gave_up_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Stepper* self = running_;
    if (!self || self->busy_ || self->done()) return;
    if (++self->waited_ > 250) {
      self->gave_up_ = true;
      EnumThreadWindows(
          GetCurrentThreadId(),
          [](HWND window, LPARAM) -> BOOL {
            if (IsWindowVisible(window)) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
          },
          0);
      return;
    }
    self->busy_ = true;
    const bool advanced = self->steps_[self->next_]();
    self->busy_ = false;
    if (advanced) {
      ++self->next_;
      self->waited_ = 0;
    }
  }
  static inline Stepper* running_ = nullptr;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int waited_ = 0;
  bool busy_ = false;
  bool gave_up_ = false;
  UINT_PTR timer_ = 0;
};

}  // namespace person

#endif
