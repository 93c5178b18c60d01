// The third template page: when protected content expires (never, on a date, after some days) and
// after how many days users must re-verify their permissions.
#ifndef SEALSUITE_SEALDESK_EXPIRATION_PAGE_H
#define SEALSUITE_SEALDESK_EXPIRATION_PAGE_H

#include "template_page.h"
#include "template_rules.h"

// The current local time; tests replace it.
using LocalClock = SYSTEMTIME (*)();
LocalClock SetExpirationClock(LocalClock clock);

class CExpirationPolicyEditPage : public CTemplateEditPage {
 public:
  CExpirationPolicyEditPage();

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnApply() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void LoadFromTemplate() override;
  void ApplyToTemplate() override;

  int mode() const { return mode_; }
  unsigned days() const { return days_; }
  unsigned reverifyDays() const { return reverify_days_; }
  const SYSTEMTIME& moment() const { return moment_; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  void OnNever() { ChooseMode(0); }
  void OnOnDate() { ChooseMode(1); }
  void OnAfterDays() { ChooseMode(2); }
  void ChooseMode(int mode);
  void EnableModeControls(int mode, BOOL enable);
  void OnReverify();
  void OnDateChange(NMHDR* header, LRESULT* result);
  void OnTimeChange(NMHDR* header, LRESULT* result);
  void OnDaysSpin(NMHDR* header, LRESULT* result);
  void OnReverifySpin(NMHDR* header, LRESULT* result);
  void OnDaysUpdate();
  void OnReverifyUpdate();
  void SetMoment(const SYSTEMTIME& date, const SYSTEMTIME& time);
  void ShowNumber(int id, unsigned value);
  // Message 1080 unless the chosen moment lies in a later minute than now.
  bool CheckExpiration();

  int mode_ = 0;
  unsigned days_ = 1;
  int reverify_on_ = 0;
  unsigned reverify_days_ = 0;
  SYSTEMTIME moment_ = {};
  int initialised_ = 0;
  CEdit days_edit_;
  CEdit reverify_edit_;
  CSpinButtonCtrl days_spin_;
  CSpinButtonCtrl reverify_spin_;
  CDateTimeCtrl date_;
  CDateTimeCtrl time_;
  CButton reverify_check_;
};

#endif
