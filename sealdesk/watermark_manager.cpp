#include "watermark_manager.h"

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
MESSAGE_MAP_END()

void CProfileTreeCtrl::OnLButtonDblClk(UINT, CPoint point) {
  m_editItem = HitTest(point);
  if (m_editItem) EditLabel(m_editItem);
}

// ---------------------------------------------------------------- helpers

namespace {

// Folders that the system reports as an error code: HRESULT_FROM_WIN32 of the last error.
HRESULT LastErrorResult() {
  const DWORD error = ::GetLastError();
  return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                           : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

bool FileExists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

HRESULT WriteExportFile(const wchar_t* path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(path, GENERIC_ALL, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  // A short write is an error too: the user is told the export failed instead of finding a cut file.
  DWORD written = 0;
  const BOOL wrote = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const HRESULT result = wrote && written == bytes.size() ? S_OK : (wrote ? E_FAIL : LastErrorResult());
  ::CloseHandle(file);
  return result;
}

// ---------------------------------------------------------------- construction

template <class Base>
CWatermarkManagerT<Base>::CWatermarkManagerT(UINT templateId, bool popup) : Base(templateId), m_popup(popup) {}

template <class Base>
CWatermarkManagerT<Base>::~CWatermarkManagerT() {
  ReleaseRenderer();
  ClearTreeItems();
}

template <class Base>
void CWatermarkManagerT<Base>::DoDataExchange(CDataExchange* dx) {
  Base::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROFILE_TREE, m_tree);
  DDX_Control(dx, IDC_PROFILE_NEW, m_newButton);
  DDX_Control(dx, IDC_PROFILE_ADD, m_addButton);
  DDX_Control(dx, IDC_PROFILE_EDIT, m_editButton);
  DDX_Control(dx, IDC_PROFILE_DELETE, m_deleteButton);
  DDX_Control(dx, IDC_PROFILE_IMPORT, m_importButton);
  DDX_Control(dx, IDC_PROFILE_EXPORT, m_exportButton);
  DDX_Control(dx, IDOK, m_okButton);
  DDX_Control(dx, IDC_PREVIEW, m_preview);
}

template <class Base>
BOOL CWatermarkManagerT<Base>::PreTranslateMessage(MSG* msg) {
  // Enter and Escape end a label edit (keeping the text) and never close the window.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    if (m_labelEditing) m_tree.SendMessage(TVM_ENDEDITLABELNOW, FALSE);
    return TRUE;
  }
  return Base::PreTranslateMessage(msg);
}

template <class Base>
BOOL CWatermarkManagerT<Base>::OnInitDialog() {
  Base::OnInitDialog();
  m_imageList.Create(16, 16, ILC_COLOR16 | ILC_MASK, 2, 2);
  const UINT bitmaps[4] = {IDB_TREE_PROFILE_SELECTED, IDB_TREE_NODE_SELECTED, IDB_TREE_PROFILE, IDB_TREE_NODE};
  for (int i = 0; i < 4; ++i) {
    if (m_treeBitmaps[i].LoadBitmap(bitmaps[i])) m_imageList.Add(&m_treeBitmaps[i], RGB(0, 0, 0));
  }
  m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);
  if (!m_renderer) QRMSWatermarkRender_Create(this->GetDlgItemHandle(IDC_PREVIEW), &m_renderer);
  m_preview.m_renderer = &m_renderer;
  FillProfileTree();
  if (!m_tree.GetCount()) {
    EnableCommands(false, false, false, false);
  } else {
    m_tree.SelectItem(m_tree.GetRootItem());
  }
  return TRUE;
}

// ---------------------------------------------------------------- folder and listing

template <class Base>
HRESULT CWatermarkManagerT<Base>::GetWatermarkFolder(HWND window, CString& path) {
  wchar_t buffer[520] = {};
  if (!::SHGetSpecialFolderPathW(window, buffer, CSIDL_APPDATA, TRUE)) return LastErrorResult();
  std::wstring folder = buffer;
  for (const wchar_t* level : {L"\\Quvex Software", L"\\RMS", L"\\Watermark\\"}) {
    folder += level;
    if (!FileExists(folder.c_str()) && !::CreateDirectoryW(folder.c_str(), nullptr)) return LastErrorResult();
  }
  path = folder.c_str();
  return S_OK;
}

