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
  CTreeItem(HTREEITEM item, int nodeFlag) : m_item(item), m_isNode(nodeFlag) {}

  HTREEITEM m_item;
  int m_isNode;                               // 0 profile item, 1 node item
  QRMSWatermarkHandle m_watermark = nullptr;  // profile items: the loaded profile
  CString m_path;                             // profile items: the profile file
  CString m_selectedNodeName;                 // profile items: the node last selected under it
  int m_selectedNodeIndex = 0;
};

// The tree: a double click starts a label edit instead of expanding.
class CProfileTreeCtrl : public CTreeCtrl {
 public:
  HTREEITEM m_editItem = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnLButtonDblClk(UINT flags, CPoint point);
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

  CProfileTreeCtrl& ProfileTree() override { return m_tree; }
  CTreeItem* FindTreeItem(HTREEITEM item) const override;

  // The user's application data followed by "\Quvex Software\RMS\Watermark\", each level created.
  static HRESULT GetWatermarkFolder(HWND window, CString& path);

  // The chosen profile's file after OK (popup).
  CString m_selectedProfilePath;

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
  HRESULT CreateNewProfile(CString& name, CString& path, QRMSWatermarkHandle& handle, QRMS_RESULT& saved);
  void RemoveTreeItem(HTREEITEM item);
  void ClearTreeItems();
  bool RenameProfile(CTreeItem& record, HTREEITEM item, const CString& text);
  void RenameNode(HTREEITEM item, const CString& text);
  void RememberSelectedNode(CTreeItem& record, const CString& name);
  // The profile record for the selected item (its parent's for a node item), or null.
  CTreeItem* SelectedProfileRecord(HTREEITEM* selected = nullptr);
  void InsertNodeItem(HTREEITEM profile, const CString& name);
  void EnableCommands(bool add, bool edit, bool remove, bool exportable);
  void ReleaseRenderer();
  void FocusTree() { m_tree.SetFocus(); }
  CWnd* Self() { return this; }

  const bool m_popup;
  QRMSWatermarkRenderHandle m_renderer = nullptr;
  CImageList m_imageList;
  CBitmap m_treeBitmaps[4];
  CTypedPtrArray<CPtrArray, CTreeItem*> m_records;
  CProfileTreeCtrl m_tree;
  CRendererPreview m_preview;
  bool m_labelEditing = false;
  CButton m_newButton, m_addButton, m_editButton, m_deleteButton, m_importButton, m_exportButton, m_okButton;
};

// Writes the export file: FF FE and the text, replacing a file of that name; 0 or the HRESULT of
// the failed step.
HRESULT WriteExportFile(const wchar_t* path, const std::string& bytes);

#endif
