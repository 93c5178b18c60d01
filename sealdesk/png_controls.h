// Owner-drawn controls that show PNG resources through the engine: an image button with an
// optional caption, and a static that shows an image, a text or both.
#ifndef SEALSUITE_SEALDESK_PNG_CONTROLS_H
#define SEALSUITE_SEALDESK_PNG_CONTROLS_H

#include "winframe.h"

#include <initializer_list>

class CPNGButton : public COwnerDrawPushButton {
 public:
  void SetImages(UINT normal, UINT disabled, UINT hot) {
    normal_image_ = normal;
    disabled_image_ = disabled;
    hot_image_ = hot;
  }
  void SetCaption(const wchar_t* caption) { caption_ = caption; }
  void SetTextColor(COLORREF colour) { text_colour_ = colour; }
  void SetHot(BOOL hot) { hot_ = hot; }
  void SetFlat(BOOL flat) { flat_ = flat; }

  void DrawItem(LPDRAWITEMSTRUCT item) override;

  // Image left and caption rectangle of DrawImageAndText for an image of width n, a caption of
  // width cx and a button of w x h.
  static void CaptionLayout(int n, int cx, int w, int h, int& imageLeft, int& imageTop,
                            RECT& caption);

 private:
  void DrawImage(HDC dc, UINT image, int w, int h, bool pressed);
  void DrawImageAndText(HDC dc, UINT image, const RECT& item, bool pressed, bool enabled);
  void DrawEdges(HDC dc, const RECT& item, bool pressed, bool focus);

  UINT normal_image_ = 0;
  UINT disabled_image_ = 0;
  UINT hot_image_ = 0;
  int focus_inset_ = 3;
  BOOL hot_ = FALSE;
  CString caption_;
  COLORREF text_colour_ = 0;
  int pressed_offset_x_ = 1;
  int pressed_offset_y_ = 1;
  BOOL flat_ = FALSE;
};

// A page's image button: one PNG for every state and a caption from the string table.
struct ImageButtonSetting {
  CPNGButton& button;
  UINT image;
  UINT caption;
};
void SetUpImageButtons(std::initializer_list<ImageButtonSetting> buttons);

class CPNGStatic : public CStatic {
 public:
  enum Mode { kText = 0, kImage = 1, kImageAndText = 2 };
  void SetImage(UINT id, BOOL stretch) {
    image_id_ = id;
    stretch_ = stretch;
  }
  void SetMode(int mode) { mode_ = mode; }
  void SetBand(BOOL band) { band_ = band; }
  void SetText(const wchar_t* text, int margin) {
    text_ = text;
    text_margin_ = margin;
  }

  void DrawItem(LPDRAWITEMSTRUCT item) override;

 private:
  BOOL stretch_ = FALSE;
  UINT image_id_ = 0;
  int mode_ = kText;
  BOOL band_ = FALSE;
  int text_margin_ = 0;
  CString text_;
};

#endif
