/*
 * Wraps list-view, tree-view and image-list handles by sending their wide-character common-control
 * messages, filling in each structure only the fields that its mask or message reads. Both
 * GetItemText methods copy into a buffer that doubles until the text fits or a cap is reached.
 * Selected rows are walked with a POSITION that holds the row index plus one, so null ends the
 * walk. An empty list or tree draws its focus mark through the two free functions: the control
 * calls the first from its focus messages and the second from WM_PAINT.
 */
#include "list_controls.h"

void RepaintEmptyAreaOnFocusChange(CWnd& control, bool empty) {
  // The repaint goes back through WM_PAINT, which draws the mark only while the control has the
  // keyboard.
  if (empty) control.Invalidate(TRUE);
}

bool PaintEmptyAreaFocusMark(CWnd& control, WPARAM wParam, bool empty, int top, COLORREF paper) {
  // A nonzero wParam is a device context handed in with the message; painting into it is left to
  // the control, as is any control with rows or without the keyboard.
  if (wParam || !empty || ::GetFocus() != control.m_hWnd) return false;
  // The mark inverts what is under it: the whole area, background too, is painted first.
  control.Invalidate(TRUE);
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(control.m_hWnd, &paint);
  RECT area;
  ::GetClientRect(control.m_hWnd, &area);
  area.top += top;
  // A double-buffered control paints no background into a given context: rows just removed would
  // stay on the screen.
  HBRUSH brush = paper == CLR_NONE ? nullptr : ::CreateSolidBrush(paper);
  ::FillRect(dc, &area, brush ? brush : ::GetSysColorBrush(COLOR_WINDOW));
  // Only the brush made here is deleted; the system colour brush is shared.
  if (brush) ::DeleteObject(brush);
  // The control draws its own content into the same context before the mark goes on top.
  control.DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  ::InflateRect(&area, -1, -1);
  ::DrawFocusRect(dc, &area);
  ::EndPaint(control.m_hWnd, &paint);
  return true;
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  // Calling Create again drops the earlier list first, so its handle does not leak.
  DeleteImageList();
  m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
  return m_hImageList != nullptr;
}

int CImageList::Add(CBitmap* bitmap, COLORREF maskColour) {
  return ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(bitmap->m_hObject), maskColour);
}

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  const BOOL destroyed = ImageList_Destroy(m_hImageList);
  m_hImageList = nullptr;
  return destroyed;
}

