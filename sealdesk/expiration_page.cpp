#include "expiration_page.h"

#include "template_ids.h"

namespace {

SYSTEMTIME SystemLocalTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return now;
}

LocalClock g_clock = SystemLocalTime;

// Local time shifted by whole seconds, through the calendar (day of week included).
SYSTEMTIME AddSeconds(const SYSTEMTIME& time, long long seconds) {
  FILETIME file;
  ::SystemTimeToFileTime(&time, &file);
  ULARGE_INTEGER value;
  value.LowPart = file.dwLowDateTime;
  value.HighPart = file.dwHighDateTime;
  value.QuadPart += static_cast<ULONGLONG>(seconds * 10000000LL);
  file.dwLowDateTime = value.LowPart;
  file.dwHighDateTime = value.HighPart;
  SYSTEMTIME shifted;
  ::FileTimeToSystemTime(&file, &shifted);
  return shifted;
}

LocalMoment ToMoment(const SYSTEMTIME& t) { return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}; }

}  // namespace

LocalClock SetExpirationClock(LocalClock clock) {
  LocalClock previous = g_clock;
  g_clock = clock ? clock : SystemLocalTime;
  return previous;
}

CExpirationPolicyEditPage::CExpirationPolicyEditPage() : CTemplateEditPage(IDD_EXPIRATION_PAGE) {}

MESSAGE_MAP_BEGIN(CExpirationPolicyEditPage, CTemplateEditPage)
ON_BUTTON_CLICKED(IDC_EXPIRE_NEVER, OnNever)
ON_BUTTON_CLICKED(IDC_EXPIRE_ON_DATE, OnOnDate)
ON_BUTTON_CLICKED(IDC_EXPIRE_AFTER_DAYS, OnAfterDays)
ON_BUTTON_CLICKED(IDC_REVERIFY_CHECK, OnReverify)
ON_NOTIFY_CODE(DTN_DATETIMECHANGE, IDC_EXPIRE_DATE, OnDateChange)
ON_NOTIFY_CODE(DTN_DATETIMECHANGE, IDC_EXPIRE_TIME, OnTimeChange)
ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_EXPIRE_DAYS_SPIN, OnDaysSpin)
ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_REVERIFY_SPIN, OnReverifySpin)
ON_EDIT_UPDATE(IDC_EXPIRE_DAYS, OnDaysUpdate)
ON_EDIT_UPDATE(IDC_REVERIFY_DAYS, OnReverifyUpdate)
MESSAGE_MAP_END()

void CExpirationPolicyEditPage::DoDataExchange(CDataExchange* dx) {
  CTemplateEditPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_EXPIRE_DAYS, m_daysEdit);
  DDX_Control(dx, IDC_EXPIRE_DAYS_SPIN, m_daysSpin);
  DDX_Control(dx, IDC_REVERIFY_DAYS, m_reverifyEdit);
  DDX_Control(dx, IDC_REVERIFY_SPIN, m_reverifySpin);
  DDX_Control(dx, IDC_EXPIRE_DATE, m_date);
  DDX_Control(dx, IDC_EXPIRE_TIME, m_time);
  DDX_Control(dx, IDC_REVERIFY_CHECK, m_reverifyCheck);
}

BOOL CExpirationPolicyEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  CString intro;
  intro.LoadString(IDS_EXPIRATION_INTRO);
  SetDlgItemText(IDC_EXPIRE_INTRO, intro);
  LoadFromTemplate();
  m_initialised = 1;
  return TRUE;
}

void CExpirationPolicyEditPage::ShowNumber(int id, unsigned value) {
  CString text;
  text.Format(L"%u", value);
  SetDlgItemText(id, text);
}

