// The node dialog's small controls: four edits that let through only text of one shape (decimal
// number, degrees, percent, page list), the colour swatch button and the font-size combo box whose
// edit part takes digits and "%" only.
#ifndef SEALSUITE_SEALDESK_WATERMARK_CONTROLS_H
#define SEALSUITE_SEALDESK_WATERMARK_CONTROLS_H

#include "sealcore.h"
#include "watermark_rules.h"
#include "winframe.h"

// An edit that classifies its text and filters typing by the text a character would produce.
class CFilteredEdit : public CEdit {
 public:
  explicit CFilteredEdit(watermark_rules::EditKind kind) : kind_(kind) {}
  // -1 invalid, 0 partial, 1 complete.
  int GetState() const;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnChar(UINT character, UINT repeat, UINT flags);

 private:
  watermark_rules::EditKind kind_;
};

class CFloatEdit : public CFilteredEdit {
 public:
  CFloatEdit() : CFilteredEdit(watermark_rules::EditKind::Float) {}
  // The complete number rounded to the hundredth, else 0.
  float GetValue() const;
  void SetValue(float value);
};

class CIntegerEdit : public CFilteredEdit {
 public:
  CIntegerEdit() : CFilteredEdit(watermark_rules::EditKind::Integer) {}
  int GetValue() const;
  // The number followed by the degree mark U+00BA.
  void SetValue(int value);
};

class CUIntegerEdit : public CFilteredEdit {
 public:
  CUIntegerEdit() : CFilteredEdit(watermark_rules::EditKind::UInteger) {}
  int GetValue() const;
  // The number followed by mark, or plain digits when mark is 0.
  void SetValue(int value, wchar_t mark);
};

class CPageNoInputEdit : public CFilteredEdit {
 public:
  CPageNoInputEdit() : CFilteredEdit(watermark_rules::EditKind::PageList) {}
};

// A one-pixel frame along the item's edges, ending one pixel inside its right and bottom edges.
void DrawItemFrame(HDC dc, const RECT& rect);
// The background the item's parent gives buttons, under the whole item: every drawing of the node
// dialog's owner-drawn buttons, a focus change too, draws the whole button.
void FillItemBackground(const DRAWITEMSTRUCT* item);
// Their focus mark, on a button drawn afresh, when the button has the focus.
void DrawFocusMark(const DRAWITEMSTRUCT* item);

// A swatch of color_; the owner writes the colour and repaints the button.
class CColorButton : public CButton {
 public:
  CColorButton();
  ~CColorButton() override;
  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  COLORREF color_ = RGB(0, 0, 0);

 private:
  HBRUSH brush_ = nullptr;
  COLORREF brush_color_ = RGB(0, 0, 0);
};

// The size combo: its edit part is subclassed into a percent edit when it is first painted.
class CFontSizeComboBox : public CComboBox {
 public:
  bool EditAttached() const { return edit_.m_hWnd != nullptr; }

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnCtlColorEdit(WPARAM wParam, LPARAM lParam);
  void OnDestroy();

 private:
  CUIntegerEdit edit_;
};

// The preview static: paints the library renderer's memory picture, so that the picture survives
// the static's own repaints (the renderer invalidates the static after drawing).
class CRendererPreview : public CStatic {
 public:
  const QRMSWatermarkRenderHandle* renderer_ = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnPaint();
};

// Copies the renderer's picture into window at (0, 0) with the window's client size.
void CopyRendererPicture(QRMSWatermarkRenderHandle renderer, HWND window, HDC target);

#endif