template <class Base>
void CWatermarkManagerT<Base>::SeedDefaultWatermark(const CString& folder) {
  const CString file = folder + L"Watermark Template.xml";
  if (FileExists(file)) return;
  QRMSWatermarkHandle handle = nullptr;
  const std::wstring name = watermark_rules::FromAscii(watermark_rules::kDefaultProfileName);
  const std::wstring value = watermark_rules::FromAscii(watermark_rules::kDefaultProfileValue);
  if (QRMSWatermark_LoadIII(name.c_str(), value.c_str(), &handle) == 0 && handle) {
    QRMSWatermark_Save(handle, nullptr);
  }
  if (handle) QRMSWatermark_Release(handle);
}

template <class Base>
void CWatermarkManagerT<Base>::FillProfileTree() {
  CString folder;
  GetWatermarkFolder(this->m_hWnd, folder);
  if (!m_popup) SeedDefaultWatermark(folder);
  int32_t count = 0;
  QRMSWatermark_GetCount(m_popup ? folder.GetString() : nullptr, &count);
  for (int32_t i = 0; i < count; ++i) {
    QRMSWatermarkHandle handle = nullptr;
    if (QRMSWatermark_LoadI(i, &handle) != 0 || !handle) continue;
    const CString name = TakeLibraryText([&](wchar_t** out) { return QRMSWatermark_GetName(handle, out); });
    const HTREEITEM item = m_tree.InsertItem(name, 2, 0, TVI_ROOT, TVI_LAST);
    auto* record = new CTreeItem(item, 0);
    record->m_watermark = handle;
    record->m_path = folder + name + L".xml";
    m_records.Add(record);
    int32_t nodes = 0;
    QRMSWatermark_GetNodeCount(handle, &nodes);
    for (int32_t j = 0; j < nodes; ++j) {
      QRMSWatermarkNodeHandle node = nullptr;
      if (QRMSWatermark_GetNodeI(handle, j, &node) != 0 || !node) continue;
      const CString nodeName = TakeLibraryText([&](wchar_t** out) { return QRMSWatermarkNode_GetName(node, out); });
      const HTREEITEM child = m_tree.InsertItem(nodeName, 3, 1, item, TVI_LAST);
      m_records.Add(new CTreeItem(child, 1));
      m_tree.Expand(item, TVE_EXPAND);
      m_tree.SelectItem(child);
      QRMSWatermarkNode_Release(node);
    }
  }
}

template <class Base>
CTreeItem* CWatermarkManagerT<Base>::FindTreeItem(HTREEITEM item) const {
  for (int i = 0; i < m_records.GetSize(); ++i) {
    if (m_records[i]->m_item == item) return m_records[i];
  }
  return nullptr;
}

template <class Base>
void CWatermarkManagerT<Base>::RemoveTreeItem(HTREEITEM item) {
  for (int i = 0; i < m_records.GetSize(); ++i) {
    CTreeItem* record = m_records[i];
    if (record->m_item != item) continue;
    m_records.RemoveAt(i);
    if (record->m_watermark) QRMSWatermark_Release(record->m_watermark);
    delete record;
    return;
  }
}

template <class Base>
void CWatermarkManagerT<Base>::ClearTreeItems() {
  for (int i = m_records.GetSize() - 1; i >= 0; --i) {
    CTreeItem* record = m_records[i];
    if (record->m_watermark) QRMSWatermark_Release(record->m_watermark);
    delete record;
    m_records.RemoveAt(i);
  }
}

template <class Base>
CTreeItem* CWatermarkManagerT<Base>::SelectedProfileRecord(HTREEITEM* selected) {
  const HTREEITEM item = m_tree.GetSelectedItem();
  if (selected) *selected = item;
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  if (record && record->m_isNode) record = FindTreeItem(m_tree.GetParentItem(item));
  return record && record->m_watermark ? record : nullptr;
}

