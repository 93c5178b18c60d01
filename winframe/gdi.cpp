/*
 * Implements thin owners of GDI handles: drawing objects, device contexts with paint and client
 * variants, and a menu wrapper. Every Create or Load method deletes the object already held first,
 * so a wrapper holds one handle at a time, and destructors free what they own. FromHandle for CDC
 * and CMenu keeps one wrapper per handle in a static map for the rest of the program, for handles
 * owned elsewhere.
 */
#include "gdi.h"

#include "window.h"

#include <map>
#include <memory>

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // The handle is cleared even when deletion fails, so the destructor never deletes it a second
  // time.
  const BOOL deleted = ::DeleteObject(m_hObject);
  m_hObject = nullptr;
  return deleted;
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // A held handle is never replaced here; the caller must Detach or DeleteObject first.
  if (m_hObject || !object) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                       BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
                       const wchar_t* faceName) {
  DeleteObject();
  m_hObject =
      ::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                    charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceName);
  return m_hObject != nullptr;
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
  DeleteObject();
  m_hObject = ::CreateFontIndirectW(font);
  return m_hObject != nullptr;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
  DeleteObject();
  m_hObject = ::CreateSolidBrush(colour);
  return m_hObject != nullptr;
}

// The brush takes the system colour as it is now and will not follow later colour changes.
BOOL CBrush::CreateSysColorBrush(int index) { return CreateSolidBrush(::GetSysColor(index)); }

BOOL CBitmap::LoadBitmap(UINT id) {
  DeleteObject();
  m_hObject = ::LoadBitmapW(ResourceInstance(), MAKEINTRESOURCEW(id));
  return m_hObject != nullptr;
}

int CBitmap::GetBitmap(BITMAP* info) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), info); }

CDC::~CDC() {
  // Only contexts made by CreateCompatibleDC are deleted; ones wrapped from a handle are left to
  // their owner.
  if (owned_) DeleteDC();
}

CDC* CDC::FromHandle(HDC dc) {
  // Wrappers for device contexts of others: one per handle, never owning it.
  static std::map<HDC, std::unique_ptr<CDC>> wrappers;
  // operator[] inserts an empty slot for an unseen handle, so a null dc also gets a wrapper.
  auto& slot = wrappers[dc];
  if (!slot) slot = std::make_unique<CDC>(dc);
  return slot.get();
}

BOOL CDC::Attach(HDC dc) {
  if (m_hDC || !dc) return FALSE;
  m_hDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  // Ownership passes to the caller, so the destructor will not delete the returned context.
  owned_ = false;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* other) {
  // A null other makes a context compatible with the screen.
  m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
  owned_ = m_hDC != nullptr;
  return owned_;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  const BOOL deleted = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  owned_ = false;
  return deleted;
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
  // ExtTextOut with ETO_OPAQUE and no text fills the rectangle with the background colour; the
  // previous colour is restored afterwards.
  const COLORREF before = ::SetBkColor(m_hDC, colour);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, before);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  // Width and height become right and bottom: (10, 20, 30, 5) gives {10, 20, 40, 25}.
  const RECT rect = {x, y, x + cx, y + cy};
  FillSolidRect(&rect, colour);
}

CSize CDC::GetTextExtent(const wchar_t* text, int count) const {
  SIZE size = {0, 0};
  ::GetTextExtentPoint32W(m_hDC, text, count, &size);
  return CSize(size);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT before = {0, 0};
  ::MoveToEx(m_hDC, x, y, &before);
  return CPoint(before.x, before.y);
}

// BeginPaint fills m_ps and validates the update region; EndPaint must follow, which the
// destructor does.
CPaintDC::CPaintDC(CWnd* wnd) : window_(wnd->m_hWnd) { m_hDC = ::BeginPaint(window_, &m_ps); }
CPaintDC::~CPaintDC() {
  ::EndPaint(window_, &m_ps);
  m_hDC = nullptr;
}

// A null window gives a context for the whole screen.
CClientDC::CClientDC(CWnd* wnd) : window_(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(window_); }
CClientDC::~CClientDC() {
  ::ReleaseDC(window_, m_hDC);
  m_hDC = nullptr;
}

CMenu* CMenu::FromHandle(HMENU menu) {
  // A null menu gets no wrapper.
  if (!menu) return nullptr;
  static std::map<HMENU, std::unique_ptr<CMenu>> wrappers;
  auto& slot = wrappers[menu];
  if (!slot) {
    slot = std::make_unique<CMenu>();
    slot->m_hMenu = menu;
  }
  return slot.get();
}