int CListCtrl::InsertColumn(int column, const wchar_t* heading, int format, int width,
                            int subItem) {
  LVCOLUMNW info = {};
  info.mask = LVCF_TEXT | LVCF_FMT;
  info.fmt = format;
  info.pszText = const_cast<wchar_t*>(heading);
  // -1 leaves the width to the control; each comma expression sets the mask bit and the field
  // together.
  if (width != -1) info.mask |= LVCF_WIDTH, info.cx = width;
  if (subItem != -1) info.mask |= LVCF_SUBITEM, info.iSubItem = subItem;
  return static_cast<int>(
      SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::InsertItem(int index, const wchar_t* text) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<wchar_t*>(text);
  return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int index, int subItem, const wchar_t* text) {
  LVITEMW item = {};
  item.iSubItem = subItem;
  item.pszText = const_cast<wchar_t*>(text);
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const {
  // The control copies at most the buffer's size; grow until the text fits.
  for (int size = 256;; size *= 2) {
    CString text;
    LVITEMW item = {};
    item.iSubItem = subItem;
    item.cchTextMax = size;
    item.pszText = text.GetBuffer(size);
    const int length = static_cast<int>(
        SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    text.ReleaseBuffer(length);
    // The control returns the number of characters copied, without the terminator, so a result of
    // size - 1 means the text may have been cut: a 300-character text gives 255 at size 256, and
    // the loop retries at 512, where it stops with 300.
    if (length < size - 1 || size >= (1 << 20)) return text;
  }
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  item.lParam = static_cast<LPARAM>(data);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  // The result is not checked: a missing row leaves lParam at its zeroed value.
  SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return static_cast<DWORD_PTR>(item.lParam);
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  const int first =
      static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  // wParam -1 starts before the first row; with nothing selected the search gives -1 and the
  // position becomes null.
  return reinterpret_cast<POSITION>(static_cast<INT_PTR>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const {
  // With rows 2 and 5 selected the walk starts at position 3: this call returns 2 and leaves
  // position 6; the next returns 5 and leaves null, which ends the loop.
  const int current = static_cast<int>(reinterpret_cast<INT_PTR>(position)) - 1;
  const int next =
      static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(current), LVNI_SELECTED));
  position = reinterpret_cast<POSITION>(static_cast<INT_PTR>(next + 1));
  return current;
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
  LVITEMW item = {};
  item.state = state;
  item.stateMask = mask;
  return static_cast<BOOL>(
      SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
  HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  if (!header) return nullptr;
  // The pointer is to a member, so it lives as long as this list; each call refreshes its handle.
  header_.m_hWnd = header;  // a plain view of the list's header; never subclassed
  return &header_;
}

int CListCtrl::FindItemData(DWORD_PTR data) const {
  LVFINDINFOW find = {};
  find.flags = LVFI_PARAM;
  // Gives the first row whose item data equals data exactly, searching from the top; -1 when none
  // does.
  find.lParam = static_cast<LPARAM>(data);
  return static_cast<int>(
      SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// System key messages are claimed here and answered by DefWindowProcW for the tree's window.
MESSAGE_MAP_BEGIN(CTreeCtrl, CWnd)
ON_MESSAGE_ID(WM_SYSKEYDOWN, OnSystemKeyDown)
ON_MESSAGE_ID(WM_SYSKEYUP, OnSystemKeyUp)
MESSAGE_MAP_END()

LRESULT CTreeCtrl::OnSystemKeyDown(WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(m_hWnd, WM_SYSKEYDOWN, wParam, lParam);
}

LRESULT CTreeCtrl::OnSystemKeyUp(WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(m_hWnd, WM_SYSKEYUP, wParam, lParam);
}

HTREEITEM CTreeCtrl::InsertItem(const wchar_t* text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<wchar_t*>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  return reinterpret_cast<HTREEITEM>(
      SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Only the handle is passed, and the CImageList's destructor destroys the list, so the object must
// outlive its use by the tree; a null list clears the slot named by which.
HIMAGELIST CTreeCtrl::SetImageList(CImageList* list, int which) {
  return reinterpret_cast<HIMAGELIST>(
      SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which),
                  reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
}

CWnd* CTreeCtrl::EditLabel(HTREEITEM item) {
  return CWnd::FromHandle(
      reinterpret_cast<HWND>(SendMessage(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item))));
}

CWnd* CTreeCtrl::GetEditControl() const {
  return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(TVM_GETEDITCONTROL)));
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  // Unlike the list message, TVM_GETITEMW returns only success, so the copied length is measured
  // from the terminator after ReleaseBuffer.
  for (int size = 256;; size *= 2) {
    CString text;
    TVITEMW info = {};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.cchTextMax = size;
    info.pszText = text.GetBuffer(size);
    if (!SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info))) return CString();
    text.ReleaseBuffer();
    if (text.GetLength() < size - 1 || size >= (1 << 20)) return text;
  }
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const wchar_t* text) {
  TVITEMW info = {};
  info.mask = TVIF_TEXT;
  info.hItem = item;
  info.pszText = const_cast<wchar_t*>(text);
  return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&info)));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW info = {};
  info.mask = TVIF_PARAM;
  info.hItem = item;
  SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
  return static_cast<DWORD_PTR>(info.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW info = {};
  info.mask = TVIF_PARAM;
  info.hItem = item;
  info.lParam = static_cast<LPARAM>(data);
  return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&info)));
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  TVHITTESTINFO info = {};
  info.pt = point;
  HTREEITEM item =
      reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  if (flags) *flags = info.flags;
  return item;
}
