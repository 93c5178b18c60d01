/*
 * Implements the watermark node dialog's small controls. The filtered edits hand their text, and
 * where the typed character would go, to watermark_rules, which decides whether a key passes,
 * beeps or is dropped and converts text to and from values. The colour button owner-draws a swatch
 * from a cached brush. The font-size combo subclasses its edit part as soon as it can see that
 * edit's handle. The preview static copies the renderer's picture on each paint.
 */
#include "watermark_controls.h"

#include "ui_helpers.h"

using watermark_rules::CharDecision;
using watermark_rules::EditKind;

// ---------------------------------------------------------------- filtered edits

MESSAGE_MAP_BEGIN(CFilteredEdit, CEdit)
ON_WM_CHAR()
MESSAGE_MAP_END()

int CFilteredEdit::GetState() const {
  return watermark_rules::ClassifyText(kind_, GetWindowText().str());
}

void CFilteredEdit::OnChar(UINT character, UINT, UINT) {
  int start = 0;
  int end = 0;
  // The current selection is passed along because a typed character replaces it; typing over a
  // selected range 2..4 replaces those characters rather than inserting.
  GetSel(start, end);
  // Pass lets the edit insert the character through Default(). Beep sounds a beep; Drop discards
  // the character without the edit seeing it.
  switch (watermark_rules::FilterTypedChar(kind_, GetWindowText().str(), start, end, character)) {
    case CharDecision::Pass: Default(); break;
    case CharDecision::Beep: MessageBeep(0); break;
    case CharDecision::Drop: break;
  }
}

float CFloatEdit::GetValue() const { return watermark_rules::FloatValue(GetWindowText().str()); }

void CFloatEdit::SetValue(float value) {
  SetWindowText(watermark_rules::FormatDistance(value).c_str());
}

int CIntegerEdit::GetValue() const {
  return watermark_rules::IntegerValue(EditKind::Integer, GetWindowText().str());
}

void CIntegerEdit::SetValue(int value) {
  CString text;
  // kDegreeMark is appended directly after the number, so 45 shows as 45 followed by the mark.
  text.Format(L"%d%c", value, static_cast<wchar_t>(watermark_rules::kDegreeMark));
  SetWindowText(text);
}

int CUIntegerEdit::GetValue() const {
  return watermark_rules::IntegerValue(EditKind::UInteger, GetWindowText().str());
}

void CUIntegerEdit::SetValue(int value, wchar_t mark) {
  CString text;
  text.Format(L"%d", value);
  // A zero mark appends nothing: (50, L'%') shows 50%, while (50, 0) shows 50.
  if (mark) text += mark;
  SetWindowText(text);
}

// ---------------------------------------------------------------- colour swatch

CColorButton::CColorButton() : brush_(CreateSolidBrush(color_)), brush_color_(color_) {}

CColorButton::~CColorButton() {
  // The brush is the only GDI object the button owns.
  if (brush_) DeleteObject(brush_);
}

void CColorButton::PreSubclassWindow() {
  CButton::PreSubclassWindow();
  // BS_TYPEMASK clears whatever button type the resource gave, so the control becomes owner-drawn
  // and every repaint goes through DrawItem.
  ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

void DrawItemFrame(HDC dc, const RECT& r) {
  MoveToEx(dc, r.left, r.top, nullptr);
  // right and bottom are exclusive in a RECT, so the frame runs along the last pixel inside them;
  // a rect from 0 to 20 wide draws its right edge in column 19.
  LineTo(dc, r.right - 1, r.top);
  LineTo(dc, r.right - 1, r.bottom - 1);
  LineTo(dc, r.left, r.bottom - 1);
  LineTo(dc, r.left, r.top);
}

void CColorButton::DrawItem(LPDRAWITEMSTRUCT item) {
  const HDC dc = item->hDC;
  const RECT& r = item->rcItem;
  FillItemBackground(item);
  DrawItemFrame(dc, r);
  // The owner writes color_ directly, so the brush is rebuilt here whenever its colour no longer
  // matches.
  if (!brush_ || brush_color_ != color_) {
    if (brush_) DeleteObject(brush_);
    brush_ = CreateSolidBrush(color_);
    brush_color_ = color_;
  }
  // The swatch is inset 4 pixels, which leaves room for the frame and for the focus mark drawn 2
  // pixels in.
  RECT inner = {r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
  if (brush_) ::FillRect(dc, &inner, brush_);
  DrawFocusMark(item);
}

void FillItemBackground(const DRAWITEMSTRUCT* item) {
  ::FillRect(item->hDC, &item->rcItem, ParentBackground(item->hwndItem, item->hDC, WM_CTLCOLORBTN));
}

void DrawFocusMark(const DRAWITEMSTRUCT* item) {
  // The mark inverts what is under it, so it is drawn only on a freshly drawn button: a focus
  // change redraws the whole button, with the mark when the button has the focus.
  if (!(item->itemState & ODS_FOCUS)) return;
  RECT mark = item->rcItem;
  ::InflateRect(&mark, -2, -2);
  ::DrawFocusRect(item->hDC, &mark);
}

// ---------------------------------------------------------------- font-size combo

MESSAGE_MAP_BEGIN(CFontSizeComboBox, CComboBox)
ON_MESSAGE_ID(WM_CTLCOLOREDIT, OnCtlColorEdit)
ON_WM_DESTROY()
MESSAGE_MAP_END()

LRESULT CFontSizeComboBox::OnCtlColorEdit(WPARAM, LPARAM lParam) {
  const HWND edit = reinterpret_cast<HWND>(lParam);
  // lParam carries the edit's handle. The edit is subclassed only once, and not when another CWnd
  // object already holds it permanently.
  if (!edit_.m_hWnd && edit && !CWnd::FromHandlePermanent(edit)) edit_.SubclassWindow(edit);
  return Default();
}

void CFontSizeComboBox::OnDestroy() {
  // The edit is unsubclassed before the combo goes, so edit_ no longer holds a window handle when
  // it is destroyed.
  if (edit_.m_hWnd) edit_.UnsubclassWindow();
  Default();
}

// ---------------------------------------------------------------- preview

MESSAGE_MAP_BEGIN(CRendererPreview, CStatic)
ON_WM_PAINT()
MESSAGE_MAP_END()

void CopyRendererPicture(QRMSWatermarkRenderHandle renderer, HWND window, HDC target) {
  void* source = nullptr;
  // Nothing is drawn when there is no renderer, when the library call fails or when it gives no
  // DC.
  if (!renderer || QRMSWatermarkRender_GetDC(renderer, &source) != 0 || !source) return;
  RECT area;
  ::GetClientRect(window, &area);
  ::BitBlt(target, 0, 0, area.right, area.bottom, static_cast<HDC>(source), 0, 0, SRCCOPY);
}

void CRendererPreview::OnPaint() {
  // Without a renderer, the static paints itself as usual.
  if (!renderer_ || !*renderer_) {
    Default();
    return;
  }
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(m_hWnd, &paint);
  CopyRendererPicture(*renderer_, m_hWnd, dc);
  ::EndPaint(m_hWnd, &paint);
}
