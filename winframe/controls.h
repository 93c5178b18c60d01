// Wrappers of the standard and common controls: each a CWnd whose methods are the control's
// messages. Owner-drawn buttons, statics, list boxes and combo boxes draw through the virtual
// DrawItem that their parent reflects to them.
#ifndef SEALSUITE_WINFRAME_CONTROLS_H
#define SEALSUITE_WINFRAME_CONTROLS_H

#include "gdi.h"
#include "window.h"

#include <commctrl.h>

// Owner-draw reflection shared by the controls that can draw their own items.
class COwnerDrawControl : public CWnd {
 public:
  // Reached only through OnReflectedItemMessage when the parent reflects WM_DRAWITEM; it draws
  // nothing here.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  // Returning 0 ranks every pair of items as equal, so a sorted owner-draw list without an
  // override gets no ordering from it.
  virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }

 protected:
  BOOL OnReflectedItemMessage(UINT message, LPARAM lParam, LRESULT* result) override;
};

class CButton : public COwnerDrawControl {
 public:
  // BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE come back as 0, 1 and 2.
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // On a COwnerDrawPushButton, this message reaches OnSetStyle, which only tracks the default
  // flag.
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
};

// An owner-drawn button that the dialog manager treats as a push button: like one, it becomes the
// dialog's default button while it has the keyboard, so Enter presses it rather than the button
// that is the default otherwise. The owner-drawn type stays, whatever style the dialog asks for.
class COwnerDrawPushButton : public CButton {
 private:
  LRESULT OnGetDlgCode(WPARAM, LPARAM);
  LRESULT OnSetStyle(WPARAM style, LPARAM redraw);
  // True while the dialog has made this the default button; it starts false.
  bool default_ = false;
  DECLARE_MESSAGE_MAP()
};

class CStatic : public COwnerDrawControl {
 public:
  // Returns the bitmap the control showed before, or null if there was none.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
};

class CEdit : public CWnd {
 public:
  // With noScroll FALSE, the caret is also scrolled into view.
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  // The start comes in the low word and the end in the high word, each cut to 16 bits; the
  // overload with two references gives full values.
  DWORD GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
  // canUndo lets the user undo the replacement.
  void ReplaceSel(const wchar_t* text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
  }
  // A limit of 0 asks for the control's largest limit.
  void LimitText(int chars = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars)); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) {
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly));
  }
};

class CListBox : public COwnerDrawControl {
 public:
  // With LBS_SORT the returned index is where the row landed, which may not be the end.
  int AddString(const wchar_t* text) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  // An index of -1 appends at the end; unlike AddString, this never sorts.
  int InsertString(int index, const wchar_t* text) {
    return static_cast<int>(
        SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(int index) {
    return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index)));
  }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int index) {
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
  }
  int FindStringExact(int start, const wchar_t* text) const {
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                        reinterpret_cast<LPARAM>(text)));
  }
  // Meant for multiple-selection lists; an index of -1 applies to every row.
  int SetSel(int index, BOOL select = TRUE) {
    return static_cast<int>(SendMessage(LB_SETSEL, select, static_cast<LPARAM>(index)));
  }
  int GetSel(int index) const {
    return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(index)));
  }
  int GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
  // Fills items with up to maxItems selected indexes and returns how many it wrote.
  int GetSelItems(int maxItems, int* items) const {
    return static_cast<int>(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(maxItems),
                                        reinterpret_cast<LPARAM>(items)));
  }
  void GetText(int index, CString& text) const;
  int GetTextLen(int index) const {
    return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
  }
  // CCheckListBox hides this pair with its own versions, because its item data holds each row's
  // state.
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(
        SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  int GetItemRect(int index, LPRECT rect) const {
    return static_cast<int>(
        SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
  }
  // For LBS_OWNERDRAWFIXED lists the index is ignored, since every row has this height.
  int GetItemHeight(int index) const {
    return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(index)));
  }
  int SetItemHeight(int index, UINT height) {
    return static_cast<int>(
        SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), static_cast<LPARAM>(height)));
  }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
  // The row under a client point; outside set when the point lies beyond every row.
  UINT ItemFromPoint(CPoint point, BOOL& outside) const;
};

