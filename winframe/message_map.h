// Message maps: each window class lists the messages it handles between MESSAGE_MAP_BEGIN and
// MESSAGE_MAP_END; the list expands to one ProcessWindowMessage override, a plain chain of tests
// that ends in the base class's map. Reflected entries match the messages that a parent hands back
// to the control that sent them (kReflectBase + the original message).
#ifndef SEALSUITE_WINFRAME_MESSAGE_MAP_H
#define SEALSUITE_WINFRAME_MESSAGE_MAP_H

#include <windows.h>
#include <commctrl.h>

// Reflected messages: a parent gives a control the first chance at its own notifications.
constexpr UINT kReflectBase = WM_USER + 0x1C00;

// Goes in the class body; it ends in protected:, so declarations that follow it stay protected
// until the next access specifier, and the class needs one MESSAGE_MAP_BEGIN ... MESSAGE_MAP_END
// in a source file.
#define DECLARE_MESSAGE_MAP() \
 protected:                   \
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

// Opens the override's body; entries are tested in the order written and the first that returns
// TRUE ends the search, so a broad entry such as ON_MESSAGE_ID(WM_COMMAND, ...) hides any command
// entry after it. The casts silence unused-parameter warnings for a map with no entries.
#define MESSAGE_MAP_BEGIN(theClass, baseClass)                                    \
  BOOL theClass::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, \
                                      LRESULT& result) {                          \
    using BaseClass = baseClass;                                                  \
    (void)wParam;                                                                 \
    (void)lParam;                                                                 \
    (void)result;

// A message that no entry claimed goes to the base class named in MESSAGE_MAP_BEGIN; naming a
// class further up skips the maps in between.
#define MESSAGE_MAP_END()                                                  \
  return BaseClass::ProcessWindowMessage(message, wParam, lParam, result); \
  }

// --- commands from controls: handler()
#define ON_COMMAND_CODE(id, commandCode, handler)                                           \
  if (message == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (commandCode)) { \
    this->handler();                                                                        \
    result = 0;                                                                             \
    return TRUE;                                                                            \
  }
// Menu commands carry code 0 in the high word; BN_CLICKED is also 0, so this entry and
// ON_BUTTON_CLICKED match the same messages, while an accelerator's code 1 matches neither.
#define ON_COMMAND_ID(id, handler) ON_COMMAND_CODE(id, 0, handler)
// The control's handle in lParam is not passed; the handler gets no arguments.
#define ON_BUTTON_CLICKED(id, handler) ON_COMMAND_CODE(id, BN_CLICKED, handler)
#define ON_EDIT_CHANGE(id, handler) ON_COMMAND_CODE(id, EN_CHANGE, handler)
// EN_UPDATE comes before the changed text is shown, EN_CHANGE after it.
#define ON_EDIT_UPDATE(id, handler) ON_COMMAND_CODE(id, EN_UPDATE, handler)
#define ON_EDIT_KILLFOCUS(id, handler) ON_COMMAND_CODE(id, EN_KILLFOCUS, handler)
#define ON_LISTBOX_SELCHANGE(id, handler) ON_COMMAND_CODE(id, LBN_SELCHANGE, handler)
// CBN_SELENDOK comes when the user accepts a choice, CBN_SELCHANGE on every change, arrow keys in
// a closed list included.
#define ON_COMBO_SELENDOK(id, handler) ON_COMMAND_CODE(id, CBN_SELENDOK, handler)
#define ON_COMBO_SELCHANGE(id, handler) ON_COMMAND_CODE(id, CBN_SELCHANGE, handler)
#define ON_COMBO_EDITCHANGE(id, handler) ON_COMMAND_CODE(id, CBN_EDITCHANGE, handler)
#define ON_COMBO_KILLFOCUS(id, handler) ON_COMMAND_CODE(id, CBN_KILLFOCUS, handler)
#define ON_COMBO_SETFOCUS(id, handler) ON_COMMAND_CODE(id, CBN_SETFOCUS, handler)

