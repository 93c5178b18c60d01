// Owner-drawn controls that show PNG resources through the engine: an image button with an
// optional caption, and a static that shows an image, a text or both.
#ifndef SEALSUITE_SEALDESK_PNG_CONTROLS_H
#define SEALSUITE_SEALDESK_PNG_CONTROLS_H

#include "winframe.h"

class CPNGButton : public CButton {
 public:
  void SetImages(UINT normal, UINT disabled, UINT hot) {
    m_normalImage = normal;
    m_disabledImage = disabled;
    m_hotImage = hot;
  }
  void SetCaption(const wchar_t* caption) { m_caption = caption; }
  void SetTextColor(COLORREF colour) { m_textColour = colour; }
  void SetHot(BOOL hot) { m_hot = hot; }
  void SetFlat(BOOL flat) { m_flat = flat; }

  void DrawItem(LPDRAWITEMSTRUCT item) override;

  // Image left and caption rectangle of DrawImageAndText for an image of width n, a caption of
  // width cx and a button of w x h.
  static void CaptionLayout(int n, int cx, int w, int h, int& imageLeft, int& imageTop, RECT& caption);

 private:
  void DrawImage(HDC dc, UINT image, int w, int h, bool pressed);
  void DrawImageAndText(HDC dc, UINT image, const RECT& item, bool pressed, bool enabled);
  void DrawEdges(HDC dc, const RECT& item, bool pressed, bool focus);

  UINT m_normalImage = 0;
  UINT m_disabledImage = 0;
  UINT m_hotImage = 0;
  int m_focusInset = 3;
  BOOL m_hot = FALSE;
  CString m_caption;
  COLORREF m_textColour = 0;
  int m_pressedOffsetX = 1;
  int m_pressedOffsetY = 1;
  BOOL m_flat = FALSE;
};

class CPNGStatic : public CStatic {
 public:
  enum Mode { kText = 0, kImage = 1, kImageAndText = 2 };
  void SetImage(UINT id, BOOL stretch) {
    m_imageId = id;
    m_stretch = stretch;
  }
  void SetMode(int mode) { m_mode = mode; }
  void SetBand(BOOL band) { m_band = band; }
  void SetText(const wchar_t* text, int margin) {
    m_text = text;
    m_textMargin = margin;
  }

  void DrawItem(LPDRAWITEMSTRUCT item) override;

 private:
  BOOL m_stretch = FALSE;
  UINT m_imageId = 0;
  int m_mode = kText;
  BOOL m_band = FALSE;
  int m_textMargin = 0;
  CString m_text;
};

#endif
