/*
 * Implements the file and colour dialogs. Each constructor fills the system request structure, and
 * DoModal sets the owner and then calls either the installed replacement or the system function,
 * turning non-zero into IDOK. The replacements live in file-scope pointers that stay null until a
 * Set function is called.
 */
#include "common_dialogs.h"

#include "dialog.h"

namespace {

FileDialogFunction g_fileDialog = nullptr;
ColorDialogFunction g_colorDialog = nullptr;

}  // namespace

FileDialogFunction SetFileDialogFunction(FileDialogFunction function) {
  FileDialogFunction previous = g_fileDialog;
  g_fileDialog = function;
  return previous;
}

ColorDialogFunction SetColorDialogFunction(ColorDialogFunction function) {
  ColorDialogFunction previous = g_colorDialog;
  g_colorDialog = function;
  return previous;
}

std::vector<wchar_t> FilterFromBars(const wchar_t* filter) {
  std::vector<wchar_t> result;
  // Each bar becomes a terminator, and two more end the list, so "a|b" gives a\0b\0\0; a null or
  // empty filter gives only the two.
  for (const wchar_t* at = filter; at && *at; ++at) result.push_back(*at == L'|' ? L'\0' : *at);
  result.push_back(L'\0');
  result.push_back(L'\0');
  return result;
}

CFileDialog::CFileDialog(BOOL openDialog, const wchar_t* defaultExtension, const wchar_t* fileName,
                         DWORD flags, const wchar_t* filter, CWnd* parent)
    : open_dialog_(openDialog),
      file_buffer_(MAX_PATH * 4, L'\0'),
      extension_(defaultExtension),
      parent_(parent) {
  // lstrcpynW cuts a longer name to fit the buffer of MAX_PATH * 4 characters, terminator
  // included.
  if (fileName) lstrcpynW(file_buffer_.data(), fileName, static_cast<int>(file_buffer_.size()));
  if (filter) filter_ = FilterFromBars(filter);
  m_ofn.lStructSize = sizeof(m_ofn);
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
  m_ofn.lpstrFile = file_buffer_.data();
  m_ofn.nMaxFile = static_cast<DWORD>(file_buffer_.size());
  // These pointers into filter_ and extension_ stay valid because both members live as long as the
  // dialog and are not changed after this.
  m_ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.data();
  m_ofn.lpstrDefExt = extension_.IsEmpty() ? nullptr : extension_.GetString();
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = CWnd::GetSafeOwner(parent_);
  const KeyboardReturn keyboard(m_ofn.hwndOwner);
  BOOL accepted;
  if (g_fileDialog) accepted = g_fileDialog(&m_ofn, open_dialog_);
  else accepted = open_dialog_ ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
  return accepted ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const {
  CString path = GetPathName();
  // With no backslash, ReverseFind gives -1, so Mid(0) returns the whole path.
  return path.Mid(path.ReverseFind(L'\\') + 1);
}

CString CFileDialog::GetFolderPath() const {
  CString path = GetPathName();
  const int slash = path.ReverseFind(L'\\');
  // A path with no backslash has no folder part, so the result is empty.
  return slash < 0 ? CString() : path.Left(slash);
}

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : parent_(parent) {
  m_cc.lStructSize = sizeof(m_cc);
  m_cc.rgbResult = initial;
  m_cc.lpCustColors = custom_;
  // CC_RGBINIT makes the dialog start at initial; custom_ holds the 16 custom colours for as long
  // as the dialog object lives.
  m_cc.Flags = flags | CC_RGBINIT | CC_FULLOPEN;
}

INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = CWnd::GetSafeOwner(parent_);
  const KeyboardReturn keyboard(m_cc.hwndOwner);
  const BOOL accepted = g_colorDialog ? g_colorDialog(&m_cc) : ::ChooseColorW(&m_cc);
  return accepted ? IDOK : IDCANCEL;
}
