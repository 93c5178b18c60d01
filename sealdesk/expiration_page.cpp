/*
 * Edits a template's content expiration, which is either never (mode_ 0), a local date and time
 * (mode_ 1) or a number of days (mode_ 2), plus optional reverify days. LoadFromTemplate fills the
 * fields from the template and sets up the controls. The handlers keep moment_, days_ and
 * reverify_days_ in step with the controls and mark the page modified. In date mode,
 * CheckExpiration gates both OnWizardNext and OnApply. ApplyToTemplate writes the fields back only
 * once initialised_ is set. "Now" always comes from g_clock, which SetExpirationClock can replace.
 */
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
  // FILETIME counts 100-nanosecond ticks, so one second is 10,000,000 ticks. Going through it
  // normalises the calendar: adding 86400 to 31 Dec 23:00 gives 1 Jan 23:00 of the next year. A
  // shift of 0 only recomputes the day of week.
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

LocalMoment ToMoment(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// Comparing FILETIMEs counts every field down to milliseconds, not just the date.
bool Earlier(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  FILETIME fa, fb;
  ::SystemTimeToFileTime(&a, &fa);
  ::SystemTimeToFileTime(&b, &fb);
  return ::CompareFileTime(&fa, &fb) < 0;
}

}  // namespace

LocalClock SetExpirationClock(LocalClock clock) {
  LocalClock previous = g_clock;
  // A null clock restores the system clock. The returned previous clock can be passed back later
  // to undo the change.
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
  DDX_Control(dx, IDC_EXPIRE_DAYS, days_edit_);
  DDX_Control(dx, IDC_EXPIRE_DAYS_SPIN, days_spin_);
  DDX_Control(dx, IDC_REVERIFY_DAYS, reverify_edit_);
  DDX_Control(dx, IDC_REVERIFY_SPIN, reverify_spin_);
  DDX_Control(dx, IDC_EXPIRE_DATE, date_);
  DDX_Control(dx, IDC_EXPIRE_TIME, time_);
  DDX_Control(dx, IDC_REVERIFY_CHECK, reverify_check_);
}

BOOL CExpirationPolicyEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  CString intro;
  intro.LoadString(IDS_EXPIRATION_INTRO);
  SetDlgItemText(IDC_EXPIRE_INTRO, intro);
  LoadFromTemplate();
  // Set only after loading, so ApplyToTemplate never writes a page that was never opened.
  initialised_ = 1;
  return TRUE;
}

void CExpirationPolicyEditPage::ShowNumber(int id, unsigned value) {
  CString text;
  text.Format(L"%u", value);
  SetDlgItemText(id, text);
}