template <class Base>
void CWatermarkManagerT<Base>::EnableCommands(bool add, bool edit, bool remove, bool exportable) {
  m_addButton.EnableWindow(add);
  m_editButton.EnableWindow(edit);
  m_deleteButton.EnableWindow(remove);
  m_exportButton.EnableWindow(exportable);
  m_okButton.EnableWindow(add);
}

template <class Base>
void CWatermarkManagerT<Base>::ReleaseRenderer() {
  if (m_renderer) QRMSWatermarkRender_Release(m_renderer);
  m_renderer = nullptr;
}

// ---------------------------------------------------------------- selection and preview

template <class Base>
void CWatermarkManagerT<Base>::RememberSelectedNode(CTreeItem& record, const CString& name) {
  record.m_selectedNodeName = name;
  int32_t count = 0;
  QRMSWatermark_GetNodeCount(record.m_watermark, &count);
  for (int32_t k = 0; k < count; ++k) {
    QRMSWatermarkNodeHandle node = nullptr;
    if (QRMSWatermark_GetNodeI(record.m_watermark, k, &node) != 0 || !node) continue;
    const CString nodeName = TakeLibraryText([&](wchar_t** out) { return QRMSWatermarkNode_GetName(node, out); });
    QRMSWatermarkNode_Release(node);
    if (nodeName.CompareNoCase(name) == 0) {
      record.m_selectedNodeIndex = k;
      return;
    }
  }
}

template <class Base>
void CWatermarkManagerT<Base>::OnSelectionChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  const HTREEITEM item = m_tree.GetSelectedItem();
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  if (!record) {
    m_addButton.EnableWindow(FALSE);
    m_deleteButton.EnableWindow(FALSE);
    m_exportButton.EnableWindow(FALSE);
    m_okButton.EnableWindow(FALSE);
    return;
  }
  if (!record->m_isNode) {
    m_editButton.EnableWindow(FALSE);
    m_exportButton.EnableWindow(TRUE);
    if (m_renderer && record->m_watermark) QRMSWatermarkRender_Rendering(m_renderer, record->m_watermark, nullptr);
  } else if (CTreeItem* profile = FindTreeItem(m_tree.GetParentItem(item))) {
    RememberSelectedNode(*profile, m_tree.GetItemText(item));
    m_editButton.EnableWindow(TRUE);
    m_exportButton.EnableWindow(FALSE);
    QRMSWatermarkNodeHandle node = nullptr;
    if (m_renderer && profile->m_watermark &&
        QRMSWatermark_GetNodeI(profile->m_watermark, profile->m_selectedNodeIndex, &node) == 0 && node) {
      QRMSWatermarkRender_Rendering(m_renderer, profile->m_watermark, node);
    }
    if (node) QRMSWatermarkNode_Release(node);
  }
  m_addButton.EnableWindow(TRUE);
  m_deleteButton.EnableWindow(TRUE);
  m_okButton.EnableWindow(TRUE);
}

template <class Base>
void CWatermarkManagerT<Base>::OnPaint() {
  PAINTSTRUCT windowPaint;
  ::BeginPaint(this->m_hWnd, &windowPaint);
  // The preview static paints the same picture whenever it is repainted alone.
  const HWND preview = this->GetDlgItemHandle(IDC_PREVIEW);
  if (m_renderer && preview) {
    const HDC target = ::GetDC(preview);
    CopyRendererPicture(m_renderer, preview, target);
    ::ReleaseDC(preview, target);
    ::ValidateRect(preview, nullptr);
  }
  ::EndPaint(this->m_hWnd, &windowPaint);
}

// ---------------------------------------------------------------- commands

