/*
 * Keeps each row's check, enabled flag and caller data in a heap RowState whose pointer sits in
 * the list box's own item data. EnsureRow creates it on the first write, and it is freed when the
 * list reflects WM_DELETEITEM. Reads go through Row and fall back to unchecked, enabled and zero
 * for a row that has no state yet. Clicks in the check area and the space bar both end in
 * ToggleRow, which cycles the check and tells the parent. DrawItem paints the box and the text
 * from that same state.
 */
#include "check_list_box.h"

// Returns null both for an index the list rejects (LB_ERR) and for a row whose item data is still
// zero, so callers treat both as a row with default state.
CCheckListBox::RowState* CCheckListBox::Row(int index) const {
  const LRESULT data = SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index));
  return data == LB_ERR ? nullptr : reinterpret_cast<RowState*>(data);
}

// Allocates a RowState only when a value is first written, so rows added with AddString need no
// setup; a bad index yields null and allocates nothing.
CCheckListBox::RowState* CCheckListBox::EnsureRow(int index) {
  const LRESULT data = SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index));
  if (data == LB_ERR) return nullptr;
  if (data) return reinterpret_cast<RowState*>(data);
  auto* row = new RowState;
  SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(row));
  return row;
}

// Any integer is stored; DrawItem draws 1 as checked, 2 as indeterminate and any other value as
// unchecked.
void CCheckListBox::SetCheck(int index, int check) {
  if (RowState* row = EnsureRow(index)) {
    row->check = check;
    RECT rect;
    // Repaints only this row, and FALSE leaves its background unerased because DrawItem fills
    // every pixel itself.
    if (GetItemRect(index, &rect) != LB_ERR) ::InvalidateRect(m_hWnd, &rect, FALSE);
  }
}

int CCheckListBox::GetCheck(int index) const {
  const RowState* row = Row(index);
  return row ? row->check : 0;
}

void CCheckListBox::Enable(int index, BOOL enabled) {
  if (RowState* row = EnsureRow(index)) {
    row->enabled = enabled != FALSE;
    RECT rect;
    if (GetItemRect(index, &rect) != LB_ERR) ::InvalidateRect(m_hWnd, &rect, FALSE);
  }
}

// A row that was never given state counts as enabled.
BOOL CCheckListBox::IsEnabled(int index) const {
  const RowState* row = Row(index);
  return row ? row->enabled : TRUE;
}

// These two hide CListBox's versions because the list's own item data holds the RowState pointer;
// calling the CListBox ones, for example through a CListBox pointer, reads or replaces that
// pointer itself.
DWORD_PTR CCheckListBox::GetItemData(int index) const {
  const RowState* row = Row(index);
  return row ? row->data : 0;
}

int CCheckListBox::SetItemData(int index, DWORD_PTR data) {
  RowState* row = EnsureRow(index);
  if (!row) return LB_ERR;
  row->data = data;
  return 0;
}

// Uses the first row's real height when a row exists, else the height the list reports, plus 2:
// with 15-pixel rows the check area is 17 pixels wide.
int CCheckListBox::CheckAreaWidth() const {
  RECT rect = {0, 0, 0, 0};
  const int height =
      GetCount() > 0 && GetItemRect(0, &rect) != LB_ERR ? rect.bottom - rect.top : GetItemHeight(0);
  return height + 2;
}

// A disabled row does not change. Two-state styles cycle 0, 1, 0; the three-state styles cycle 0,
// 1, 2, 0, so a row at 2 becomes (2 + 1) % 3 = 0. The parent hears CLBN_CHKCHANGE only after the
// new value is stored.
void CCheckListBox::ToggleRow(int index) {
  RowState* row = EnsureRow(index);
  if (!row || !row->enabled) return;
  const bool threeState = style_ == BS_AUTO3STATE || style_ == BS_3STATE;
  SetCheck(index, (row->check + 1) % (threeState ? 3 : 2));
  ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CLBN_CHKCHANGE),
                 reinterpret_cast<LPARAM>(m_hWnd));
}