void CExpirationPolicyEditPage::LoadFromTemplate() {
  days_spin_.SetBuddy(&days_edit_);
  reverify_spin_.SetBuddy(&reverify_edit_);
  ShowNumber(IDC_EXPIRE_DAYS, days_);
  days_edit_.EnableWindow(FALSE);
  days_spin_.EnableWindow(FALSE);
  date_.EnableWindow(FALSE);
  // The date picker allows from now to fifty years ahead.
  const SYSTEMTIME now = g_clock();
  SYSTEMTIME later = now;
  later.wYear = static_cast<WORD>(later.wYear + 50);
  date_.SetRange(&now, &later);
  time_.SetFormat(L"HH:mm");
  time_.EnableWindow(FALSE);
  ShowNumber(IDC_REVERIFY_DAYS, reverify_days_);
  reverify_edit_.EnableWindow(FALSE);
  reverify_spin_.EnableWindow(FALSE);
  // The default moment is one day after now; it stays when the template holds no stored date.
  moment_ = AddSeconds(now, 86400);
  date_.SetTime(&moment_);
  time_.SetTime(&moment_);

  int32_t functionMode = -1;
  if (QRMSCusTemplate_GetFunctionMode(template_, &functionMode) == QRMS_S_OK) {
    if (functionMode == QRMS_FUNCTION_MODE_I) {
      int32_t never = 1, days = 1;
      QRMSCusTemplate_GetExpirationI(template_, &never, &days);
      if (never) mode_ = 0;
      else {
        mode_ = 2;
        // Days are clamped to 1..9999, so a stored 0 shows as 1 and 12000 shows as 9999.
        days_ = static_cast<unsigned>(days < 1 ? 1 : days > 9999 ? 9999 : days);
      }
    } else {
      int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      if (QRMSCusTemplate_GetExpirationII(template_, &y, &mo, &d, &h, &mi, &s) == QRMS_S_OK) {
        SYSTEMTIME stored = {static_cast<WORD>(y),
                             static_cast<WORD>(mo),
                             0,
                             static_cast<WORD>(d),
                             static_cast<WORD>(h),
                             static_cast<WORD>(mi),
                             static_cast<WORD>(s),
                             0};
        // A shift of 0 fills the day of week the stored fields lack. If the read fails, mode_ is
        // still 1 with the default moment one day ahead.
        moment_ = AddSeconds(stored, 0);
      }
      mode_ = 1;
    }
  }
  int32_t reverify = -1;
  // -1 means reverify is off; any other value is clamped to 0..9999.
  if (QRMSCusTemplate_GetUseLicenseExpirationDays(template_, &reverify) == QRMS_S_OK &&
      reverify != -1) {
    reverify_on_ = 1;
    reverify_days_ = static_cast<unsigned>(reverify < 0 ? 0 : reverify > 9999 ? 9999 : reverify);
  }
  ::CheckDlgButton(m_hWnd, IDC_EXPIRE_NEVER, mode_ == 0 ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, IDC_EXPIRE_ON_DATE, mode_ == 1 ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, IDC_EXPIRE_AFTER_DAYS, mode_ == 2 ? BST_CHECKED : BST_UNCHECKED);
  if (mode_ == 1) {
    // A stored moment that has passed must still show, so the check below sees what is stored.
    if (Earlier(moment_, now)) date_.SetRange(&moment_, &later);
    date_.SetTime(&moment_);
    time_.SetTime(&moment_);
  }
  // All mode controls were disabled above, so only the current mode's controls become enabled.
  EnableModeControls(mode_, TRUE);
  if (reverify_on_) {
    reverify_check_.SetCheck(BST_CHECKED);
    reverify_edit_.EnableWindow(TRUE);
    reverify_spin_.EnableWindow(TRUE);
  }
  if (mode_ == 2) ShowNumber(IDC_EXPIRE_DAYS, days_);
  if (reverify_on_) ShowNumber(IDC_REVERIFY_DAYS, reverify_days_);
}

void CExpirationPolicyEditPage::EnableModeControls(int mode, BOOL enable) {
  if (mode == 1) {
    date_.EnableWindow(enable);
    time_.EnableWindow(enable);
  } else if (mode == 2) {
    days_edit_.EnableWindow(enable);
    days_spin_.EnableWindow(enable);
  }
}

void CExpirationPolicyEditPage::ChooseMode(int mode) {
  // Clicking the mode already chosen changes nothing and does not mark the page modified.
  if (mode == mode_) return;
  EnableModeControls(mode_, FALSE);
  mode_ = mode;
  EnableModeControls(mode_, TRUE);
  MarkModified();
  initialised_ = 1;
}

void CExpirationPolicyEditPage::OnReverify() {
  reverify_on_ = !reverify_on_;
  reverify_edit_.EnableWindow(reverify_on_);
  reverify_spin_.EnableWindow(reverify_on_);
  MarkModified();
}

void CExpirationPolicyEditPage::SetMoment(const SYSTEMTIME& date, const SYSTEMTIME& time) {
  // The date comes from one picker and the hour, minute and second from the other. The result is
  // then normalised.
  SYSTEMTIME joined = {date.wYear,   date.wMonth,  0, date.wDay, time.wHour,
                       time.wMinute, time.wSecond, 0};
  moment_ = AddSeconds(joined, 0);
}