template <class Base>
HRESULT CWatermarkManagerT<Base>::CreateNewProfile(CString& name, CString& path, QRMSWatermarkHandle& handle,
                                                   QRMS_RESULT& saved) {
  CString base;
  base.LoadString(IDS_NEW_PROFILE);
  CString folder;
  const HRESULT folderResult = GetWatermarkFolder(this->m_hWnd, folder);
  if (FAILED(folderResult)) return folderResult;
  std::wstring file;
  name = watermark_rules::MakeUniqueProfileName(
             folder.str(), base.str(), [](const std::wstring& candidate) { return FileExists(candidate.c_str()); },
             &file)
             .c_str();
  path = file.c_str();
  handle = nullptr;
  saved = QRMSWatermark_Create(&handle);
  if (saved == 0) saved = QRMSWatermark_SetName(handle, name);
  if (saved == 0) saved = QRMSWatermark_Save(handle, m_popup ? folder.GetString() : nullptr);
  return folderResult;
}

template <class Base>
void CWatermarkManagerT<Base>::OnNewProfile() {
  CString name, path;
  QRMSWatermarkHandle handle = nullptr;
  QRMS_RESULT saved = 0;
  const HRESULT result = CreateNewProfile(name, path, handle, saved);
  if (FAILED(result)) {
    ShowFormattedMessage(this->m_hWnd, IDS_PROFILE_CREATE_FAILED, MB_OK, static_cast<unsigned>(result));
    return;
  }
  if (saved != 0) {
    // A profile that was not stored is not shown either.
    if (handle) QRMSWatermark_Release(handle);
    ShowLibraryError(saved);
    return;
  }
  const HTREEITEM item = m_tree.InsertItem(name, 2, 0, TVI_ROOT, TVI_LAST);
  auto* record = new CTreeItem(item, 0);
  record->m_watermark = handle;
  record->m_path = path;
  m_records.Add(record);
  m_tree.SelectItem(item);
  m_tree.SetFocus();
  if (CWnd* edit = m_tree.EditLabel(item)) {
    edit->SetWindowText(name);
    edit->SendMessage(EM_SETSEL, 0, -1);
    edit->SendMessage(EM_SCROLLCARET);
  }
}

template <class Base>
void CWatermarkManagerT<Base>::InsertNodeItem(HTREEITEM profile, const CString& name) {
  const HTREEITEM child = m_tree.InsertItem(name, 3, 1, profile, TVI_LAST);
  m_records.Add(new CTreeItem(child, 1));
  m_tree.Expand(profile, TVE_EXPAND);
  m_tree.SelectItem(child);
}

template <class Base>
void CWatermarkManagerT<Base>::OnAddNode() {
  HTREEITEM selected = nullptr;
  CTreeItem* record = SelectedProfileRecord(&selected);
  if (!record) return;
  const HTREEITEM profileItem = record->m_item;
  QRMSWatermarkNodeHandle node = nullptr;
  QRMSWatermarkNode_Create(&node);
  CWatermarkSettingDlg dialog(this, record->m_watermark, 0, node);
  if (dialog.DoModal() == IDOK) {
    const QRMS_RESULT saved = QRMSWatermark_Save(record->m_watermark, nullptr);
    if (saved != 0) {
      // The profile in memory goes back to what its file holds.
      QRMSWatermark_RemoveNodeII(record->m_watermark, dialog.m_name);
      ShowLibraryError(saved);
    } else {
      InsertNodeItem(profileItem, dialog.m_name);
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
  if (QRMSWatermark_GetNodeI(record->m_watermark, record->m_selectedNodeIndex, &node) != 0 || !node) {
    FocusTree();
    return;
  }
  CWatermarkSettingDlg dialog(this, record->m_watermark, 1, node);
  dialog.m_caption.LoadString(IDS_EDIT_WATERMARK);
  if (dialog.DoModal() == IDOK) {
    const QRMS_RESULT saved = QRMSWatermark_Save(record->m_watermark, nullptr);
    if (saved != 0) {
      ShowLibraryError(saved);
    } else {
      CTreeItem* selectedRecord = FindTreeItem(selected);
      if (selectedRecord && selectedRecord->m_isNode) {
        m_tree.SetItemText(selected, dialog.m_name);
        record->m_selectedNodeName = dialog.m_name;
      }
      if (m_renderer) QRMSWatermarkRender_Rendering(m_renderer, record->m_watermark, node);
    }
  }
  QRMSWatermarkNode_Release(node);
  FocusTree();
}

template <class Base>
void CWatermarkManagerT<Base>::OnDelete() {
  const HTREEITEM item = m_tree.GetSelectedItem();
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  if (record) {
    const CString text = m_tree.GetItemText(item);
    if (!record->m_isNode) {
      if (ShowFormattedMessage(this->m_hWnd, IDS_DELETE_PROFILE, MB_YESNO | MB_ICONQUESTION, text.GetString()) !=
          IDYES) {
        FocusTree();
        return;
      }
      const QRMS_RESULT deleted = QRMSWatermark_DeleteFile(record->m_watermark);
      if (deleted != 0) {
        ShowLibraryError(deleted);
        FocusTree();
        return;
      }
      for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child))
        RemoveTreeItem(child);
      RemoveTreeItem(item);
    } else {
      if (ShowFormattedMessage(this->m_hWnd, IDS_DELETE_NODE, MB_YESNO | MB_ICONQUESTION, text.GetString()) != IDYES) {
        FocusTree();
        return;
      }
      CTreeItem* profile = FindTreeItem(m_tree.GetParentItem(item));
      if (!profile || !profile->m_watermark) return;
      QRMS_RESULT removed = QRMSWatermark_RemoveNodeII(profile->m_watermark, text);
      if (removed == 0) removed = QRMSWatermark_Save(profile->m_watermark, nullptr);
      if (removed != 0) {
        ShowLibraryError(removed);
        FocusTree();
        return;
      }
      RemoveTreeItem(item);
    }
    m_tree.DeleteItem(item);
    if (const HTREEITEM now = m_tree.GetSelectedItem()) {
      FocusTree();
      m_tree.SelectItem(now);
    }
  }
  if (!m_tree.GetCount()) {
    EnableCommands(false, false, false, false);
    if (m_renderer) QRMSWatermarkRender_Rendering(m_renderer, nullptr, nullptr);
  }
  FocusTree();
}