// Mirrors CListBox with CB_ messages; its WM_COMMAND map entry sees the notifications of the box's
// own edit child.
class CComboBox : public COwnerDrawControl {
 public:
  int AddString(const wchar_t* text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  int InsertString(int index, const wchar_t* text) {
    return static_cast<int>(
        SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
  }
  void GetLBText(int index, CString& text) const;
  int GetLBTextLen(int index) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
  }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(
        SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  int FindStringExact(int start, const wchar_t* text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                        reinterpret_cast<LPARAM>(text)));
  }
  int SelectString(int start, const wchar_t* text) {
    return static_cast<int>(
        SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  BOOL GetComboBoxInfo(COMBOBOXINFO* info) const;
  // start and end are packed as 16-bit words; -1 as start removes the selection.
  BOOL SetEditSel(int start, int end) {
    return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end)));
  }
  BOOL LimitText(int chars) {
    // A limit of 0 sets the largest limit.
    return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(chars)));
  }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }

 protected:
  // The text of the edit part shows no highlight once the keyboard has left the box, as a
  // platform combo box shows it (after the parent has seen CBN_KILLFOCUS, which may set a text).
  LRESULT OnCommandFromEdit(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class CTabCtrl : public CWnd {
 public:
  int InsertItem(int index, const wchar_t* text);
  BOOL SetItem(int index, TCITEMW* item) {
    return static_cast<BOOL>(
        SendMessage(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItemText(int index, const wchar_t* text);
  int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
  int SetCurSel(int index) {
    return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index)));
  }
  int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
  // With larger TRUE, a display area grows in place into the whole control rectangle; with FALSE,
  // the control rectangle shrinks into its display area.
  void AdjustRect(BOOL larger, LPRECT rect) {
    SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect));
  }
};

class CSpinButtonCtrl : public CWnd {
 public:
  // A null buddy sends a null handle; the result is the previous buddy as FromHandle maps its
  // handle.
  CWnd* SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(
        SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
  }
  void SetRange32(int low, int high) {
    // low goes in wParam and high in lParam, so both bounds keep 32 bits.
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(low), high);
  }
  int GetPos32() const { return static_cast<int>(SendMessage(UDM_GETPOS32)); }
  int SetPos32(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
};

class CSliderCtrl : public CWnd {
 public:
  // Two messages give each bound its full width, and only the second may redraw, so no repaint
  // falls between them.
  void SetRange(int low, int high, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGEMIN, FALSE, low);
    SendMessage(TBM_SETRANGEMAX, redraw, high);
  }
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  // Always redraws the thumb at the new position.
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
  int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
};

class CDateTimeCtrl : public CWnd {
 public:
  BOOL SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum);
  // Returns GDT_VALID when time holds a date, and GDT_NONE when a DTS_SHOWNONE control is
  // unchecked.
  DWORD GetTime(SYSTEMTIME* time) const {
    return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
  }
  BOOL SetTime(const SYSTEMTIME* time) {
    // A null time sends GDT_NONE, which unchecks a DTS_SHOWNONE control.
    return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE,
                                         reinterpret_cast<LPARAM>(time)));
  }
  BOOL SetFormat(const wchar_t* format) {
    return static_cast<BOOL>(SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format)));
  }
};

class CIPAddressCtrl : public CWnd {
 public:
  // address is one DWORD with field 0 in its highest byte, the layout that GetAddress splits.
  void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
  // The number of non-blank fields.
  int GetAddress(BYTE& field0, BYTE& field1, BYTE& field2, BYTE& field3) const;
  void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
  // Non-zero when every field is blank.
  BOOL IsBlank() const { return static_cast<BOOL>(SendMessage(IPM_ISBLANK)); }
};

#endif
