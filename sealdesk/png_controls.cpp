#include "png_controls.h"

#include "png_resource.h"

#include "graphics/dib_bitmap.h"

#include <memory>

namespace {

struct BitmapDeleter {
  void operator()(CQX_DIBitmap* bitmap) const { delete bitmap; }
};
using BitmapPtr = std::unique_ptr<CQX_DIBitmap, BitmapDeleter>;

}  // namespace

void CPNGButton::CaptionLayout(int n, int cx, int w, int h, int& imageLeft, int& imageTop, RECT& caption) {
  imageLeft = (w - n / 4 - cx - n) / 2 - 2;
  imageTop = (h - n) / 2;
  caption.left = imageLeft + n * 5 / 4;
  caption.right = caption.left + cx;
  caption.top = 0;
  caption.bottom = h;
}

void CPNGButton::DrawItem(LPDRAWITEMSTRUCT item) {
  HDC dc = item->hDC;
  const RECT rect = item->rcItem;
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  const bool focus = (item->itemState & ODS_FOCUS) != 0;
  HBRUSH background = ::CreateSolidBrush(::GetBkColor(dc));
  ::FillRect(dc, &rect, background);
  ::DeleteObject(background);
  if (IsWindowEnabled()) {
    const UINT image = m_hot ? m_hotImage : m_normalImage;
    if (m_caption.IsEmpty()) DrawImage(dc, image, w, h, pressed);
    else DrawImageAndText(dc, image, rect, pressed, true);
    DrawEdges(dc, rect, pressed, focus);
  } else if (m_caption.IsEmpty()) {
    DrawImage(dc, m_disabledImage, w, h, pressed);
  } else {
    DrawImageAndText(dc, m_disabledImage, rect, pressed, false);
  }
}

void CPNGButton::DrawImage(HDC dc, UINT image, int w, int h, bool pressed) {
  BitmapPtr bitmap(LoadPNGResource(image));
  if (!bitmap || !dc) return;
  int x = (w - bitmap->GetWidth()) / 2;
  int y = (h - bitmap->GetHeight()) / 2;
  if (pressed) x += m_pressedOffsetX, y += m_pressedOffsetY;
  DrawEngineBitmap(dc, bitmap.get(), x, y, bitmap->GetWidth(), bitmap->GetHeight());
}

void CPNGButton::DrawImageAndText(HDC dc, UINT image, const RECT& item, bool pressed, bool enabled) {
  BitmapPtr bitmap(LoadPNGResource(image));
  const int n = bitmap ? bitmap->GetWidth() : 0;
  SIZE extent = {0, 0};
  ::GetTextExtentPoint32W(dc, m_caption, m_caption.GetLength(), &extent);
  int left = 0, top = 0;
  RECT caption;
  CaptionLayout(n, extent.cx, item.right - item.left, item.bottom - item.top, left, top, caption);
  ::OffsetRect(&caption, item.left, item.top);
  const bool colour = m_textColour != 0 && enabled;
  COLORREF before = ::GetTextColor(dc);
  if (colour) ::SetTextColor(dc, m_textColour);
  else if (!enabled) ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  if (pressed) {
    ::OffsetRect(&caption, m_pressedOffsetX, m_pressedOffsetY);
    left += m_pressedOffsetX;
    top += m_pressedOffsetY;
  }
  const int mode = ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, m_caption, m_caption.GetLength(), &caption, DT_SINGLELINE | DT_VCENTER);
  ::SetBkMode(dc, mode);
  if (colour || !enabled) ::SetTextColor(dc, before);
  if (bitmap) DrawEngineBitmap(dc, bitmap.get(), item.left + left, item.top + top, n, n);
}

void CPNGButton::DrawEdges(HDC dc, const RECT& item, bool pressed, bool focus) {
  if (!m_flat) {
    const COLORREF light = ::GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    const COLORREF dark = ::GetSysColor(pressed ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
    CDC paint(dc);
    const int w = item.right - item.left;
    const int h = item.bottom - item.top;
    paint.FillSolidRect(item.left, item.top, w, 2, light);
    paint.FillSolidRect(item.left, item.top, 2, h, light);
    paint.FillSolidRect(item.right - 2, item.top, 2, h, dark);
    paint.FillSolidRect(item.left, item.bottom - 2, w, 2, dark);
    paint.Detach();
  }
  if (focus) {
    RECT inner = item;
    ::InflateRect(&inner, -m_focusInset, -m_focusInset);
    ::DrawFocusRect(dc, &inner);
  }
}

void CPNGStatic::DrawItem(LPDRAWITEMSTRUCT item) {
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  if (m_band) {
    RECT band = {rect.left + 2, rect.top, rect.right - 2, rect.bottom};
    ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_INACTIVECAPTION));
  }
  if (m_mode == kImage || m_mode == kImageAndText) {
    BitmapPtr bitmap(LoadPNGResource(m_imageId));
    if (bitmap) {
      const int w = m_stretch ? rect.right - rect.left : bitmap->GetWidth();
      const int h = m_stretch ? rect.bottom - rect.top : bitmap->GetHeight();
      DrawEngineBitmap(dc, bitmap.get(), 0, 0, w, h);
    }
  }
  if (m_mode == kText || m_mode == kImageAndText) {
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    RECT text = rect;
    text.left += m_textMargin;
    ::DrawTextW(dc, m_text, m_text.GetLength(), &text, DT_SINGLELINE | DT_VCENTER);
    ::SetBkMode(dc, mode);
  }
}