// --- WM_NOTIFY from a control: handler(NMHDR*, LRESULT*)
#define ON_NOTIFY_CODE(notifyCode, id, handler)                                  \
  if (message == WM_NOTIFY &&                                                    \
      reinterpret_cast<NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(id) &&   \
      reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(notifyCode)) { \
    result = 0;                                                                  \
    this->handler(reinterpret_cast<NMHDR*>(lParam), &result);                    \
    return TRUE;                                                                 \
  }
// handler(UINT id, NMHDR*, LRESULT*) -> BOOL; FALSE lets the message go on.
#define ON_NOTIFY_RANGE_EX(notifyCode, firstId, lastId, handler)                   \
  if (message == WM_NOTIFY &&                                                      \
      reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(notifyCode) &&   \
      reinterpret_cast<NMHDR*>(lParam)->idFrom - static_cast<UINT_PTR>(firstId) <= \
          static_cast<UINT_PTR>(lastId) - static_cast<UINT_PTR>(firstId)) {        \
    result = 0;                                                                    \
    if (this->handler(static_cast<UINT>(reinterpret_cast<NMHDR*>(lParam)->idFrom), \
                      reinterpret_cast<NMHDR*>(lParam), &result))                  \
      return TRUE;                                                                 \
  }

// --- reflected to the control itself
#define ON_REFLECTED_NOTIFY(notifyCode, handler)                                 \
  if (message == kReflectBase + WM_NOTIFY &&                                     \
      reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(notifyCode)) { \
    result = 0;                                                                  \
    this->handler(reinterpret_cast<NMHDR*>(lParam), &result);                    \
    return TRUE;                                                                 \
  }
// The control itself receives this, so only the code in the high word is tested, not the id.
#define ON_REFLECTED_COMMAND(commandCode, handler)                               \
  if (message == kReflectBase + WM_COMMAND && HIWORD(wParam) == (commandCode)) { \
    this->handler();                                                             \
    result = 0;                                                                  \
    return TRUE;                                                                 \
  }
// HBRUSH handler(CDC*, UINT ctlColorMessage); a null brush leaves the parent's colours.
#define ON_REFLECTED_CTLCOLOR(handler)                         \
  if (message >= kReflectBase + WM_CTLCOLORMSGBOX &&           \
      message <= kReflectBase + WM_CTLCOLORSTATIC) {           \
    CDC dc(reinterpret_cast<HDC>(wParam));                     \
    HBRUSH brush = this->handler(&dc, message - kReflectBase); \
    dc.Detach();                                               \
    if (brush) {                                               \
      result = reinterpret_cast<LRESULT>(brush);               \
      return TRUE;                                             \
    }                                                          \
  }

// --- any message: LRESULT handler(WPARAM, LPARAM)
#define ON_MESSAGE_ID(msg, handler)         \
  if (message == (msg)) {                   \
    result = this->handler(wParam, lParam); \
    return TRUE;                            \
  }

// --- window messages with their unpacked arguments
#define ON_WM_CREATE()                                                  \
  if (message == WM_CREATE) {                                           \
    result = this->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam)); \
    return TRUE;                                                        \
  }
#define ON_WM_DESTROY()        \
  if (message == WM_DESTROY) { \
    this->OnDestroy();         \
    result = 0;                \
    return TRUE;               \
  }
// The message counts as handled, so OnPaint must validate the area, as BeginPaint and EndPaint do,
// or WM_PAINT keeps coming.
#define ON_WM_PAINT()        \
  if (message == WM_PAINT) { \
    this->OnPaint();         \
    result = 0;              \
    return TRUE;             \
  }
// wParam holds the SC_ command; the system uses its low four bits, so handlers compare it masked
// with 0xFFF0.
#define ON_WM_SYSCOMMAND()                                 \
  if (message == WM_SYSCOMMAND) {                          \
    this->OnSysCommand(static_cast<UINT>(wParam), lParam); \
    result = 0;                                            \
    return TRUE;                                           \
  }
