// Controls whose rows show their whole text as a tooltip: the rights check list (through the
// thread's tooltip window) and an owner-drawn combo box with a tooltip window of its own that
// appears only where a text does not fit.
#ifndef SEALSUITE_SEALDESK_TOOLTIP_CONTROLS_H
#define SEALSUITE_SEALDESK_TOOLTIP_CONTROLS_H

#include "winframe.h"

class CTTCheckListBox : public CCheckListBox {
 public:
  void PreSubclassWindow() override;
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const override;

 protected:
  BOOL OnToolTipText(UINT id, NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};

class CTTComboBox : public CComboBox {
 public:
  CTTComboBox();
  ~CTTComboBox() override;

  void PreSubclassWindow() override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  // The tooltip window that every combo shares (null when none exists).
  static HWND TooltipWindow();
  // The window whose tooltip procedure or combo the shared maps hold, for tests.
  static size_t SubclassedWindowCount();

 protected:
  int OnCreate(LPCREATESTRUCTW create);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnDestroy();
  void OnMouseHover(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnDropDown() {}
  DECLARE_MESSAGE_MAP()

 private:
  static LRESULT CALLBACK PartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void ShowRowTooltip(HWND list, int row);
  void ForgetParts();

  COMBOBOXINFO info_ = {};
  RECT drop_button_ = {};
  bool tooltips_on_ = true;
};

// Shows text as a tooltip over screenRect when it is wider than the space it has (fitWidth);
// hides the tooltip otherwise. capture receives the mouse while the tooltip shows.
void ShowComboTooltipIfClipped(const wchar_t* text, RECT area, HWND areaWindow, HWND capture);

#endif
