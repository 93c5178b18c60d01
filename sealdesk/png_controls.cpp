/*
 * Draws owner-drawn controls from PNG resources, decoding each image again on every paint and
 * freeing it when the drawing call returns. The button fills its parent's background, then draws
 * an image alone or an image beside a caption, then its bevel and focus mark. The static fills its
 * background, then draws an optional band, an image and a text.
 */
#include "png_controls.h"

#include "png_resource.h"
#include "ui_helpers.h"

#include "graphics/dib_bitmap.h"

#include <memory>

namespace {

// Frees the bitmaps LoadPNGResource returns, since the caller owns them.
struct BitmapDeleter {
  void operator()(CQX_DIBitmap* bitmap) const { delete bitmap; }
};
using BitmapPtr = std::unique_ptr<CQX_DIBitmap, BitmapDeleter>;

}  // namespace

void CPNGButton::CaptionLayout(int n, int cx, int w, int h, int& imageLeft, int& imageTop,
                               RECT& caption) {
  // The image, a gap of n/4 and the caption are centred as one block, then moved 2 pixels left.
  // For n=16, cx=40 and a 100x24 button, the image sits at x=18, y=4 and the caption spans 38 to
  // 78.
  imageLeft = (w - n / 4 - cx - n) / 2 - 2;
  imageTop = (h - n) / 2;
  caption.left = imageLeft + n * 5 / 4;
  caption.right = caption.left + cx;
  caption.top = 0;
  caption.bottom = h;
}

// Each listed button gets the same image for its normal, disabled and hot states, and a caption
// loaded from the string table.
void SetUpImageButtons(std::initializer_list<ImageButtonSetting> buttons) {
  for (const ImageButtonSetting& setting : buttons) {
    CString caption;
    caption.LoadString(setting.caption);
    setting.button.SetImages(setting.image, setting.image, setting.image);
    setting.button.SetCaption(caption);
  }
}

void CPNGButton::DrawItem(LPDRAWITEMSTRUCT item) {
  HDC dc = item->hDC;
  const RECT rect = item->rcItem;
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  const bool focus = (item->itemState & ODS_FOCUS) != 0;
  // The parent's button colour, as a platform button asks for it: a page drawn white behind its
  // controls gets white behind its image buttons too.
  ::FillRect(dc, &rect, ParentBackground(m_hWnd, dc, WM_CTLCOLORBTN));
  // Only an enabled button draws its bevel and focus mark, and it uses the hot image while hot_ is
  // set.
  if (IsWindowEnabled()) {
    const UINT image = hot_ ? hot_image_ : normal_image_;
    if (caption_.IsEmpty()) DrawImage(dc, image, w, h, pressed);
    else DrawImageAndText(dc, image, rect, pressed, true);
    DrawEdges(dc, rect, pressed, focus);
  } else if (caption_.IsEmpty()) {
    DrawImage(dc, disabled_image_, w, h, pressed);
  } else {
    DrawImageAndText(dc, disabled_image_, rect, pressed, false);
  }
}

void CPNGButton::DrawImage(HDC dc, UINT image, int w, int h, bool pressed) {
  BitmapPtr bitmap(LoadPNGResource(image));
  if (!bitmap || !dc) return;
  // Centres the image in the button; a press shifts it by the pressed offsets, one pixel right and
  // one down by default.
  int x = (w - bitmap->GetWidth()) / 2;
  int y = (h - bitmap->GetHeight()) / 2;
  if (pressed) x += pressed_offset_x_, y += pressed_offset_y_;
  DrawEngineBitmap(dc, bitmap.get(), x, y, bitmap->GetWidth(), bitmap->GetHeight());
}

