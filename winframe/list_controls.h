// Report lists, their headers, trees and image lists.
#ifndef SEALSUITE_WINFRAME_LIST_CONTROLS_H
#define SEALSUITE_WINFRAME_LIST_CONTROLS_H

#include "gdi.h"
#include "window.h"

#include <commctrl.h>

// A position in the selected rows of a list: the row index plus one, null at the end.
using POSITION = void*;

// Lists and trees show where the keyboard is on a row; one without rows shows it by a dotted mark
// around its empty area instead. The control calls these from its focus and paint messages.
// After a focus change: an empty control is painted afresh, with the mark or without it.
void RepaintEmptyAreaOnFocusChange(CWnd& control, bool empty);
// From WM_PAINT: true when it painted the control with the mark (it has the keyboard, no rows, and
// no device context came with the message); false leaves the painting to the control. The empty
// area starts top pixels down (below a header) and is filled with paper (CLR_NONE: the window
// colour).
bool PaintEmptyAreaFocusMark(CWnd& control, WPARAM wParam, bool empty, int top, COLORREF paper);

class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  HIMAGELIST m_hImageList = nullptr;
  operator HIMAGELIST() const { return m_hImageList; }
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  // The bitmap's pixels of maskColour become transparent.
  int Add(CBitmap* bitmap, COLORREF maskColour);
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL DeleteImageList();
};

class CHeaderCtrl : public CWnd {
 public:
  int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
  BOOL GetItem(int index, HDITEMW* item) const {
    return static_cast<BOOL>(
        SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItem(int index, HDITEMW* item) {
    return static_cast<BOOL>(
        SendMessage(HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
};

class CListCtrl : public CWnd {
 public:
  int InsertColumn(int column, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1,
                   int subItem = -1);
  BOOL SetColumnWidth(int column, int width) {
    return static_cast<BOOL>(
        SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)));
  }
  int GetColumnWidth(int column) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
  }
  int InsertItem(int index, const wchar_t* text);
  BOOL SetItemText(int index, int subItem, const wchar_t* text);
  CString GetItemText(int index, int subItem) const;
  BOOL SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& position) const;
  BOOL SetItemState(int index, UINT state, UINT mask);
  UINT GetItemState(int index, UINT mask) const {
    return static_cast<UINT>(
        SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
  }
  BOOL EnsureVisible(int index, BOOL partialOk) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
  }
  BOOL DeleteItem(int index) {
    return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index)));
  }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  // compare(data1, data2, context) orders rows by their item data.
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR context) {
    return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(context),
                                         reinterpret_cast<LPARAM>(compare)));
  }
  DWORD GetExtendedStyle() const {
    return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
  }
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(
        SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
  }
  CHeaderCtrl* GetHeaderCtrl() const;
  int FindItemData(DWORD_PTR data) const;

 private:
  mutable CHeaderCtrl header_;
};

class CTreeCtrl : public CWnd {
 public:
  HTREEITEM InsertItem(const wchar_t* text, int image, int selectedImage,
                       HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const wchar_t* text, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST) {
    return InsertItem(text, 0, 0, parent, after);
  }
  HIMAGELIST SetImageList(CImageList* list, int which);
  HTREEITEM GetSelectedItem() const { return GetNext(nullptr, TVGN_CARET); }
  BOOL SelectItem(HTREEITEM item) {
    return static_cast<BOOL>(
        SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNext(item, TVGN_PARENT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNext(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNext(item, TVGN_NEXT); }
  HTREEITEM GetRootItem() const { return GetNext(nullptr, TVGN_ROOT); }
  UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
  BOOL Expand(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
  }
  CWnd* EditLabel(HTREEITEM item);
  CWnd* GetEditControl() const;
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, const wchar_t* text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL DeleteItem(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;

 protected:
  // System keys (Alt+F4 closing the window, Alt+Space opening its menu) do what they do over any
  // other control; the tree has no use for them.
  LRESULT OnSystemKeyDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnSystemKeyUp(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  HTREEITEM GetNext(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
};

#endif
