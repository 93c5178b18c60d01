/*
 * Sorts report lists through LVM_SORTITEMS. A header click flips the stored direction or moves the
 * stored column, SortItems passes a SortOrder as the compare routine's context, and SetSortArrows
 * marks the header. Subclasses choose the compare routine, while the base routine treats every
 * pair of rows as equal. The list also keeps a focus mark visible while it has the keyboard, with
 * or without rows.
 */
#include "sort_list_ctrl.h"

#include "identification_entry.h"
#include "ui_helpers.h"

#include <cstdarg>
#include <cwchar>

namespace {

int CALLBACK CompareNothing(LPARAM, LPARAM, LPARAM) { return 0; }

// Column 0 is the language, 1 the name and 2 the description; other columns have no text and
// compare equal.
const CString* ColumnText(const IdentificationEntry* entry, int column) {
  switch (column) {
    case 0: return &entry->language;
    case 1: return &entry->name;
    case 2: return &entry->description;
    default: return nullptr;
  }
}

}  // namespace

int CALLBACK CompareIdentificationRows(LPARAM first, LPARAM second, LPARAM context) {
  const auto* order = reinterpret_cast<const SortOrder*>(context);
  const auto* a = reinterpret_cast<const IdentificationEntry*>(first);
  const auto* b = reinterpret_cast<const IdentificationEntry*>(second);
  // A null order or row compares equal instead of being read.
  if (!order || !a || !b) return 0;
  const CString* left = ColumnText(a, order->column);
  const CString* right = ColumnText(b, order->column);
  if (!left || !right) return 0;
  // Code-unit order, as the stored texts are compared elsewhere.
  return order->ascending ? left->Compare(*right) : right->Compare(*left);
}

MESSAGE_MAP_BEGIN(CSortListCtrlV2, CListCtrl)
ON_REFLECTED_NOTIFY(LVN_COLUMNCLICK, OnColumnClick)
ON_MESSAGE_ID(WM_SETFOCUS, OnFocusChange)
ON_MESSAGE_ID(WM_KILLFOCUS, OnFocusChange)
ON_MESSAGE_ID(WM_PAINT, OnPaintMessage)
MESSAGE_MAP_END()

LRESULT CSortListCtrlV2::OnFocusChange(WPARAM, LPARAM) {
  // The default handling runs first, so the list's own focus painting is done before the empty
  // area is redrawn.
  const LRESULT result = Default();
  const bool empty = GetItemCount() == 0;
  RepaintEmptyAreaOnFocusChange(*this, empty);
  // On gaining focus with rows but no focused row, row 0 gets the focus mark without being
  // selected.
  if (!empty && CurrentMessage()->message == WM_SETFOCUS &&
      SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) < 0) {
    LVITEMW item = {};
    item.stateMask = LVIS_FOCUSED;
    item.state = LVIS_FOCUSED;
    SendMessage(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  }
  return result;
}

LRESULT CSortListCtrlV2::OnPaintMessage(WPARAM wParam, LPARAM) {
  RECT header = {};
  // The visible header's height is passed on so the empty-area mark starts below it; a hidden
  // header counts as 0.
  if (HWND headerWindow = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)))
    if (::IsWindowVisible(headerWindow)) ::GetWindowRect(headerWindow, &header);
  const bool marked =
      PaintEmptyAreaFocusMark(*this, wParam, GetItemCount() == 0, header.bottom - header.top,
                              static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)));
  // When the mark was painted the message is handled here; otherwise the list paints normally.
  return marked ? 0 : Default();
}

void CSortListCtrlV2::PreSubclassWindow() {
  CListCtrl::PreSubclassWindow();
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_DOUBLEBUFFER);
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  ApplyExplorerTheme(m_hWnd);
}

// Columns are appended after those already added. The argument list must end with a null or empty
// text, since va_arg cannot find the end by itself.
void CSortListCtrlV2::AddColumns(const wchar_t* first, ...) {
  if (!first || !*first) return;
  InsertColumn(column_count_, first, LVCFMT_LEFT);
  ++column_count_;
  va_list headers;
  va_start(headers, first);
  for (const wchar_t* header = va_arg(headers, const wchar_t*); header && *header;
       header = va_arg(headers, const wchar_t*)) {
    InsertColumn(column_count_, header, LVCFMT_LEFT);
    ++column_count_;
  }
  va_end(headers);
}

