// CCheckListBox: an owner-drawn list box with a check box in front of every row. A click in the
// check area toggles an enabled row and tells the parent with CLBN_CHKCHANGE, then selects the row
// as any click does (LBN_SELCHANGE); the space bar does the same for the caret row. A disabled row
// takes no click. The template gives the list LBS_OWNERDRAWFIXED and LBS_HASSTRINGS.
#ifndef SEALSUITE_WINFRAME_CHECK_LIST_BOX_H
#define SEALSUITE_WINFRAME_CHECK_LIST_BOX_H

#include "controls.h"

// Sent to the parent (WM_COMMAND) after the user changed a row's check.
constexpr UINT CLBN_CHKCHANGE = 40;

class CCheckListBox : public CListBox {
 public:
  // BS_CHECKBOX, BS_AUTOCHECKBOX, BS_AUTO3STATE or BS_3STATE.
  void SetCheckStyle(UINT style) { style_ = style; }
  UINT GetCheckStyle() const { return style_; }
  void SetCheck(int index, int check);
  int GetCheck(int index) const;
  void Enable(int index, BOOL enabled = TRUE);
  BOOL IsEnabled(int index) const;
  // The row's own data (the control keeps its check state beside it).
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  // Width of the check area at the left of each row.
  int CheckAreaWidth() const;

  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;

 protected:
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  BOOL OnReflectedItemMessage(UINT message, LPARAM lParam, LRESULT* result) override;

 private:
  struct RowState {
    DWORD_PTR data = 0;
    int check = 0;
    bool enabled = true;
  };
  RowState* Row(int index) const;
  RowState* EnsureRow(int index);
  void ToggleRow(int index);
  int CaretRow() const;
  bool SingleSelection() const;
  BOOL OnButtonDown(WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnSpace();

  UINT style_ = BS_AUTOCHECKBOX;
};

#endif