void CPNGButton::DrawImageAndText(HDC dc, UINT image, const RECT& item, bool pressed,
                                  bool enabled) {
  BitmapPtr bitmap(LoadPNGResource(image));
  // Without a bitmap n is 0, so the caption is laid out alone and no image is drawn.
  const int n = bitmap ? bitmap->GetWidth() : 0;
  SIZE extent = {0, 0};
  ::GetTextExtentPoint32W(dc, caption_, caption_.GetLength(), &extent);
  int left = 0, top = 0;
  RECT caption;
  CaptionLayout(n, extent.cx, item.right - item.left, item.bottom - item.top, left, top, caption);
  ::OffsetRect(&caption, item.left, item.top);
  // A text colour of 0 keeps the context's own colour, and a disabled caption always turns gray.
  const bool colour = text_colour_ != 0 && enabled;
  COLORREF before = ::GetTextColor(dc);
  if (colour) ::SetTextColor(dc, text_colour_);
  else if (!enabled) ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  if (pressed) {
    ::OffsetRect(&caption, pressed_offset_x_, pressed_offset_y_);
    left += pressed_offset_x_;
    top += pressed_offset_y_;
  }
  const int mode = ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextW(dc, caption_, caption_.GetLength(), &caption, DT_SINGLELINE | DT_VCENTER);
  ::SetBkMode(dc, mode);
  // Puts back the context's colour only where it was changed.
  if (colour || !enabled) ::SetTextColor(dc, before);
  // The image is drawn as an n by n square, using its width for both sides.
  if (bitmap) DrawEngineBitmap(dc, bitmap.get(), item.left + left, item.top + top, n, n);
}

void CPNGButton::DrawEdges(HDC dc, const RECT& item, bool pressed, bool focus) {
  if (!flat_) {
    const COLORREF light = ::GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    const COLORREF dark = ::GetSysColor(pressed ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
    CDC paint(dc);
    const int w = item.right - item.left;
    const int h = item.bottom - item.top;
    // Draws two-pixel edges, light on top and left and dark on right and bottom; a press swaps the
    // two colours.
    paint.FillSolidRect(item.left, item.top, w, 2, light);
    paint.FillSolidRect(item.left, item.top, 2, h, light);
    paint.FillSolidRect(item.right - 2, item.top, 2, h, dark);
    paint.FillSolidRect(item.left, item.bottom - 2, w, 2, dark);
    paint.Detach();
  }
  if (focus) {
    // The focus rectangle sits focus_inset_ pixels inside the button, 3 by default.
    RECT inner = item;
    ::InflateRect(&inner, -focus_inset_, -focus_inset_);
    ::DrawFocusRect(dc, &inner);
  }
}

void CPNGStatic::DrawItem(LPDRAWITEMSTRUCT item) {
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  // An owner-drawn static gets no background from the system: without this, a static put back
  // from image to text mode would keep showing the image behind its text.
  ::FillRect(dc, &rect, ParentBackground(m_hWnd, dc, WM_CTLCOLORSTATIC));
  if (band_) {
    RECT band = {rect.left + 2, rect.top, rect.right - 2, rect.bottom};
    ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_INACTIVECAPTION));
  }
  if (mode_ == kImage || mode_ == kImageAndText) {
    BitmapPtr bitmap(LoadPNGResource(image_id_));
    if (bitmap) {
      // A stretched image fills the control; otherwise it keeps its natural size.
      const int w = stretch_ ? rect.right - rect.left : bitmap->GetWidth();
      const int h = stretch_ ? rect.bottom - rect.top : bitmap->GetHeight();
      // The image is drawn from the context's origin, not from the item rectangle's corner.
      DrawEngineBitmap(dc, bitmap.get(), 0, 0, w, h);
    }
  }
  if (mode_ == kText || mode_ == kImageAndText) {
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    RECT text = rect;
    // The text starts text_margin_ pixels in and is centred vertically on one line.
    text.left += text_margin_;
    ::DrawTextW(dc, text_, text_.GetLength(), &text, DT_SINGLELINE | DT_VCENTER);
    ::SetBkMode(dc, mode);
  }
}