// A null icon lets the system draw its default drag image.
#define ON_WM_QUERYDRAGICON()                                    \
  if (message == WM_QUERYDRAGICON) {                             \
    result = reinterpret_cast<LRESULT>(this->OnQueryDragIcon()); \
    return TRUE;                                                 \
  }
// wParam is the SIZE_ kind; the width and height are the new client area, each 16 bits unsigned.
#define ON_WM_SIZE()                                                         \
  if (message == WM_SIZE) {                                                  \
    this->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); \
    result = 0;                                                              \
    return TRUE;                                                             \
  }
// The low word is the scroll code and the high word a 16-bit thumb position, meaningful only for
// SB_THUMBPOSITION and SB_THUMBTRACK; lParam is null for the window's own scroll bar, otherwise
// the scroll bar control.
#define ON_WM_HSCROLL()                                                \
  if (message == WM_HSCROLL) {                                         \
    this->OnHScroll(LOWORD(wParam), HIWORD(wParam),                    \
                    CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); \
    result = 0;                                                        \
    return TRUE;                                                       \
  }
// wParam is the control id, 0 for a menu item; TRUE tells the system the item was drawn.
#define ON_WM_DRAWITEM()                                                                    \
  if (message == WM_DRAWITEM) {                                                             \
    this->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); \
    result = TRUE;                                                                          \
    return TRUE;                                                                            \
  }
// Unlike ON_REFLECTED_CTLCOLOR, the handler gets the original message, and its brush becomes the
// result even when null instead of the message going on to the base map. Detach takes the context
// back from the wrapper before it leaves scope; the brush must outlive the message.
#define ON_WM_CTLCOLOR()                                                                   \
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {                      \
    CDC dc(reinterpret_cast<HDC>(wParam));                                                 \
    result = reinterpret_cast<LRESULT>(                                                    \
        this->OnCtlColor(&dc, CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), message)); \
    dc.Detach();                                                                           \
    return TRUE;                                                                           \
  }
// wParam holds the MK_ button and key flags; CPoint(lParam) keeps coordinates negative when a
// captured mouse is left of or above the client area.
#define ON_MOUSE_MESSAGE(msg, handler)                        \
  if (message == (msg)) {                                     \
    this->handler(static_cast<UINT>(wParam), CPoint(lParam)); \
    result = 0;                                               \
    return TRUE;                                              \
  }
#define ON_WM_MOUSEMOVE() ON_MOUSE_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() ON_MOUSE_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() ON_MOUSE_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
// Double-clicks arrive only for a window class registered with CS_DBLCLKS.
#define ON_WM_LBUTTONDBLCLK() ON_MOUSE_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
// WM_MOUSEHOVER and WM_MOUSELEAVE arrive only after a TrackMouseEvent request for them, one per
// request.
#define ON_WM_MOUSEHOVER() ON_MOUSE_MESSAGE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE()        \
  if (message == WM_MOUSELEAVE) { \
    this->OnMouseLeave();         \
    result = 0;                   \
    return TRUE;                  \
  }
// Unlike the other mouse entries, the point is in screen coordinates; the delta is signed, in
// multiples of WHEEL_DELTA (120) per notch, and positive when the wheel turns away from the user,
// and the handler's return becomes the result.
#define ON_WM_MOUSEWHEEL()                                                                   \
  if (message == WM_MOUSEWHEEL) {                                                            \
    result = this->OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), \
                                CPoint(lParam));                                             \
    return TRUE;                                                                             \
  }
// Passes the character code, then the repeat count from the low word and the scan code and flags
// from the high word of lParam.
#define ON_WM_CHAR()                                                         \
  if (message == WM_CHAR) {                                                  \
    this->OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); \
    result = 0;                                                              \
    return TRUE;                                                             \
  }
// Only the timer id is passed; lParam, a callback when one was given, is ignored.
#define ON_WM_TIMER()                             \
  if (message == WM_TIMER) {                      \
    this->OnTimer(static_cast<UINT_PTR>(wParam)); \
    result = 0;                                   \
    return TRUE;                                  \
  }

#endif