void CExpirationPolicyEditPage::LoadFromTemplate() {
  m_daysSpin.SetBuddy(&m_daysEdit);
  m_reverifySpin.SetBuddy(&m_reverifyEdit);
  ShowNumber(IDC_EXPIRE_DAYS, m_days);
  m_daysEdit.EnableWindow(FALSE);
  m_daysSpin.EnableWindow(FALSE);
  m_date.EnableWindow(FALSE);
  const SYSTEMTIME now = g_clock();
  SYSTEMTIME later = now;
  later.wYear = static_cast<WORD>(later.wYear + 50);
  m_date.SetRange(&now, &later);
  m_time.SetFormat(L"HH:mm");
  m_time.EnableWindow(FALSE);
  ShowNumber(IDC_REVERIFY_DAYS, m_reverifyDays);
  m_reverifyEdit.EnableWindow(FALSE);
  m_reverifySpin.EnableWindow(FALSE);
  m_moment = AddSeconds(now, 86400);
  m_date.SetTime(&m_moment);
  m_time.SetTime(&m_moment);

  int32_t functionMode = -1;
  if (QRMSCusTemplate_GetFunctionMode(m_template, &functionMode) == QRMS_S_OK) {
    if (functionMode == QRMS_FUNCTION_MODE_I) {
      int32_t never = 1, days = 1;
      QRMSCusTemplate_GetExpirationI(m_template, &never, &days);
      if (never) m_mode = 0;
      else {
        m_mode = 2;
        m_days = static_cast<unsigned>(days < 1 ? 1 : days > 9999 ? 9999 : days);
      }
    } else {
      int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      if (QRMSCusTemplate_GetExpirationII(m_template, &y, &mo, &d, &h, &mi, &s) == QRMS_S_OK) {
        SYSTEMTIME stored = {static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                             static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
        m_moment = AddSeconds(stored, 0);
      }
      m_mode = 1;
    }
  }
  int32_t reverify = -1;
  if (QRMSCusTemplate_GetUseLicenseExpirationDays(m_template, &reverify) == QRMS_S_OK && reverify != -1) {
    m_reverifyOn = 1;
    m_reverifyDays = static_cast<unsigned>(reverify < 0 ? 0 : reverify > 9999 ? 9999 : reverify);
  }
  ::CheckDlgButton(m_hWnd, IDC_EXPIRE_NEVER, m_mode == 0 ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, IDC_EXPIRE_ON_DATE, m_mode == 1 ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, IDC_EXPIRE_AFTER_DAYS, m_mode == 2 ? BST_CHECKED : BST_UNCHECKED);
  if (m_mode == 1) {
    m_date.SetTime(&m_moment);
    m_time.SetTime(&m_moment);
  }
  EnableModeControls(m_mode, TRUE);
  if (m_reverifyOn) {
    m_reverifyCheck.SetCheck(BST_CHECKED);
    m_reverifyEdit.EnableWindow(TRUE);
    m_reverifySpin.EnableWindow(TRUE);
  }
  if (m_mode == 2) ShowNumber(IDC_EXPIRE_DAYS, m_days);
  if (m_reverifyOn) ShowNumber(IDC_REVERIFY_DAYS, m_reverifyDays);
}

void CExpirationPolicyEditPage::EnableModeControls(int mode, BOOL enable) {
  if (mode == 1) {
    m_date.EnableWindow(enable);
    m_time.EnableWindow(enable);
  } else if (mode == 2) {
    m_daysEdit.EnableWindow(enable);
    m_daysSpin.EnableWindow(enable);
  }
}

void CExpirationPolicyEditPage::ChooseMode(int mode) {
  if (mode == m_mode) return;
  EnableModeControls(m_mode, FALSE);
  m_mode = mode;
  EnableModeControls(m_mode, TRUE);
  MarkModified();
  m_initialised = 1;
}

void CExpirationPolicyEditPage::OnReverify() {
  m_reverifyOn = !m_reverifyOn;
  m_reverifyEdit.EnableWindow(m_reverifyOn);
  m_reverifySpin.EnableWindow(m_reverifyOn);
  MarkModified();
}

void CExpirationPolicyEditPage::SetMoment(const SYSTEMTIME& date, const SYSTEMTIME& time) {
  SYSTEMTIME joined = {date.wYear, date.wMonth, 0, date.wDay, time.wHour, time.wMinute, time.wSecond, 0};
  m_moment = AddSeconds(joined, 0);
}

void CExpirationPolicyEditPage::OnDateChange(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(header);
  SYSTEMTIME time = {};
  m_time.GetTime(&time);
  SetMoment(change->st, time);
  MarkModified();
  m_initialised = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnTimeChange(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(header);
  SYSTEMTIME date = {};
  m_date.GetTime(&date);
  SetMoment(date, change->st);
  MarkModified();
  m_initialised = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnDaysSpin(NMHDR* header, LRESULT* result) {
  const unsigned stepped = StepDays(m_days, reinterpret_cast<const NMUPDOWN*>(header)->iDelta, 1);
  if (stepped != m_days) MarkModified();
  m_days = stepped;
  ShowNumber(IDC_EXPIRE_DAYS, m_days);
  m_daysEdit.SetSel(0, -1);
  m_initialised = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnReverifySpin(NMHDR* header, LRESULT* result) {
  const unsigned stepped = StepDays(m_reverifyDays, reinterpret_cast<const NMUPDOWN*>(header)->iDelta, 0);
  if (stepped != m_reverifyDays) MarkModified();
  m_reverifyDays = stepped;
  ShowNumber(IDC_REVERIFY_DAYS, m_reverifyDays);
  m_reverifyEdit.SetSel(0, -1);
  m_initialised = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnDaysUpdate() {
  const ClampedText clamped = ClampDaysText(m_daysEdit.GetWindowText().str());
  m_days = clamped.value;
  if (clamped.replace) ShowNumber(IDC_EXPIRE_DAYS, clamped.value);
  if (clamped.selectAll) m_daysEdit.SetSel(0, -1);
  else if (clamped.replace) m_daysEdit.SetSel(-1, -1);
}

void CExpirationPolicyEditPage::OnReverifyUpdate() {
  const ClampedText clamped = ClampReverifyText(m_reverifyEdit.GetWindowText().str());
  m_reverifyDays = clamped.value;
  if (clamped.replace) ShowNumber(IDC_REVERIFY_DAYS, clamped.value);
  if (clamped.selectAll) m_reverifyEdit.SetSel(0, -1);
  else if (clamped.replace) m_reverifyEdit.SetSel(-1, -1);
}

bool CExpirationPolicyEditPage::CheckExpiration() {
  SYSTEMTIME date = {}, time = {};
  m_date.GetTime(&date);
  m_time.GetTime(&time);
  const LocalMoment chosen = {date.wYear, date.wMonth, date.wDay, time.wHour, time.wMinute, time.wSecond};
  if (ExpirationAccepted(chosen, ToMoment(g_clock()))) return true;
  ShowMessageBox(IDS_EXPIRATION_INVALID, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

LRESULT CExpirationPolicyEditPage::OnWizardNext() {
  if (m_mode == 1 && !CheckExpiration()) return -1;
  return 0;
}

BOOL CExpirationPolicyEditPage::OnApply() {
  // A refused moment keeps the edit sheet open on this page, so the user can pick another date.
  if (m_initialised && m_mode == 1 && !CheckExpiration()) {
    ActivateSelf();
    return FALSE;
  }
  return CTemplateEditPage::OnApply();
}

BOOL CExpirationPolicyEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  ActivatePage(kWizBack | kWizNext | kWizCancelFlag, 0x3041F);
  return TRUE;
}

void CExpirationPolicyEditPage::ApplyToTemplate() {
  if (!m_initialised) return;
  if (m_mode == 0) QRMSCusTemplate_SetContentExpirationI(m_template, 1, 0);
  else if (m_mode == 1)
    QRMSCusTemplate_SetContentExpirationII(m_template, m_moment.wYear, m_moment.wMonth, m_moment.wDay, m_moment.wHour,
                                           m_moment.wMinute, m_moment.wSecond);
  else QRMSCusTemplate_SetContentExpirationI(m_template, 0, static_cast<int32_t>(m_days));
  QRMSCusTemplate_SetUseLicenseExpirationDays(m_template, m_reverifyOn ? static_cast<int32_t>(m_reverifyDays) : -1);
}
