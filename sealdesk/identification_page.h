// The first template page: one identification (language, name, description) per client language,
// and the dialog that adds or edits one.
#ifndef SEALSUITE_SEALDESK_IDENTIFICATION_PAGE_H
#define SEALSUITE_SEALDESK_IDENTIFICATION_PAGE_H

#include "find_by_typing_combo.h"
#include "identification_entry.h"
#include "png_controls.h"
#include "sort_list_ctrl.h"
#include "template_page.h"

#include <memory>
#include <vector>

// The display name of a language, or its locale number ("0x0407") when the system has none, so
// that such an entry is still listed and written back.
CString LanguageDisplayName(uint32_t lcid);

class CIdentificationEditPage : public CTemplateEditPage {
 public:
  CIdentificationEditPage();
  ~CIdentificationEditPage() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  void LoadFromTemplate() override;
  void ApplyToTemplate() override;

  const std::vector<std::unique_ptr<IdentificationEntry>>& entries() const { return entries_; }
  CListCtrl& list() { return list_; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void OnAdd();
  void OnEdit();
  void OnRemove();
  void OnItemChanged(NMHDR*, LRESULT* result);
  void OnDoubleClick(NMHDR*, LRESULT* result);
  void UpdateButtons();
  DWORD WizardButtons() const;

  CIdentificationSortListCtrlV2 list_;
  CPNGButton add_;
  CPNGButton edit_;
  CPNGButton remove_;
  std::vector<std::unique_ptr<IdentificationEntry>> entries_;
};

class CIdentificationSettingDlg : public CDialog {
 public:
  CIdentificationSettingDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  uint32_t lcid_ = 0;  // 0: a new entry
  CString language_;
  CString name_;
  CString description_;
  std::vector<uint32_t> excluded_;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void FillLanguageList();
  void OnNameChange();
  void OnDescriptionChange();
  void UpdateOkButton();
  // True when a stored template's first entry already has this language and exact name.
  bool NameTakenElsewhere();

  CFindByTypingComboBox languages_;
  uint32_t open_lcid_ = 0;
  CString open_name_;
  CString open_description_;
};

#endif
