/*
 * Implements the watermark profile manager as a template that serves both as a page of the main
 * window and as a popup dialog; popup_ tells the two apart. The tree shows each profile as a root
 * item with its nodes as children. records_ holds one heap-allocated CTreeItem per tree item, and
 * only profile records are given a library watermark handle and a file path. Selection changes
 * enable the buttons and drive renderer_, which draws into the preview static. New, add, edit,
 * delete and rename change the profile in memory, save it, and update the tree only once saving
 * succeeds.
 */
#include "watermark_manager.h"

#include "dialog_keys.h"
#include "library_errors.h"
#include "resource_ids.h"
#include "watermark_ids.h"
#include "watermark_rules.h"
#include "watermark_setting_dlg.h"
#include "watermark_text.h"

#include <shlobj.h>

// ---------------------------------------------------------------- tree

MESSAGE_MAP_BEGIN(CProfileTreeCtrl, CTreeCtrl)
ON_WM_LBUTTONDBLCLK()
ON_MESSAGE_ID(WM_KEYDOWN, OnKeyDown)
ON_MESSAGE_ID(WM_SETFOCUS, OnFocusChange)
ON_MESSAGE_ID(WM_KILLFOCUS, OnFocusChange)
ON_MESSAGE_ID(WM_PAINT, OnPaintMessage)
MESSAGE_MAP_END()

void CProfileTreeCtrl::OnLButtonDblClk(UINT, CPoint point) { StartLabelEdit(HitTest(point)); }

// Keys other than F2 get the tree's normal handling.
LRESULT CProfileTreeCtrl::OnKeyDown(WPARAM key, LPARAM) {
  if (key != VK_F2) return Default();
  // F2 renames the selected item, as tree views do, so a rename needs no mouse.
  StartLabelEdit(GetSelectedItem());
  return 0;
}

// A null item, such as a double click below the last item, starts no edit.
void CProfileTreeCtrl::StartLabelEdit(HTREEITEM item) {
  edit_item_ = item;
  if (edit_item_) EditLabel(edit_item_);
}

// Default runs first so the tree has taken or lost the focus before the empty area is repainted,
// which matters only while the tree has no items.
LRESULT CProfileTreeCtrl::OnFocusChange(WPARAM, LPARAM) {
  const LRESULT result = Default();
  RepaintEmptyAreaOnFocusChange(*this, GetCount() == 0);
  return result;
}

LRESULT CProfileTreeCtrl::OnPaintMessage(WPARAM wParam, LPARAM) {
  const auto paper = static_cast<COLORREF>(SendMessage(TVM_GETBKCOLOR));
  // With no items, PaintEmptyAreaFocusMark may paint the empty tree itself in the tree's
  // background colour; when it returns false, the tree paints normally.
  return PaintEmptyAreaFocusMark(*this, wParam, GetCount() == 0, 0, paper) ? 0 : Default();
}

// ---------------------------------------------------------------- helpers