void CSortListCtrlV2::SetEqualColumnWidths() {
  if (column_count_ <= 0) return;
  CRect window;
  GetWindowRect(&window);
  // Splits the window width, less scroll bar, edge and 2 pixels, evenly: a 400-pixel window, a
  // 17-pixel scroll bar and a 2-pixel edge over 3 columns give 126 pixels each.
  const int width =
      (window.Width() - ::GetSystemMetrics(SM_CXHSCROLL) - ::GetSystemMetrics(SM_CXEDGE) - 2) /
      column_count_;
  for (int column = 0; column < column_count_; ++column)
    SetColumnWidth(column, static_cast<short>(width));
}

PFNLVCOMPARE CSortListCtrlV2::CompareRoutine() const { return CompareNothing; }

int CSortListCtrlV2::SortItems(int column, int ascending) {
  if (column < 0 || column >= column_count_) return 0;
  SortOrder order = {column, ascending};
  // The SortOrder lives on this frame, and the sort runs synchronously, so the pointer is valid
  // for every compare.
  CListCtrl::SortItems(CompareRoutine(), reinterpret_cast<DWORD_PTR>(&order));
  return 1;
}

void CSortListCtrlV2::Resort() {
  // Sorts again by the stored column and direction, as the last header click left them.
  SortOrder order = {sort_column_, ascending_};
  CListCtrl::SortItems(CompareRoutine(), reinterpret_cast<DWORD_PTR>(&order));
}

void CSortListCtrlV2::OnColumnClick(NMHDR* header, LRESULT* result) {
  const auto* view = reinterpret_cast<const NMLISTVIEW*>(header);
  SetFocus();
  // Clicking the sorted column flips its direction; clicking another column makes it the sort
  // column, ascending.
  if (view->iSubItem == sort_column_) {
    ascending_ = !ascending_;
  } else {
    sort_column_ = view->iSubItem;
    ascending_ = 1;
  }
  // The header mark changes only when the sort was accepted.
  if (SortItems(sort_column_, ascending_)) SetSortArrows(sort_column_, ascending_);
  *result = 0;
}

void CSortListCtrlV2::SetSortArrows(int column, int ascending) {
  CHeaderCtrl* header = GetHeaderCtrl();
  if (!header) return;
  const int count = header->GetItemCount();
  // With visual styles active the header's sort flags are used; otherwise the mark is a right-hand
  // bitmap.
  if (IsVisualStyleActive()) {
    for (int i = 0; i < count; ++i) {
      HDITEMW item = {};
      item.mask = HDI_FORMAT;
      header->GetItem(i, &item);
      item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
      if (i == column) item.fmt |= ascending ? HDF_SORTDOWN : HDF_SORTUP;
      header->SetItem(i, &item);
    }
    return;
  }
  // Every header item that carries a right-hand bitmap loses it, and the bitmap is deleted.
  for (int i = 0; i < count; ++i) {
    HDITEMW item = {};
    item.mask = HDI_FORMAT | HDI_BITMAP;
    header->GetItem(i, &item);
    if ((item.fmt & HDF_BITMAP) && (item.fmt & HDF_BITMAP_ON_RIGHT)) {
      if (item.hbm) ::DeleteObject(item.hbm);
      item.hbm = nullptr;
      item.fmt &= ~(HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
      header->SetItem(i, &item);
    }
  }
  HDITEMW item = {};
  item.mask = HDI_FORMAT | HDI_BITMAP;
  header->GetItem(column, &item);
  item.fmt |= HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
  // 1046 and 1047 are IDB_SORT_ASCENDING and IDB_SORT_DESCENDING.
  item.hbm = static_cast<HBITMAP>(::LoadImageW(ResourceInstance(),
                                               MAKEINTRESOURCEW(ascending ? 1046 : 1047),
                                               IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  header->SetItem(column, &item);
}

PFNLVCOMPARE CIdentificationSortListCtrlV2::CompareRoutine() const {
  return CompareIdentificationRows;
}
