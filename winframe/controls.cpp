/*
 * Implements the control methods that need more than one message or some local state. It covers
 * owner-draw reflection, the default-button behaviour of the owner-drawn push button, text reads
 * that size their buffer first, and the packing of tab, date-range and IP-address requests.
 */
#include "controls.h"

BOOL COwnerDrawControl::OnReflectedItemMessage(UINT message, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_DRAWITEM:
      DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
      // Drawing and measuring always report the item as handled to the reflecting parent.
      if (result) *result = TRUE;
      return TRUE;
    case WM_MEASUREITEM:
      MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
      if (result) *result = TRUE;
      return TRUE;
    case WM_COMPAREITEM:
      // The compare result goes back unchanged; the default CompareItem returns 0, which ranks the
      // two items as equal.
      if (result) *result = CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
      return TRUE;
    default: return FALSE;
  }
}

MESSAGE_MAP_BEGIN(COwnerDrawPushButton, CButton)
ON_MESSAGE_ID(WM_GETDLGCODE, OnGetDlgCode)
ON_MESSAGE_ID(BM_SETSTYLE, OnSetStyle)
MESSAGE_MAP_END()

LRESULT COwnerDrawPushButton::OnGetDlgCode(WPARAM, LPARAM) {
  // Reports whichever push-button code matches default_, which OnSetStyle keeps up to date as the
  // dialog moves the default.
  return DLGC_BUTTON | (default_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

LRESULT COwnerDrawPushButton::OnSetStyle(WPARAM style, LPARAM redraw) {
  // Only the default flag is recorded, and the message is not passed on, so the button's
  // owner-drawn type is never replaced.
  const bool wanted = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  if (wanted != default_) {
    default_ = wanted;
    if (redraw) Invalidate(FALSE);
  }
  return 0;
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
  if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD first = 0, last = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
  start = static_cast<int>(first);
  end = static_cast<int>(last);
}

void CListBox::GetText(int index, CString& text) const {
  // The length is asked for first so the buffer fits the text and its terminator; a negative
  // length, such as LB_ERR for a bad index, leaves the text empty.
  const int length = GetTextLen(index);
  if (length < 0) {
    text.Empty();
    return;
  }
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(index),
              reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
  text.ReleaseBuffer();
}

UINT CListBox::ItemFromPoint(CPoint point, BOOL& outside) const {
  const DWORD answer =
      static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y)));
  // The answer packs the row into the low word and the outside flag into the high word.
  outside = HIWORD(answer) != 0;
  return LOWORD(answer);
}

void CComboBox::GetLBText(int index, CString& text) const {
  const int length = GetLBTextLen(index);
  if (length < 0) {
    text.Empty();
    return;
  }
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index),
              reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
  text.ReleaseBuffer();
}

MESSAGE_MAP_BEGIN(CComboBox, COwnerDrawControl)
ON_MESSAGE_ID(WM_COMMAND, OnCommandFromEdit)
MESSAGE_MAP_END()

LRESULT CComboBox::OnCommandFromEdit(WPARAM wParam, LPARAM lParam) {
  const LRESULT result = Default();
  HWND edit = reinterpret_cast<HWND>(lParam);
  // Acts only on a kill-focus from this box's own edit child, and only when focus has really left
  // that edit.
  if (HIWORD(wParam) == EN_KILLFOCUS && edit && ::GetParent(edit) == m_hWnd && ::GetFocus() != edit)
    ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  return result;
}

BOOL CComboBox::GetComboBoxInfo(COMBOBOXINFO* info) const {
  // cbSize must be set before the system call, which checks it.
  info->cbSize = sizeof(COMBOBOXINFO);
  return ::GetComboBoxInfo(m_hWnd, info);
}

int CTabCtrl::InsertItem(int index, const wchar_t* text) {
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<wchar_t*>(text);
  return static_cast<int>(
      SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CTabCtrl::SetItemText(int index, const wchar_t* text) {
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<wchar_t*>(text);
  return SetItem(index, &item);
}

BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum) {
  SYSTEMTIME range[2] = {};
  WPARAM flags = 0;
  // Each bound that is given is copied and flagged; a null bound leaves its flag off, so that end
  // stays open.
  if (minimum) range[0] = *minimum, flags |= GDTR_MIN;
  if (maximum) range[1] = *maximum, flags |= GDTR_MAX;
  return static_cast<BOOL>(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)));
}

int CIPAddressCtrl::GetAddress(BYTE& field0, BYTE& field1, BYTE& field2, BYTE& field3) const {
  DWORD address = 0;
  // The address is split into its four bytes, with field 0 in the highest byte; blank fields read
  // as 0, while the return counts only the filled ones.
  const int fields =
      static_cast<int>(SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
  field0 = static_cast<BYTE>(FIRST_IPADDRESS(address));
  field1 = static_cast<BYTE>(SECOND_IPADDRESS(address));
  field2 = static_cast<BYTE>(THIRD_IPADDRESS(address));
  field3 = static_cast<BYTE>(FOURTH_IPADDRESS(address));
  return fields;
}