void CExpirationPolicyEditPage::OnDateChange(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(header);
  SYSTEMTIME time = {};
  // The notification carries only the changed picker's value, so the other picker is read
  // directly.
  time_.GetTime(&time);
  SetMoment(change->st, time);
  MarkModified();
  initialised_ = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnTimeChange(NMHDR* header, LRESULT* result) {
  const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(header);
  SYSTEMTIME date = {};
  date_.GetTime(&date);
  SetMoment(date, change->st);
  MarkModified();
  initialised_ = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnDaysSpin(NMHDR* header, LRESULT* result) {
  const unsigned stepped = StepDays(days_, reinterpret_cast<const NMUPDOWN*>(header)->iDelta, 1);
  // A step that leaves the value unchanged does not mark the page modified.
  if (stepped != days_) MarkModified();
  days_ = stepped;
  ShowNumber(IDC_EXPIRE_DAYS, days_);
  // Selects the whole number so typing replaces it.
  days_edit_.SetSel(0, -1);
  initialised_ = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnReverifySpin(NMHDR* header, LRESULT* result) {
  const unsigned stepped =
      StepDays(reverify_days_, reinterpret_cast<const NMUPDOWN*>(header)->iDelta, 0);
  if (stepped != reverify_days_) MarkModified();
  reverify_days_ = stepped;
  ShowNumber(IDC_REVERIFY_DAYS, reverify_days_);
  reverify_edit_.SetSel(0, -1);
  initialised_ = 1;
  *result = 0;
}

void CExpirationPolicyEditPage::OnDaysUpdate() {
  const ClampedText clamped = ClampDaysText(days_edit_.GetWindowText().str());
  days_ = clamped.value;
  // When the typed text was clamped, it is rewritten and the caret moves to the end, unless
  // selectAll asks for the whole text to be selected.
  if (clamped.replace) ShowNumber(IDC_EXPIRE_DAYS, clamped.value);
  if (clamped.selectAll) days_edit_.SetSel(0, -1);
  else if (clamped.replace) days_edit_.SetSel(-1, -1);
}

void CExpirationPolicyEditPage::OnReverifyUpdate() {
  const ClampedText clamped = ClampReverifyText(reverify_edit_.GetWindowText().str());
  reverify_days_ = clamped.value;
  if (clamped.replace) ShowNumber(IDC_REVERIFY_DAYS, clamped.value);
  // The same rewrite and selection rules as the days edit, using the reverify limits.
  if (clamped.selectAll) reverify_edit_.SetSel(0, -1);
  else if (clamped.replace) reverify_edit_.SetSel(-1, -1);
}

bool CExpirationPolicyEditPage::CheckExpiration() {
  // The moment that ApplyToTemplate writes is the one checked; the pickers show it.
  if (ExpirationAccepted(ToMoment(moment_), ToMoment(g_clock()))) return true;
  ShowRefusal(IDS_EXPIRATION_INVALID, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

LRESULT CExpirationPolicyEditPage::OnWizardNext() {
  // Returning -1 keeps the wizard on this page.
  if (mode_ == 1 && !CheckExpiration()) return -1;
  return 0;
}

BOOL CExpirationPolicyEditPage::OnApply() {
  // A refused moment keeps the edit sheet open on this page, so the user can pick another date.
  if (initialised_ && mode_ == 1 && !CheckExpiration()) return FALSE;
  return CTemplateEditPage::OnApply();
}

BOOL CExpirationPolicyEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  ActivatePage(kWizBack | kWizNext | kWizCancelFlag, 0x3041F);
  return TRUE;
}

void CExpirationPolicyEditPage::ApplyToTemplate() {
  // An unopened page leaves the template as it was.
  if (!initialised_) return;
  // Never is written as (1, 0) and a day count as (0, days), the same pair LoadFromTemplate reads
  // back.
  if (mode_ == 0) QRMSCusTemplate_SetContentExpirationI(template_, 1, 0);
  else if (mode_ == 1)
    QRMSCusTemplate_SetContentExpirationII(template_, moment_.wYear, moment_.wMonth, moment_.wDay,
                                           moment_.wHour, moment_.wMinute, moment_.wSecond);
  else QRMSCusTemplate_SetContentExpirationI(template_, 0, static_cast<int32_t>(days_));
  // -1 switches reverify off, matching the value LoadFromTemplate treats as off.
  QRMSCusTemplate_SetUseLicenseExpirationDays(
      template_, reverify_on_ ? static_cast<int32_t>(reverify_days_) : -1);
}
