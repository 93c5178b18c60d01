// The file-save and colour dialogs. Both run through a replaceable function so that tests can
// answer them without showing a window.
#ifndef SEALSUITE_WINFRAME_COMMON_DIALOGS_H
#define SEALSUITE_WINFRAME_COMMON_DIALOGS_H

#include "wide_text.h"
#include "window.h"

#include <commdlg.h>

#include <vector>

class CFileDialog {
 public:
  // filter: "Description|pattern|...|" (bars become the terminators the system expects).
  CFileDialog(BOOL openDialog, const wchar_t* defaultExtension = nullptr,
              const wchar_t* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
              CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;
  virtual INT_PTR DoModal();
  CString GetPathName() const { return CString(file_buffer_.data()); }
  CString GetFileName() const;
  CString GetFolderPath() const;

  OPENFILENAMEW m_ofn = {};
  BOOL open_dialog_;

 private:
  std::vector<wchar_t> file_buffer_;
  std::vector<wchar_t> filter_;
  CString extension_;
  CWnd* parent_;
};

class CColorDialog {
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
  virtual ~CColorDialog() = default;
  virtual INT_PTR DoModal();
  COLORREF GetColor() const { return m_cc.rgbResult; }

  CHOOSECOLORW m_cc = {};

 private:
  COLORREF custom_[16] = {};
  CWnd* parent_;
};

// Replacements answer as the system functions do (non-zero = accepted).
using FileDialogFunction = BOOL (*)(OPENFILENAMEW* request, BOOL openDialog);
using ColorDialogFunction = BOOL (*)(CHOOSECOLORW* request);
FileDialogFunction SetFileDialogFunction(FileDialogFunction function);
ColorDialogFunction SetColorDialogFunction(ColorDialogFunction function);

// "a|b|" -> "a\0b\0\0".
std::vector<wchar_t> FilterFromBars(const wchar_t* filter);

#endif
