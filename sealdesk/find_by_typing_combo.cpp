#include "find_by_typing_combo.h"

void CFindByTypingComboBox::PreSubclassWindow() {
  CComboBox::PreSubclassWindow();
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  if (GetComboBoxInfo(&info) && info.hwndItem && info.hwndItem != m_hWnd)
    edit_.SubclassWindow(info.hwndItem);
}

MESSAGE_MAP_BEGIN(CFindByTypingComboBox::EditPart, CEdit)
ON_WM_CHAR()
MESSAGE_MAP_END()

void CFindByTypingComboBox::EditPart::OnChar(UINT character, UINT, UINT) {
  COMBOBOXINFO info = {};
  info.cbSize = sizeof(info);
  // A read-only edit takes no text, so a printable character goes to the list instead: the list's
  // own search and notifications then make the choice that a drop-down list makes.
  if ((GetStyle() & ES_READONLY) && character >= L' ' &&
      ::GetComboBoxInfo(::GetParent(m_hWnd), &info) && info.hwndList) {
    const MSG* msg = CurrentMessage();
    ::SendMessageW(info.hwndList, WM_CHAR, character, msg ? msg->lParam : 0);
    return;
  }
  Default();
}