namespace {

// Folders that the system reports as an error code: HRESULT_FROM_WIN32 of the last error.
HRESULT LastErrorResult() {
  const DWORD error = ::GetLastError();
  // A code that is already zero or negative as an HRESULT passes unchanged, and any other becomes
  // a failure code; for example, error 5 gives 0x80070005.
  return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                          : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

bool FileExists(const wchar_t* path) {
  return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

HRESULT WriteExportFile(const wchar_t* path, const std::string& bytes) {
  // CREATE_ALWAYS replaces any existing file, and share mode 0 keeps others from opening it during
  // the write.
  const HANDLE file =
      ::CreateFileW(path, GENERIC_ALL, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  // A short write is an error too: the user is told the export failed instead of finding a cut
  // file.
  DWORD written = 0;
  const BOOL wrote =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // The result is taken before CloseHandle, so the last error read is the one left by the write.
  const HRESULT result =
      wrote && written == bytes.size() ? S_OK : (wrote ? E_FAIL : LastErrorResult());
  ::CloseHandle(file);
  return result;
}

// ---------------------------------------------------------------- construction

template <class Base>
CWatermarkManagerT<Base>::CWatermarkManagerT(UINT templateId, bool popup)
    : Base(templateId), popup_(popup) {}

template <class Base>
CWatermarkManagerT<Base>::~CWatermarkManagerT() {
  // The renderer and every record are released here, along with the watermark handles the records
  // hold.
  ReleaseRenderer();
  ClearTreeItems();
}

template <class Base>
void CWatermarkManagerT<Base>::DoDataExchange(CDataExchange* dx) {
  Base::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROFILE_TREE, tree_);
  DDX_Control(dx, IDC_PROFILE_NEW, new_button_);
  DDX_Control(dx, IDC_PROFILE_ADD, add_button_);
  DDX_Control(dx, IDC_PROFILE_EDIT, edit_button_);
  DDX_Control(dx, IDC_PROFILE_DELETE, delete_button_);
  DDX_Control(dx, IDC_PROFILE_IMPORT, import_button_);
  DDX_Control(dx, IDC_PROFILE_EXPORT, export_button_);
  DDX_Control(dx, IDOK, ok_button_);
  DDX_Control(dx, IDC_PREVIEW, preview_);
}

template <class Base>
BOOL CWatermarkManagerT<Base>::PreTranslateMessage(MSG* msg) {
  // Enter and Escape end a label edit, keeping the text, and do nothing more then. Otherwise they
  // work as in any dialog: the popup's Enter is OK (or the focused button), its Escape Cancel; the
  // page's own OK and Cancel do nothing, so there they press only a focused button.
  if (label_editing_ && msg->message == WM_KEYDOWN &&
      (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    tree_.SendMessage(TVM_ENDEDITLABELNOW, FALSE);
    return TRUE;
  }
  return Base::PreTranslateMessage(msg);
}

template <class Base>
BOOL CWatermarkManagerT<Base>::OnInitDialog() {
  Base::OnInitDialog();
  // The four bitmaps become images 0 to 3 in this order: profiles use 2, and 0 when selected;
  // nodes use 3, and 1 when selected. A bitmap that fails to load is skipped, which moves the
  // later images down one index.
  image_list_.Create(16, 16, ILC_COLOR16 | ILC_MASK, 2, 2);
  const UINT bitmaps[4] = {IDB_TREE_PROFILE_SELECTED, IDB_TREE_NODE_SELECTED, IDB_TREE_PROFILE,
                           IDB_TREE_NODE};
  for (int i = 0; i < 4; ++i) {
    if (tree_bitmaps_[i].LoadBitmap(bitmaps[i])) image_list_.Add(&tree_bitmaps_[i], RGB(0, 0, 0));
  }
  tree_.SetImageList(&image_list_, TVSIL_NORMAL);
  // The renderer is created once and draws into the preview. The static keeps a pointer to
  // renderer_ so that it sees the handle cleared by ReleaseRenderer.
  if (!renderer_) QRMSWatermarkRender_Create(this->GetDlgItemHandle(IDC_PREVIEW), &renderer_);
  preview_.renderer_ = &renderer_;
  FillProfileTree();
  // The profile the caller holds is the one shown first; else the first profile.
  SelectListedItem(current_profile_, CString());
  return TRUE;
}

template <class Base>
void CWatermarkManagerT<Base>::ReloadProfileTree() {
  // The selection is remembered by its profile and node names, because tree item handles do not
  // survive DeleteAllItems.
  CString profile, node;
  if (const HTREEITEM selected = tree_.GetSelectedItem()) {
    const HTREEITEM parent = tree_.GetParentItem(selected);
    profile = tree_.GetItemText(parent ? parent : selected);
    if (parent) node = tree_.GetItemText(selected);
  }
  // The items go before their records, which the selection changes on the way still read.
  tree_.DeleteAllItems();
  ClearTreeItems();
  CString folder;
  GetWatermarkFolder(this->m_hWnd, folder);
  ListProfiles(folder);
  SelectListedItem(profile, node);
  // With no profiles left, the preview is cleared by rendering nothing.
  if (!tree_.GetCount() && renderer_) QRMSWatermarkRender_Rendering(renderer_, nullptr, nullptr);
}

template <class Base>
void CWatermarkManagerT<Base>::SelectListedItem(const CString& profile, const CString& node) {
  // An empty tree selects nothing, and every command that needs a selection goes off.
  if (!tree_.GetCount()) {
    EnableCommands(false, false, false, false);
    return;
  }
  // Finds a sibling by name, ignoring letter case; an empty name finds nothing.
  auto named = [&](HTREEITEM first, const CString& name) -> HTREEITEM {
    for (HTREEITEM item = first; item && !name.IsEmpty(); item = tree_.GetNextSiblingItem(item))
      if (tree_.GetItemText(item).CompareNoCase(name) == 0) return item;
    return nullptr;
  };
  // An unknown profile falls back to the first root. A node is sought only under a profile that
  // was found, and an unknown node leaves the profile itself selected.
  HTREEITEM shown = named(tree_.GetRootItem(), profile);
  if (!shown) shown = tree_.GetRootItem();
  else if (const HTREEITEM child = named(tree_.GetChildItem(shown), node)) shown = child;
  tree_.SelectItem(shown);
}

// ---------------------------------------------------------------- folder and listing

template <class Base>
HRESULT CWatermarkManagerT<Base>::GetWatermarkFolder(HWND window, CString& path) {
  wchar_t buffer[520] = {};
  // CSIDL_APPDATA is asked for with create set to TRUE, so the application-data folder is made if
  // it is missing.
  if (!::SHGetSpecialFolderPathW(window, buffer, CSIDL_APPDATA, TRUE)) return LastErrorResult();
  std::wstring folder = buffer;
  // Each level is created in turn when missing, and the first failure is returned with path left
  // as it was. The trailing backslash lets callers append a file name directly.
  for (const wchar_t* level : {L"\\Quvex Software", L"\\RMS", L"\\Watermark\\"}) {
    folder += level;
    if (!FileExists(folder.c_str()) && !::CreateDirectoryW(folder.c_str(), nullptr))
      return LastErrorResult();
  }
  path = folder.c_str();
  return S_OK;
}

template <class Base>
void CWatermarkManagerT<Base>::SeedDefaultWatermark(const CString& folder) {
  const CString file = folder + L"Watermark Template.xml";
  // An existing default file is left alone, so a seeded profile the user edited keeps its edits.
  if (FileExists(file)) return;
  QRMSWatermarkHandle handle = nullptr;
  const std::wstring name = watermark_rules::FromAscii(watermark_rules::kDefaultProfileName);
  const std::wstring value = watermark_rules::FromAscii(watermark_rules::kDefaultProfileValue);
  // The default profile is built from the two constants and saved with a null folder, the same
  // folder argument the page uses when listing. The handle is released whether or not this worked.
  if (QRMSWatermark_LoadIII(name.c_str(), value.c_str(), &handle) == 0 && handle) {
    QRMSWatermark_Save(handle, nullptr);
  }
  if (handle) QRMSWatermark_Release(handle);
}

template <class Base>
void CWatermarkManagerT<Base>::FillProfileTree() {
  CString folder;
  // A failed folder lookup leaves folder empty, and the listing still runs.
  GetWatermarkFolder(this->m_hWnd, folder);
  // Seeded on opening only: a default profile that the user deleted stays deleted until the next
  // start.
  if (!popup_) SeedDefaultWatermark(folder);
  ListProfiles(folder);
}

template <class Base>
void CWatermarkManagerT<Base>::ListProfiles(const CString& folder) {
  int32_t count = 0;
  // The popup counts the profiles of the folder it is given, while the page passes null to the
  // library; profiles are then loaded by index.
  QRMSWatermark_GetCount(popup_ ? folder.GetString() : nullptr, &count);
  for (int32_t i = 0; i < count; ++i) {
    QRMSWatermarkHandle handle = nullptr;
    // A profile that fails to load is left out of the tree.
    if (QRMSWatermark_LoadI(i, &handle) != 0 || !handle) continue;
    const CString name =
        TakeLibraryText([&](wchar_t** out) { return QRMSWatermark_GetName(handle, out); });
    const HTREEITEM item = tree_.InsertItem(name, 2, 0, TVI_ROOT, TVI_LAST);
    // The record takes over handle, which is released when the record is removed. The path is
    // built from the folder, the profile name and .xml.
    auto* record = new CTreeItem(item, 0);
    record->watermark_ = handle;
    record->path_ = folder + name + L".xml";
    records_.Add(record);
    int32_t nodes = 0;
    QRMSWatermark_GetNodeCount(handle, &nodes);
    for (int32_t j = 0; j < nodes; ++j) {
      QRMSWatermarkNodeHandle node = nullptr;
      if (QRMSWatermark_GetNodeI(handle, j, &node) != 0 || !node) continue;
      const CString nodeName =
          TakeLibraryText([&](wchar_t** out) { return QRMSWatermarkNode_GetName(node, out); });
      const HTREEITEM child = tree_.InsertItem(nodeName, 3, 1, item, TVI_LAST);
      // The record is added before SelectItem, because the selection-change handler looks it up.
      // Each node inserted is selected in turn, and the node handle is released once its name has
      // been read.
      records_.Add(new CTreeItem(child, 1));
      tree_.Expand(item, TVE_EXPAND);
      tree_.SelectItem(child);
      QRMSWatermarkNode_Release(node);
    }
  }
}

template <class Base>
CTreeItem* CWatermarkManagerT<Base>::FindTreeItem(HTREEITEM item) const {
  for (int i = 0; i < records_.GetSize(); ++i) {
    // A linear search; null comes back when no record holds the item.
    if (records_[i]->item_ == item) return records_[i];
  }
  return nullptr;
}

template <class Base>
void CWatermarkManagerT<Base>::RemoveTreeItem(HTREEITEM item) {
  for (int i = 0; i < records_.GetSize(); ++i) {
    CTreeItem* record = records_[i];
    if (record->item_ != item) continue;
    // Only the first matching record is removed, and its watermark handle, if any, is released
    // before the record is deleted.
    records_.RemoveAt(i);
    if (record->watermark_) QRMSWatermark_Release(record->watermark_);
    delete record;
    return;
  }
}

template <class Base>
void CWatermarkManagerT<Base>::ClearTreeItems() {
  // Walks from the end so that RemoveAt does not shift records still to visit.
  for (int i = records_.GetSize() - 1; i >= 0; --i) {
    CTreeItem* record = records_[i];
    if (record->watermark_) QRMSWatermark_Release(record->watermark_);
    delete record;
    records_.RemoveAt(i);
  }
}

template <class Base>
CTreeItem* CWatermarkManagerT<Base>::SelectedProfileRecord(HTREEITEM* selected) {
  const HTREEITEM item = tree_.GetSelectedItem();
  if (selected) *selected = item;
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  // A node row stands for its profile. Null comes back when nothing is selected or when the
  // profile has no watermark handle.
  if (record && record->is_node_) record = FindTreeItem(tree_.GetParentItem(item));
  return record && record->watermark_ ? record : nullptr;
}

template <class Base>
void CWatermarkManagerT<Base>::EnableCommands(bool add, bool edit, bool remove, bool exportable) {
  EnableCommand(add_button_, add);
  EnableCommand(edit_button_, edit);
  EnableCommand(delete_button_, remove);
  EnableCommand(export_button_, exportable);
  // OK goes with Add, since both need a selected profile or node. New and Import are never changed
  // here.
  EnableCommand(ok_button_, add);
}

template <class Base>
void CWatermarkManagerT<Base>::EnableCommand(CWnd& button, bool enable) {
  EnableKeepingKeyboard(button, enable, tree_);
}

template <class Base>
void CWatermarkManagerT<Base>::FocusTree() {
  GiveFocus(tree_.m_hWnd);
}

template <class Base>
void CWatermarkManagerT<Base>::ReleaseRenderer() {
  if (renderer_) QRMSWatermarkRender_Release(renderer_);
  // Clearing the handle also tells the preview static, which holds a pointer to it, to stop
  // copying.
  renderer_ = nullptr;
}

// ---------------------------------------------------------------- selection and preview

template <class Base>
void CWatermarkManagerT<Base>::RememberSelectedNode(CTreeItem& record, const CString& name) {
  // The index is found by matching the name, ignoring case, against the profile's nodes in the
  // library. With no match, the name is still updated but the index keeps its previous value.
  record.selected_node_name_ = name;
  int32_t count = 0;
  QRMSWatermark_GetNodeCount(record.watermark_, &count);
  for (int32_t k = 0; k < count; ++k) {
    QRMSWatermarkNodeHandle node = nullptr;
    if (QRMSWatermark_GetNodeI(record.watermark_, k, &node) != 0 || !node) continue;
    const CString nodeName =
        TakeLibraryText([&](wchar_t** out) { return QRMSWatermarkNode_GetName(node, out); });
    QRMSWatermarkNode_Release(node);
    if (nodeName.CompareNoCase(name) == 0) {
      record.selected_node_index_ = k;
      return;
    }
  }
}

template <class Base>
void CWatermarkManagerT<Base>::OnSelectionChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  const HTREEITEM item = tree_.GetSelectedItem();
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  if (!record) {
    // A selection without a record turns Add, Delete, Export and OK off.
    EnableCommands(false, edit_button_.IsWindowEnabled() != FALSE, false, false);  // Edit stays
    return;
  }
  if (!record->is_node_) {
    EnableCommand(edit_button_, false);
    EnableCommand(export_button_, true);
    // A profile row previews the whole profile (null node) and allows export but not edit.
    if (renderer_ && record->watermark_)
      QRMSWatermarkRender_Rendering(renderer_, record->watermark_, nullptr);
  } else if (CTreeItem* profile = FindTreeItem(tree_.GetParentItem(item))) {
    // A node row remembers its index for OnEditNode and previews that node alone. A node whose
    // parent has no record still falls through to enable Add, Delete and OK.
    RememberSelectedNode(*profile, tree_.GetItemText(item));
    EnableCommand(edit_button_, true);
    EnableCommand(export_button_, false);
    QRMSWatermarkNodeHandle node = nullptr;
    if (renderer_ && profile->watermark_ &&
        QRMSWatermark_GetNodeI(profile->watermark_, profile->selected_node_index_, &node) == 0 &&
        node) {
      QRMSWatermarkRender_Rendering(renderer_, profile->watermark_, node);
    }
    if (node) QRMSWatermarkNode_Release(node);
  }
  EnableCommand(add_button_, true);
  EnableCommand(delete_button_, true);
  EnableCommand(ok_button_, true);
}

template <class Base>
void CWatermarkManagerT<Base>::OnPaint() {
  PAINTSTRUCT windowPaint;
  ::BeginPaint(this->m_hWnd, &windowPaint);
  // The preview static paints the same picture whenever it is repainted alone.
  const HWND preview = this->GetDlgItemHandle(IDC_PREVIEW);
  // The picture is copied into the preview directly and the preview is validated, so the static
  // does not paint it again in the same pass.
  if (renderer_ && preview) {
    const HDC target = ::GetDC(preview);
    CopyRendererPicture(renderer_, preview, target);
    ::ReleaseDC(preview, target);
    ::ValidateRect(preview, nullptr);
  }
  ::EndPaint(this->m_hWnd, &windowPaint);
}

// ---------------------------------------------------------------- commands

template <class Base>
HRESULT CWatermarkManagerT<Base>::CreateNewProfile(CString& name, CString& path,
                                                   QRMSWatermarkHandle& handle,
                                                   QRMS_RESULT& saved) {
  CString base;
  base.LoadString(IDS_NEW_PROFILE);
  CString folder;
  const HRESULT folderResult = GetWatermarkFolder(this->m_hWnd, folder);
  // Without a folder, nothing is created and the folder error is returned.
  if (FAILED(folderResult)) return folderResult;
  std::wstring file;
  // MakeUniqueProfileName picks a name whose file does not exist yet and reports that file's path
  // through file.
  name = watermark_rules::MakeUniqueProfileName(
             folder.str(), base.str(),
             [](const std::wstring& candidate) { return FileExists(candidate.c_str()); }, &file)
             .c_str();
  path = file.c_str();
  handle = nullptr;
  // Create, name and save run in turn, each only after the previous one returned 0. saved holds
  // the first failing code, while the function still returns the folder's success, so the caller
  // checks both.
  saved = QRMSWatermark_Create(&handle);
  if (saved == 0) saved = QRMSWatermark_SetName(handle, name);
  if (saved == 0) saved = QRMSWatermark_Save(handle, popup_ ? folder.GetString() : nullptr);
  return folderResult;
}

template <class Base>
void CWatermarkManagerT<Base>::OnNewProfile() {
  CString name, path;
  QRMSWatermarkHandle handle = nullptr;
  QRMS_RESULT saved = 0;
  const HRESULT result = CreateNewProfile(name, path, handle, saved);
  if (FAILED(result)) {
    // The message shows the HRESULT as an unsigned number.
    ShowFormattedMessage(this->m_hWnd, IDS_PROFILE_CREATE_FAILED, MB_OK,
                         static_cast<unsigned>(result));
    return;
  }
  if (saved != 0) {
    // A profile that was not stored is not shown either.
    if (handle) QRMSWatermark_Release(handle);
    ShowLibraryError(saved);
    return;
  }
  // Only a stored profile gets a tree item and a record, and the record takes over the handle.
  const HTREEITEM item = tree_.InsertItem(name, 2, 0, TVI_ROOT, TVI_LAST);
  auto* record = new CTreeItem(item, 0);
  record->watermark_ = handle;
  record->path_ = path;
  records_.Add(record);
  tree_.SelectItem(item);
  // The tree gets the focus first. The label edit then starts with the whole generated name
  // selected, so typing replaces it at once.
  FocusTree();
  if (CWnd* edit = tree_.EditLabel(item)) {
    edit->SetWindowText(name);
    edit->SendMessage(EM_SETSEL, 0, -1);
    edit->SendMessage(EM_SCROLLCARET);
  }
}

template <class Base>
void CWatermarkManagerT<Base>::InsertNodeItem(HTREEITEM profile, const CString& name) {
  // The record goes in before SelectItem so that the selection-change handler finds it.
  const HTREEITEM child = tree_.InsertItem(name, 3, 1, profile, TVI_LAST);
  records_.Add(new CTreeItem(child, 1));
  tree_.Expand(profile, TVE_EXPAND);
  tree_.SelectItem(child);
}

template <class Base>
void CWatermarkManagerT<Base>::OnAddNode() {
  HTREEITEM selected = nullptr;
  // Works on the selected profile, or on the profile of a selected node.
  CTreeItem* record = SelectedProfileRecord(&selected);
  if (!record) return;
  const HTREEITEM profileItem = record->item_;
  QRMSWatermarkNodeHandle node = nullptr;
  QRMSWatermarkNode_Create(&node);
  // Mode 0 adds the new node to the profile. On OK the profile is saved, and only then does the
  // node appear in the tree.
  CWatermarkSettingDlg dialog(this, record->watermark_, 0, node);
  if (dialog.DoModal() == IDOK) {
    const QRMS_RESULT saved = QRMSWatermark_Save(record->watermark_, nullptr);
    if (saved != 0) {
      // The profile in memory goes back to what its file holds.
      QRMSWatermark_RemoveNodeII(record->watermark_, dialog.name_);
      ShowLibraryError(saved);
    } else {
      InsertNodeItem(profileItem, dialog.name_);
    }
  }
  FocusTree();
}

template <class Base>
void CWatermarkManagerT<Base>::OnEditNode() {
  HTREEITEM selected = nullptr;
  CTreeItem* record = SelectedProfileRecord(&selected);
  if (!record) return;
  QRMSWatermarkNodeHandle node = nullptr;
  // The node is the one whose index was remembered at selection time. If it cannot be fetched, the
  // method ends here with the tree focused.
  if (QRMSWatermark_GetNodeI(record->watermark_, record->selected_node_index_, &node) != 0 ||
      !node) {
    FocusTree();
    return;
  }
  CWatermarkSettingDlg dialog(this, record->watermark_, 1, node);
  dialog.caption_.LoadString(IDS_EDIT_WATERMARK);
  // The window that had the focus when Edit was pressed.
  const HWND pressed = ::GetFocus();
  if (dialog.DoModal() == IDOK) {
    const QRMS_RESULT saved = QRMSWatermark_Save(record->watermark_, nullptr);
    if (saved != 0) {
      ShowLibraryError(saved);
    } else {
      CTreeItem* selectedRecord = FindTreeItem(selected);
      // Only a selected node row takes the dialog's name. The remembered name follows it, and the
      // preview redraws the edited node.
      if (selectedRecord && selectedRecord->is_node_) {
        tree_.SetItemText(selected, dialog.name_);
        record->selected_node_name_ = dialog.name_;
      }
      if (renderer_) QRMSWatermarkRender_Rendering(renderer_, record->watermark_, node);
    }
  }
  // The node handle is released whether or not the dialog was confirmed.
  QRMSWatermarkNode_Release(node);
  // The keyboard goes back to Edit, as after any dialog; the tree only when Edit cannot take it.
  RestoreFocus(pressed, this->m_hWnd);
  if (::GetFocus() != pressed) FocusTree();
}

template <class Base>
void CWatermarkManagerT<Base>::OnDelete() {
  const HTREEITEM item = tree_.GetSelectedItem();
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  if (record) {
    const CString text = tree_.GetItemText(item);
    if (!record->is_node_) {
      if (ShowFormattedMessage(this->m_hWnd, IDS_DELETE_PROFILE, MB_YESNO | MB_ICONQUESTION,
                               text.GetString()) != IDYES) {
        FocusTree();
        return;
      }
      // A profile's file is deleted first. Only after that succeeds are its node records, and then
      // its own record with the watermark handle, removed.
      const QRMS_RESULT deleted = QRMSWatermark_DeleteFile(record->watermark_);
      if (deleted != 0) {
        ShowLibraryError(deleted);
        FocusTree();
        return;
      }
      for (HTREEITEM child = tree_.GetChildItem(item); child;
           child = tree_.GetNextSiblingItem(child))
        RemoveTreeItem(child);
      RemoveTreeItem(item);
    } else {
      if (ShowFormattedMessage(this->m_hWnd, IDS_DELETE_NODE, MB_YESNO | MB_ICONQUESTION,
                               text.GetString()) != IDYES) {
        FocusTree();
        return;
      }
      CTreeItem* profile = FindTreeItem(tree_.GetParentItem(item));
      if (!profile || !profile->watermark_) return;
      // A node is removed by its label from the profile in memory, and the profile is saved;
      // either failure leaves the tree as it is.
      QRMS_RESULT removed = QRMSWatermark_RemoveNodeII(profile->watermark_, text);
      if (removed == 0) removed = QRMSWatermark_Save(profile->watermark_, nullptr);
      if (removed != 0) {
        ShowLibraryError(removed);
        FocusTree();
        return;
      }
      RemoveTreeItem(item);
    }
    // DeleteItem takes a profile's child items out of the tree along with it, and runs only after
    // the library step succeeded.
    tree_.DeleteItem(item);
    if (const HTREEITEM now = tree_.GetSelectedItem()) {
      FocusTree();
      tree_.SelectItem(now);
    }
  }
  // With nothing left, every command is off and the preview is cleared.
  if (!tree_.GetCount()) {
    EnableCommands(false, false, false, false);
    if (renderer_) QRMSWatermarkRender_Rendering(renderer_, nullptr, nullptr);
  }
  FocusTree();
}

template <class Base>
void CWatermarkManagerT<Base>::OnExport() {
  const HTREEITEM item = tree_.GetSelectedItem();
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  // Only profile rows with a watermark handle can be exported.
  if (!record || record->is_node_ || !record->watermark_) return;
  const CString name = tree_.GetItemText(item);
  wchar_t* value = nullptr;
  // The profile text is read and turned into the file's bytes before the file dialog opens, and
  // the library buffer is released right after.
  const QRMS_RESULT got = QRMSWatermark_GetValue(record->watermark_, &value);
  if (got != 0) {
    ShowLibraryError(got);
    FocusTree();
    return;
  }
  const std::string bytes =
      watermark_rules::ExportFileBytes(name.str(), value ? std::wstring(value) : std::wstring());
  if (value) QRMS_ReleaseBuffer(value);

  CFileDialog dialog(FALSE, nullptr, name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     L"TXT Files (*.txt)|*.TXT|", this);
  if (dialog.DoModal() != IDOK) {
    FocusTree();
    return;
  }
  // .txt is always appended, so a typed name of report becomes report.txt. The dialog's own
  // overwrite prompt sees the name without the extension, hence the second check here.
  const CString path = dialog.GetFolderPath() + L"\\" + dialog.GetFileName() + L".txt";
  if (FileExists(path) &&
      ShowFormattedMessage(this->m_hWnd, IDS_EXPORT_REPLACE, MB_YESNO | MB_ICONEXCLAMATION,
                           path.GetString()) != IDYES) {
    FocusTree();
    return;
  }
  // Success reports the profile's name; failure reports the HRESULT as a number.
  const HRESULT written = WriteExportFile(path, bytes);
  if (written != S_OK) {
    ShowFormattedMessage(this->m_hWnd, IDS_EXPORT_FAILED, MB_OK, static_cast<unsigned>(written));
  } else {
    ShowFormattedMessage(this->m_hWnd, IDS_EXPORT_DONE, MB_ICONINFORMATION, name.GetString());
  }
  FocusTree();
}

// ---------------------------------------------------------------- renames

template <class Base>
void CWatermarkManagerT<Base>::OnBeginLabelEdit(NMHDR*, LRESULT* result) {
  // Tells PreTranslateMessage and OnEndLabelEdit that a label edit is running; result 0 lets the
  // edit start.
  label_editing_ = true;
  *result = 0;
}

template <class Base>
void CWatermarkManagerT<Base>::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  *result = 0;
  // The tree view ends an edit once more while it takes the edit down, when the edit loses the
  // keyboard (to a message box shown below, or on being hidden): that is no second rename.
  if (!label_editing_ && tree_.GetEditControl()) return;
  // *result stays 0, so the tree never keeps a typed label on its own; the label changes only
  // through SetItemText after a rename has been saved.
  label_editing_ = false;
  const auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
  // A null text is a cancelled edit and an empty text is ignored; both leave the label as it was.
  if (!info->item.pszText || !info->item.pszText[0]) return;
  const CString text = info->item.pszText;
  const HTREEITEM item = info->item.hItem;
  CTreeItem* record = FindTreeItem(item);
  if (!record) return;
  if (!record->is_node_) {
    RenameProfile(*record, item, text);
  } else {
    RenameNode(item, text);
  }
}

template <class Base>
CString CWatermarkManagerT<Base>::ProfileFolderOf(const CTreeItem& record) {
  const int separator = record.path_.ReverseFind(L'\\');
  // Keeps the trailing backslash, so C:\W\Old.xml gives C:\W\; a path without one falls back to
  // the watermark folder.
  CString folder = separator >= 0 ? record.path_.Left(separator + 1) : CString();
  if (folder.IsEmpty()) GetWatermarkFolder(this->m_hWnd, folder);
  return folder;
}

template <class Base>
bool CWatermarkManagerT<Base>::ProfileNameTaken(const CTreeItem& record, const CString& name) {
  const CString folder = ProfileFolderOf(record);
  if (folder.IsEmpty()) return false;
  const CString file = folder + name + L".xml";
  const DWORD attributes = ::GetFileAttributesW(file);
  // No file, or a folder with that name, counts as free.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  // Its own file in other letter case is the same file.
  return file.CompareNoCase(record.path_) != 0;
}

template <class Base>
bool CWatermarkManagerT<Base>::RenameProfile(CTreeItem& record, HTREEITEM item,
                                             const CString& text) {
  // The library would refuse to save over another profile's file, with a message that does not
  // say why.
  if (ProfileNameTaken(record, text)) {
    ShowFormattedMessage(this->m_hWnd, IDS_PROFILE_NAME_TAKEN, MB_OK | MB_ICONEXCLAMATION,
                         text.GetString());
    return false;
  }
  // The old label is the name restored if saving fails.
  const CString old = tree_.GetItemText(item);
  QRMS_RESULT result = QRMSWatermark_SetName(record.watermark_, text);
  if (result == 0) {
    result = QRMSWatermark_Save(record.watermark_, nullptr);
    // An unsaved rename is taken back, so that a later save does not store it unasked.
    if (result != 0) QRMSWatermark_SetName(record.watermark_, old);
  }
  if (result != 0) {
    ShowLibraryError(result);
    return false;
  }
  tree_.SetItemText(item, text);
  // The library stores a profile under its name, so the record follows the file to its new name.
  record.path_ = ProfileFolderOf(record) + text + L".xml";
  return true;
}

template <class Base>
void CWatermarkManagerT<Base>::RenameNode(HTREEITEM item, const CString& text) {
  const HTREEITEM parent = tree_.GetParentItem(item);
  CTreeItem* profile = FindTreeItem(parent);
  if (!profile || !profile->watermark_) return;
  // Any sibling's name, the node's own included and in any letter case, is refused silently.
  for (HTREEITEM child = tree_.GetChildItem(parent); child;
       child = tree_.GetNextSiblingItem(child)) {
    if (tree_.GetItemText(child).CompareNoCase(text) == 0) return;
  }
  // The node whose label was edited, found by the name it shows.
  const CString old = tree_.GetItemText(item);
  QRMSWatermarkNodeHandle node = nullptr;
  // The node is looked up by its old name, and the name is set only when the lookup succeeded.
  QRMS_RESULT result = QRMSWatermark_GetNodeII(profile->watermark_, old, &node);
  if (result == 0 && node) result = QRMSWatermarkNode_SetName(node, text);
  if (result == 0 && node) {
    // UpdateNode runs after each name change, both the new name and the rollback after a failed
    // save.
    QRMSWatermarkNode_UpdateNode(node);
    result = QRMSWatermark_Save(profile->watermark_, nullptr);
    if (result != 0) {
      QRMSWatermarkNode_SetName(node, old);
      QRMSWatermarkNode_UpdateNode(node);
    }
  }
  if (node) QRMSWatermarkNode_Release(node);
  // A missing node without an error code ends silently; a library error is reported, and in both
  // cases the label stays.
  if (result != 0 || !node) {
    if (result != 0) ShowLibraryError(result);
    return;
  }
  // The remembered name follows the rename, so later lookups by name still match.
  if (profile->selected_node_name_.CompareNoCase(old) == 0) profile->selected_node_name_ = text;
  tree_.SetItemText(item, text);
}

// ---------------------------------------------------------------- OK and Cancel (popup)

template <class Base>
void CWatermarkManagerT<Base>::OnOkButton() {
  // The page's OK does nothing. The popup closes with the path of the selected profile, or of a
  // selected node's profile, and stays open when there is none.
  if (!popup_) return;
  CTreeItem* record = SelectedProfileRecord();
  if (!record) return;
  selected_profile_path_ = record->path_;
  // The renderer is released before the dialog ends.
  ReleaseRenderer();
  this->EndDialog(IDOK);
}

template <class Base>
void CWatermarkManagerT<Base>::OnCancelButton() {
  // The page ignores Cancel; the popup releases the renderer and closes.
  if (!popup_) return;
  ReleaseRenderer();
  this->EndDialog(IDCANCEL);
}

// Buttons map to the command handlers. IDOK and IDCANCEL reach handlers that act only in the
// popup, and the tree's selection and label-edit notifications drive the preview and the renames.
template <class Base>
MESSAGE_MAP_BEGIN(CWatermarkManagerT<Base>, Base)
ON_BUTTON_CLICKED(IDC_PROFILE_NEW, OnNewProfile) ON_BUTTON_CLICKED(IDC_PROFILE_ADD, OnAddNode)
    ON_BUTTON_CLICKED(IDC_PROFILE_EDIT, OnEditNode) ON_BUTTON_CLICKED(IDC_PROFILE_DELETE, OnDelete)
        ON_BUTTON_CLICKED(IDC_PROFILE_EXPORT, OnExport)
            ON_BUTTON_CLICKED(IDC_PROFILE_IMPORT, OnImport) ON_BUTTON_CLICKED(IDOK, OnOkButton)
                ON_BUTTON_CLICKED(IDCANCEL, OnCancelButton)
                    ON_NOTIFY_CODE(NM_DBLCLK, IDC_PROFILE_TREE, OnTreeDoubleClick)
                        ON_NOTIFY_CODE(TVN_SELCHANGEDW, IDC_PROFILE_TREE, OnSelectionChanged)
                            ON_NOTIFY_CODE(TVN_BEGINLABELEDITW, IDC_PROFILE_TREE, OnBeginLabelEdit)
                                ON_NOTIFY_CODE(TVN_ENDLABELEDITW, IDC_PROFILE_TREE, OnEndLabelEdit)
                                    ON_WM_PAINT() MESSAGE_MAP_END()

                                        template class CWatermarkManagerT<CPropertyPage>;
// The member definitions live in this file, so the template is instantiated here for both bases,
// CPropertyPage and CDialog.
template class CWatermarkManagerT<CDialog>;
