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

  int mode() const { return m_mode; }
  unsigned days() const { return m_days; }
  unsigned reverifyDays() const { return m_reverifyDays; }
  const SYSTEMTIME& moment() const { return m_moment; }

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

  int m_mode = 0;
  unsigned m_days = 1;
  int m_reverifyOn = 0;
  unsigned m_reverifyDays = 0;
  SYSTEMTIME m_moment = {};
  int m_initialised = 0;
  CEdit m_daysEdit;
  CEdit m_reverifyEdit;
  CSpinButtonCtrl m_daysSpin;
  CSpinButtonCtrl m_reverifySpin;
  CDateTimeCtrl m_date;
  CDateTimeCtrl m_time;
  CButton m_reverifyCheck;
};

#endif
