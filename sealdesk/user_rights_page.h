// The second template page: the users and groups that get rights, the rights of the selected
// users, and the address to ask for further permissions.
#ifndef SEALSUITE_SEALDESK_USER_RIGHTS_PAGE_H
#define SEALSUITE_SEALDESK_USER_RIGHTS_PAGE_H

#include "template_page.h"
#include "template_rules.h"
#include "tooltip_controls.h"

// Resolves rights through a scratch template of the library, so that its rules decide.
class ScratchTemplateRights : public RightsResolver {
 public:
  bool Resolve(uint32_t& mask) override;
  bool RemoveRights(uint32_t& mask, uint32_t first, uint32_t second) override;
};

class CUserRightEditPage : public CTemplateEditPage {
 public:
  CUserRightEditPage();

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  LRESULT OnWizardNext() override;
  void LoadFromTemplate() override;
  void ApplyToTemplate() override;

  const UserRightsTable& table() const { return table_; }
  // Adds the users of an add-user dialog's answer (addresses or Anyone) and selects them.
  void AddUsers(const CString& addresses, bool anyone);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void OnAdd();
  void OnRemove();
  void OnRequestBox();
  void OnRequestChange();
  void OnRightsChange();
  void OnUsersChange();
  void ShowSelectionRights();
  void UpdateRightsLabel();
  void UpdateWizardButtons();
  void ShowMask(uint32_t mask);
  bool ValidateRequestAddress();
  std::vector<int> SelectedUsers() const;
  EditorText UserText(int row) const;
  void SelectOrAddUser(const EditorText& user);

  UserRightsTable table_;
  CListBox users_;
  CTTCheckListBox rights_;
  CEdit request_edit_;
  int request_on_ = 0;
  CString request_text_;
  // The address as loaded, with its kind, so that saving an unchanged one keeps its kind.
  CString loaded_request_text_;
  int32_t loaded_request_kind_ = 0;
  // The rights the check boxes show, so that a selection change can tell whether a box changed.
  uint32_t shown_mask_ = 0;
  int multi_selection_fresh_ = 0;
  int initialised_ = 0;
  ScratchTemplateRights library_;
};

#endif
