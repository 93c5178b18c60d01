// The watermark profile manager: a tree of profiles with their nodes, the commands New Profile,
// Add, Edit, Delete and Export, label editing for renames, and the preview through the library's
// renderer. One class template serves the "Security Watermark" tab (a property page) and the
// popup that the extended policy page opens (a modal dialog).
#ifndef SEALSUITE_SEALDESK_WATERMARK_MANAGER_H
#define SEALSUITE_SEALDESK_WATERMARK_MANAGER_H

#include "sealcore.h"
#include "watermark_controls.h"
#include "winframe.h"

// The record behind one tree item.
class CTreeItem {
 public:
  CTreeItem(HTREEITEM item, int nodeFlag) : item_(item), is_node_(nodeFlag) {}

  HTREEITEM item_;
  int is_node_;                              // 0 profile item, 1 node item
  QRMSWatermarkHandle watermark_ = nullptr;  // profile items: the loaded profile
  CString path_;                             // profile items: the profile file
  CString selected_node_name_;               // profile items: the node last selected under it
  int selected_node_index_ = 0;
};

// The tree: a double click, or F2 on the selected item, starts a label edit; a double click does
// not expand. Without profiles it shows the keyboard by a mark around its empty area.
class CProfileTreeCtrl : public CTreeCtrl {
 public:
  HTREEITEM edit_item_ = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnLButtonDblClk(UINT flags, CPoint point);
  LRESULT OnKeyDown(WPARAM key, LPARAM);
  void StartLabelEdit(HTREEITEM item);
  LRESULT OnFocusChange(WPARAM, LPARAM);
  LRESULT OnPaintMessage(WPARAM wParam, LPARAM);
};

// What the node dialog needs of the window that opened it: the tree and its records.
class WatermarkTreeOwner {
 public:
  virtual CProfileTreeCtrl& ProfileTree() = 0;
  virtual CTreeItem* FindTreeItem(HTREEITEM item) const = 0;

 protected:
  ~WatermarkTreeOwner() = default;
};

template <class Base>
class CWatermarkManagerT : public Base, public WatermarkTreeOwner {
 public:
  CWatermarkManagerT(UINT templateId, bool popup);
  ~CWatermarkManagerT() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;

  CProfileTreeCtrl& ProfileTree() override { return tree_; }
  CTreeItem* FindTreeItem(HTREEITEM item) const override;

  // Lists the profiles in the folder now, made, renamed or deleted elsewhere since; the selected
  // profile or node stays selected where it is still listed.
  void ReloadProfileTree();

  // The user's application data followed by "\Quvex Software\RMS\Watermark\", each level created.
  static HRESULT GetWatermarkFolder(HWND window, CString& path);

  // The chosen profile's file after OK (popup).
  CString selected_profile_path_;
  // The profile selected when the window opens (the template's own, in the popup); empty: the
  // first.
  CString current_profile_;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnNewProfile();
  void OnAddNode();
  void OnEditNode();
  void OnDelete();
  void OnExport();
  void OnImport() {}
  void OnTreeDoubleClick(NMHDR*, LRESULT* result) { *result = 0; }
  void OnSelectionChanged(NMHDR*, LRESULT* result);
  void OnBeginLabelEdit(NMHDR*, LRESULT* result);
  void OnEndLabelEdit(NMHDR* header, LRESULT* result);
  void OnPaint();
  void OnOkButton();
  void OnCancelButton();

 private:
  void SeedDefaultWatermark(const CString& folder);
  void FillProfileTree();
  void ListProfiles(const CString& folder);
  // Selects the named profile (and its named node) where listed, else the first profile; with no
  // profile, only New Profile stays enabled.
  void SelectListedItem(const CString& profile, const CString& node);
  HRESULT CreateNewProfile(CString& name, CString& path, QRMSWatermarkHandle& handle,
                           QRMS_RESULT& saved);
  void RemoveTreeItem(HTREEITEM item);
  void ClearTreeItems();
  bool RenameProfile(CTreeItem& record, HTREEITEM item, const CString& text);
  // The folder of the record's profile file (the watermark folder when it has none).
  CString ProfileFolderOf(const CTreeItem& record);
  // True when a profile file of that name, other than the record's own, is in the folder.
  bool ProfileNameTaken(const CTreeItem& record, const CString& name);
  void RenameNode(HTREEITEM item, const CString& text);
  void RememberSelectedNode(CTreeItem& record, const CString& name);
  // The profile record for the selected item (its parent's for a node item), or null.
  CTreeItem* SelectedProfileRecord(HTREEITEM* selected = nullptr);
  void InsertNodeItem(HTREEITEM profile, const CString& name);
  void EnableCommands(bool add, bool edit, bool remove, bool exportable);
  // A command disabled while it has the keyboard hands it to the tree.
  void EnableCommand(CWnd& button, bool enable);
  void ReleaseRenderer();
  // Through the dialog manager, so that the button pressed gives up the default frame.
  void FocusTree();
  CWnd* Self() { return this; }

  const bool popup_;
  QRMSWatermarkRenderHandle renderer_ = nullptr;
  CImageList image_list_;
  CBitmap tree_bitmaps_[4];
  CTypedPtrArray<CPtrArray, CTreeItem*> records_;
  CProfileTreeCtrl tree_;
  CRendererPreview preview_;
  bool label_editing_ = false;
  CButton new_button_, add_button_, edit_button_, delete_button_, import_button_, export_button_,
      ok_button_;
};

// Writes the export file: FF FE and the text, replacing a file of that name; 0 or the HRESULT of
// the failed step.
HRESULT WriteExportFile(const wchar_t* path, const std::string& bytes);

#endif
