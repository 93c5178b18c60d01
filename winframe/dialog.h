// CDialog: a dialog from a resource template, modeless (Create, e.g. a page inside a tab control)
// or modal (DoModal runs the framework's own loop so that windows see PreTranslateMessage and the
// dialog manager's keyboard handling, with the owner disabled meanwhile).
#ifndef SEALSUITE_WINFRAME_DIALOG_H
#define SEALSUITE_WINFRAME_DIALOG_H

#include "window.h"

class CDialog : public CWnd {
 public:
  CDialog() { dialog_proc_mode_ = true; }
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Items of list and combo boxes stored with the template (resource type 240).
  BOOL ExecuteDlgInit(UINT templateId);

  UINT template_id_ = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  BOOL ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The modal loop; returns when EndDialog was called or WM_QUIT arrived.
  void RunModalLoop();

  // Gives the owner that DoModal disabled its input back (once).
  void EnableOwner();

  bool in_modal_loop_ = false;
  HWND disabled_owner_ = nullptr;
  bool end_modal_ = false;
  INT_PTR modal_result_ = -1;
};

INT_PTR CALLBACK StandardDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Runs msg through PreTranslateMessage of every framework window from its target up to (and
// including) last; true when one of them consumed it.
bool WalkPreTranslateMessage(MSG* msg, HWND last);

// Gives the keyboard back to focus, the control that had it before a modal window of owner opened,
// when it is still there to take it.
void RestoreFocus(HWND focus, HWND owner);

// Notes the control that has the keyboard when a modal window of owner opens, and gives the
// keyboard back to it (RestoreFocus) when the modal window is gone, at the end of the scope.
class KeyboardReturn {
 public:
  explicit KeyboardReturn(HWND owner) : focus_(::GetFocus()), owner_(owner) {}
  ~KeyboardReturn() { RestoreFocus(focus_, owner_); }
  KeyboardReturn(const KeyboardReturn&) = delete;
  KeyboardReturn& operator=(const KeyboardReturn&) = delete;

 private:
  HWND focus_;
  HWND owner_;
};

// Attaches the next dialog that StandardDialogProc sees to wnd (for dialogs that others create,
// such as property sheet pages).
void ExpectDialog(CWnd* wnd);

#endif