template <class Base>
void CWatermarkManagerT<Base>::OnExport() {
  const HTREEITEM item = m_tree.GetSelectedItem();
  CTreeItem* record = item ? FindTreeItem(item) : nullptr;
  if (!record || record->m_isNode || !record->m_watermark) return;
  const CString name = m_tree.GetItemText(item);
  wchar_t* value = nullptr;
  const QRMS_RESULT got = QRMSWatermark_GetValue(record->m_watermark, &value);
  if (got != 0) {
    ShowLibraryError(got);
    FocusTree();
    return;
  }
  const std::string bytes = watermark_rules::ExportFileBytes(name.str(), value ? std::wstring(value) : std::wstring());
  if (value) QRMS_ReleaseBuffer(value);

  CFileDialog dialog(FALSE, nullptr, name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, L"TXT Files (*.txt)|*.TXT|", this);
  if (dialog.DoModal() != IDOK) {
    FocusTree();
    return;
  }
  const CString path = dialog.GetFolderPath() + L"\\" + dialog.GetFileName() + L".txt";
  if (FileExists(path) &&
      ShowFormattedMessage(this->m_hWnd, IDS_EXPORT_REPLACE, MB_YESNO | MB_ICONEXCLAMATION, path.GetString()) != IDYES) {
    FocusTree();
    return;
  }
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
  m_labelEditing = true;
  *result = 0;
}

template <class Base>
void CWatermarkManagerT<Base>::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  *result = 0;
  m_labelEditing = false;
  const auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
  if (!info->item.pszText || !info->item.pszText[0]) return;
  const CString text = info->item.pszText;
  const HTREEITEM item = info->item.hItem;
  CTreeItem* record = FindTreeItem(item);
  if (!record) return;
  if (!record->m_isNode) {
    RenameProfile(*record, item, text);
  } else {
    RenameNode(item, text);
  }
}