void CCheckListBox::MeasureItem(LPMEASUREITEMSTRUCT item) {
  // Rows as tall as the font's line plus a little room for the box.
  HDC dc = ::GetDC(m_hWnd);
  // Measures with the control's font, or the default GUI font when none is set, and puts the old
  // object back before the DC is released.
  HGDIOBJ old = ::SelectObject(dc, GetFont() ? GetFont() : ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  item->itemHeight = static_cast<UINT>(metrics.tmHeight + 2);
}

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  // A negative itemID names no row, so nothing is drawn.
  if (static_cast<int>(item->itemID) < 0) return;
  const int index = static_cast<int>(item->itemID);
  CDC dc(item->hDC);
  CRect row(item->rcItem);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool enabled = IsEnabled(index) && IsWindowEnabled();
  // The box is 2 pixels shorter than the row but never over 13: a 20-pixel row gets 13, a 12-pixel
  // row gets 10, centred vertically.
  const int box = row.Height() - 2 > 13 ? 13 : row.Height() - 2;
  CRect check(row.left + 1, row.top + (row.Height() - box) / 2, row.left + 1 + box,
              row.top + (row.Height() - box) / 2 + box);
  // The check area always takes the window colour, so the selection highlight covers only the text
  // part.
  dc.FillSolidRect(CRect(row.left, row.top, row.left + CheckAreaWidth(), row.bottom),
                   ::GetSysColor(COLOR_WINDOW));
  UINT state = DFCS_BUTTONCHECK | DFCS_FLAT;
  const int value = GetCheck(index);
  if (value == 1) state |= DFCS_CHECKED;
  // Value 2 replaces the whole state with the indeterminate look instead of adding to the plain
  // check.
  if (value == 2) state = DFCS_BUTTON3STATE | DFCS_CHECKED | DFCS_FLAT;
  if (!enabled) state |= DFCS_INACTIVE;
  ::DrawFrameControl(dc, &check, DFC_BUTTON, state);

  CRect text(row.left + CheckAreaWidth(), row.top, row.right, row.bottom);
  dc.FillSolidRect(text, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const COLORREF oldText = dc.SetTextColor(::GetSysColor(!enabled   ? COLOR_GRAYTEXT
                                                         : selected ? COLOR_HIGHLIGHTTEXT
                                                                    : COLOR_WINDOWTEXT));
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  CString caption;
  GetText(index, caption);
  text.left += 2;
  dc.DrawText(caption, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldText);
  if (item->itemState & ODS_FOCUS)
    dc.DrawFocusRect(CRect(row.left + CheckAreaWidth(), row.top, row.right, row.bottom));
  dc.Detach();
}

BOOL CCheckListBox::OnReflectedItemMessage(UINT message, LPARAM lParam, LRESULT* result) {
  if (message == WM_DELETEITEM) {
    // Frees the row's state as the owner-drawn list removes the row and reports it through
    // WM_DELETEITEM; a row that was never touched holds zero, and deleting a null pointer does
    // nothing.
    delete reinterpret_cast<RowState*>(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)->itemData);
    if (result) *result = TRUE;
    return TRUE;
  }
  return CListBox::OnReflectedItemMessage(message, lParam, result);
}

int CCheckListBox::CaretRow() const {
  const int caret = static_cast<int>(SendMessage(LB_GETCARETINDEX));
  // Any value outside 0 to count-1, as on an empty list, becomes LB_ERR.
  return caret >= 0 && caret < GetCount() ? caret : LB_ERR;
}

bool CCheckListBox::SingleSelection() const {
  return (GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) == 0;
}

BOOL CCheckListBox::OnButtonDown(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  ::SetFocus(m_hWnd);
  const CPoint point(lParam);
  BOOL outside = FALSE;
  const int index = static_cast<int>(ItemFromPoint(point, outside));
  // A point below the last row is left to the list box's default handling.
  if (outside) return FALSE;
  // A disabled row takes no click at all, not even the selection.
  if (!IsEnabled(index)) {
    result = 0;
    return TRUE;
  }
  // A click to the right of the check area is left to the list box as an ordinary selection click.
  if (point.x >= CheckAreaWidth()) return FALSE;
  // The box: toggle and tell the parent, then the list box's own click selects the row and raises
  // its selection notification, as the platform's check list does. A double click on the box is
  // two single clicks.
  ToggleRow(index);
  result = DefWindowProc(WM_LBUTTONDOWN, wParam, lParam);
  return TRUE;
}

void CCheckListBox::OnSpace() {
  const int index = CaretRow();
  if (index == LB_ERR || !IsEnabled(index)) return;
  ToggleRow(index);
  // Space acts as a click on the row's box: a row that was not selected becomes the selection.
  if (SingleSelection() && GetCurSel() != index) {
    // SetCurSel raises no notification of its own, so LBN_SELCHANGE is sent here by hand, and only
    // when the list has LBS_NOTIFY.
    SetCurSel(index);
    if (GetStyle() & LBS_NOTIFY)
      ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(m_hWnd));
  }
}

BOOL CCheckListBox::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                         LRESULT& result) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (OnButtonDown(wParam, lParam, result)) return TRUE;
      break;
    case WM_CHAR:
      // The space bar's character, which the list box would take as a search for a row.
      if (wParam == L' ') {
        OnSpace();
        result = 0;
        return TRUE;
      }
      break;
    default: break;
  }
  // Everything not handled above, including clicks outside the check area and other characters,
  // reaches CListBox's handling.
  return CListBox::ProcessWindowMessage(message, wParam, lParam, result);
}
