// Device contexts, drawing objects and menus: owners of the GDI handles with the drawing calls the
// editor's owner-drawn controls make.
#ifndef SEALSUITE_WINFRAME_GDI_H
#define SEALSUITE_WINFRAME_GDI_H

#include "geometry.h"
#include "wide_text.h"

#include <windows.h>

class CWnd;

// Owns at most one GDI handle, deleted by the destructor; copying is removed so two wrappers never
// delete the same handle.
class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  // Assigning this directly skips deleting the handle already held.
  HGDIOBJ m_hObject = nullptr;
  BOOL DeleteObject();
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
};

class CFont : public CGdiObject {
 public:
  // The conversion does not check that the held object is a font.
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                  BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                  BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, const wchar_t* faceName);
  BOOL CreateFontIndirect(const LOGFONTW* font);
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // A failed creation leaves the handle null without reporting it.
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  BOOL CreateSolidBrush(COLORREF colour);
  BOOL CreateSysColorBrush(int index);
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  // The handle is set directly, which is fine only because a new pen holds nothing yet.
  CPen(int style, int width, COLORREF colour) { m_hObject = ::CreatePen(style, width, colour); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  BOOL LoadBitmap(UINT id);
  int GetBitmap(BITMAP* info) const;
};

// Deletes its context only when owned_ is set, which only CreateCompatibleDC does; a context
// passed to the constructor stays the caller's.
class CDC {
 public:
  CDC() = default;
  explicit CDC(HDC dc) : m_hDC(dc) {}
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  static CDC* FromHandle(HDC dc);
  BOOL Attach(HDC dc);
  HDC Detach();
  BOOL CreateCompatibleDC(CDC* other);
  BOOL DeleteDC();

  void FillSolidRect(LPCRECT rect, COLORREF colour);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
  // brush must point to a wrapper; its handle is taken through the HBRUSH conversion.
  void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, *brush); }
  void FillRect(LPCRECT rect, HBRUSH brush) { ::FillRect(m_hDC, rect, brush); }
  void FrameRect(LPCRECT rect, HBRUSH brush) { ::FrameRect(m_hDC, rect, brush); }
  int DrawText(const wchar_t* text, int count, LPRECT rect, UINT format) {
    return ::DrawTextW(m_hDC, text, count, rect, format);
  }
  int DrawText(const CString& text, LPRECT rect, UINT format) {
    // The length comes from the string, so text holding a null character is drawn whole.
    return DrawText(text, text.GetLength(), rect, format);
  }
  CSize GetTextExtent(const wchar_t* text, int count) const;
  CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
  COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  void DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSource, int ySource,
              DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, xSource, ySource,
                    rop);
  }
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  // Returns the handle selected before; it should be selected back before the new object is
  // deleted.
  HGDIOBJ SelectObject(CGdiObject* object) { return ::SelectObject(m_hDC, object->m_hObject); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  // The value returned is the level that RestoreDC takes; RestoreDC also accepts -1 for the latest
  // save.
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

 protected:
  // Set only for contexts this wrapper created and must delete.
  bool owned_ = false;
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  // rcPaint here bounds the area that needs redrawing during this paint.
  PAINTSTRUCT m_ps = {};

 private:
  // Kept for EndPaint in the destructor.
  HWND window_;
};

class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  // ReleaseDC needs the same window that GetDC was given.
  HWND window_;
};

// Has no destructor, so the menu handle is never destroyed by the wrapper.
class CMenu {
 public:
  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  // A wrapper that lives as long as the menu handle is in use by the caller.
  static CMenu* FromHandle(HMENU menu);
  // The defaults suit a separator, which needs no id or text.
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
    return ::AppendMenuW(m_hMenu, flags, id, text);
  }
};

#endif
