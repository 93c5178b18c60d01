// Report lists that sort on a header click and show the sort mark: the base class and its two
// lists (custom templates, template identifications), which differ in their compare routine.
#ifndef SEALSUITE_SEALDESK_SORT_LIST_CTRL_H
#define SEALSUITE_SEALDESK_SORT_LIST_CTRL_H

#include "winframe.h"

// LVM_SORTITEMS' context: the column and the direction.
struct SortOrder {
  int column;
  int ascending;
};

class CSortListCtrlV2 : public CListCtrl {
 public:
  void PreSubclassWindow() override;
  // Headers as further columns, left-aligned, until a null or empty text.
  void AddColumns(const wchar_t* first, ...);
  void SetEqualColumnWidths();
  // 0 for a column this list did not add, else sorts and returns 1.
  virtual int SortItems(int column, int ascending);
  virtual void Resort();
  void SetSortArrows(int column, int ascending);

  int columnCount() const { return column_count_; }
  int sortColumn() const { return sort_column_; }
  int ascending() const { return ascending_; }

 protected:
  virtual PFNLVCOMPARE CompareRoutine() const;
  void OnColumnClick(NMHDR* header, LRESULT* result);
  // A list with the keyboard always shows it: on its first row when none has the focus mark, or
  // around its empty area when it has no rows.
  LRESULT OnFocusChange(WPARAM, LPARAM);
  LRESULT OnPaintMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  int column_count_ = 0;
  // Resort before any header click sorts by the first column, ascending.
  int ascending_ = 1;
  int sort_column_ = 0;
};

class CPolicyTemplateSortListCtrlV2 : public CSortListCtrlV2 {};

class CIdentificationSortListCtrlV2 : public CSortListCtrlV2 {
 protected:
  PFNLVCOMPARE CompareRoutine() const override;
};

// Rows' data are IdentificationEntry pointers; context is a SortOrder.
int CALLBACK CompareIdentificationRows(LPARAM first, LPARAM second, LPARAM context);

#endif
