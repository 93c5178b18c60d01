// What the GUI tests use to act as a person: keys through the system's input queue (so the window
// in front gets them with the modifier state a keyboard gives), mouse clicks at a point of a
// window, and a script of steps that runs from a timer while modal windows are up.
#ifndef SEALSUITE_WINFRAME_TESTS_INPUT_DRIVER_H
#define SEALSUITE_WINFRAME_TESTS_INPUT_DRIVER_H

#include <windows.h>

#include <functional>
#include <vector>

namespace input_driver {

// Presses key while the held keys (VK_CONTROL, VK_SHIFT) are down, then lets all go.
void PressKey(WORD key, const std::vector<WORD>& held = {});
// Types the text character by character.
void TypeText(const wchar_t* text);

// A left click at a client point of window: button down and up, as the mouse sends them.
void Click(HWND window, POINT point);
void DoubleClick(HWND window, POINT point);

// Brings a top-level window to the front so that it gets the keyboard.
void BringToFront(HWND window);

// Handles what is queued for a while, through the framework's key handling up to root, as the
// modal loops do.
void Pump(HWND root, DWORD milliseconds = 80);

// A visible window of this thread with that caption, or null.
HWND FindWindowOfThread(const wchar_t* caption);

// Steps run one after another from a thread timer; a step that returns false is tried again on
// the next tick. A step that never succeeds ends whatever is open, so that no test hangs.
class Script {
 public:
  using Step = std::function<bool()>;
  explicit Script(std::vector<Step> steps);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  bool finished() const { return index_ == steps_.size(); }
  size_t reached() const { return index_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  std::vector<Step> steps_;
  size_t index_ = 0;
  int ticks_ = 0;
  bool busy_ = false;
  UINT_PTR timer_ = 0;
};

// Watches the thread that made it: when that thread stops answering messages for the given time
// (a hang, which no step can notice from inside), says so and ends the process with a failure.
class Watchdog {
 public:
  explicit Watchdog(const char* what, DWORD milliseconds = 10000);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static DWORD WINAPI Watch(void* self);
  const char* what_;
  DWORD milliseconds_;
  HWND window_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace input_driver

#endif