template <class Base>
bool CWatermarkManagerT<Base>::RenameProfile(CTreeItem& record, HTREEITEM item, const CString& text) {
  const CString old = m_tree.GetItemText(item);
  QRMS_RESULT result = QRMSWatermark_SetName(record.m_watermark, text);
  if (result == 0) {
    result = QRMSWatermark_Save(record.m_watermark, nullptr);
    // An unsaved rename is taken back, so that a later save does not store it unasked.
    if (result != 0) QRMSWatermark_SetName(record.m_watermark, old);
  }
  if (result != 0) {
    ShowLibraryError(result);
    return false;
  }
  m_tree.SetItemText(item, text);
  return true;
}

template <class Base>
void CWatermarkManagerT<Base>::RenameNode(HTREEITEM item, const CString& text) {
  const HTREEITEM parent = m_tree.GetParentItem(item);
  CTreeItem* profile = FindTreeItem(parent);
  if (!profile || !profile->m_watermark) return;
  // Any sibling's name, the node's own included and in any letter case, is refused silently.
  for (HTREEITEM child = m_tree.GetChildItem(parent); child; child = m_tree.GetNextSiblingItem(child)) {
    if (m_tree.GetItemText(child).CompareNoCase(text) == 0) return;
  }
  // The node whose label was edited, found by the name it shows.
  const CString old = m_tree.GetItemText(item);
  QRMSWatermarkNodeHandle node = nullptr;
  QRMS_RESULT result = QRMSWatermark_GetNodeII(profile->m_watermark, old, &node);
  if (result == 0 && node) result = QRMSWatermarkNode_SetName(node, text);
  if (result == 0 && node) {
    QRMSWatermarkNode_UpdateNode(node);
    result = QRMSWatermark_Save(profile->m_watermark, nullptr);
    if (result != 0) {
      QRMSWatermarkNode_SetName(node, old);
      QRMSWatermarkNode_UpdateNode(node);
    }
  }
  if (node) QRMSWatermarkNode_Release(node);
  if (result != 0 || !node) {
    if (result != 0) ShowLibraryError(result);
    return;
  }
  if (profile->m_selectedNodeName.CompareNoCase(old) == 0) profile->m_selectedNodeName = text;
  m_tree.SetItemText(item, text);
}

// ---------------------------------------------------------------- OK and Cancel (popup)

template <class Base>
void CWatermarkManagerT<Base>::OnOkButton() {
  if (!m_popup) return;
  CTreeItem* record = SelectedProfileRecord();
  if (!record) return;
  m_selectedProfilePath = record->m_path;
  ReleaseRenderer();
  this->EndDialog(IDOK);
}

template <class Base>
void CWatermarkManagerT<Base>::OnCancelButton() {
  if (!m_popup) return;
  ReleaseRenderer();
  this->EndDialog(IDCANCEL);
}

template <class Base>
MESSAGE_MAP_BEGIN(CWatermarkManagerT<Base>, Base)
  ON_BUTTON_CLICKED(IDC_PROFILE_NEW, OnNewProfile)
  ON_BUTTON_CLICKED(IDC_PROFILE_ADD, OnAddNode)
  ON_BUTTON_CLICKED(IDC_PROFILE_EDIT, OnEditNode)
  ON_BUTTON_CLICKED(IDC_PROFILE_DELETE, OnDelete)
  ON_BUTTON_CLICKED(IDC_PROFILE_EXPORT, OnExport)
  ON_BUTTON_CLICKED(IDC_PROFILE_IMPORT, OnImport)
  ON_BUTTON_CLICKED(IDOK, OnOkButton)
  ON_BUTTON_CLICKED(IDCANCEL, OnCancelButton)
  ON_NOTIFY_CODE(NM_DBLCLK, IDC_PROFILE_TREE, OnTreeDoubleClick)
  ON_NOTIFY_CODE(TVN_SELCHANGEDW, IDC_PROFILE_TREE, OnSelectionChanged)
  ON_NOTIFY_CODE(TVN_BEGINLABELEDITW, IDC_PROFILE_TREE, OnBeginLabelEdit)
  ON_NOTIFY_CODE(TVN_ENDLABELEDITW, IDC_PROFILE_TREE, OnEndLabelEdit)
  ON_WM_PAINT()
MESSAGE_MAP_END()

template class CWatermarkManagerT<CPropertyPage>;
template class CWatermarkManagerT<CDialog>;
