/*
 * Edits the optional limits of a custom template: a watermark profile, an IP address range, a list
 * of viewable pages, and access and print counts. LoadFromTemplate reads each setting from
 * template_ into a flag, a text member and its controls. The check boxes then switch the flags and
 * enable their fields. Validate rebuilds the member text from the controls and refuses incomplete
 * input, and ApplyToTemplate writes the members back, clearing any setting whose flag is off. The
 * page owns watermark_, a library handle that OnSelect swaps and the destructor releases.
 */
#include "extend_policy_page.h"

#include "dialog_keys.h"
#include "library_errors.h"
#include "template_ids.h"
#include "watermark_popup.h"
#include "watermark_rules.h"

#include <cstdio>

CExtendPolicyEditPage::CExtendPolicyEditPage() : CTemplateEditPage(IDD_EXTEND_POLICY_PAGE) {}

CExtendPolicyEditPage::~CExtendPolicyEditPage() {
  if (watermark_) QRMSWatermark_Release(watermark_);
}

MESSAGE_MAP_BEGIN(CExtendPolicyEditPage, CTemplateEditPage)
ON_BUTTON_CLICKED(IDC_WATERMARK_SELECT, OnSelect)
ON_BUTTON_CLICKED(IDC_WATERMARK_CHECK, OnWatermarkBox)
ON_BUTTON_CLICKED(IDC_IP_CHECK, OnIpBox)
ON_BUTTON_CLICKED(IDC_PAGES_CHECK, OnPagesBox)
ON_BUTTON_CLICKED(IDC_ACCESS_CHECK, OnAccessBox)
ON_BUTTON_CLICKED(IDC_PRINT_CHECK, OnPrintBox)
MESSAGE_MAP_END()

void CExtendPolicyEditPage::DoDataExchange(CDataExchange* dx) {
  CTemplateEditPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_WATERMARK_NAME, watermark_edit_);
  DDX_Control(dx, IDC_WATERMARK_CHECK, watermark_check_);
  DDX_Control(dx, IDC_WATERMARK_SELECT, select_);
  DDX_Control(dx, IDC_IP_FIRST, first_ip_);
  DDX_Control(dx, IDC_IP_LAST, last_ip_);
  DDX_Control(dx, IDC_PAGES_LIST, pages_edit_);
  DDX_Check(dx, IDC_ACCESS_CHECK, access_on_);
  DDX_Check(dx, IDC_PRINT_CHECK, print_on_);
  DDX_Check(dx, IDC_IP_CHECK, ip_on_);
  DDX_Check(dx, IDC_PAGES_CHECK, pages_on_);
  DDX_Text(dx, IDC_ACCESS_COUNT, access_text_);
  DDX_Text(dx, IDC_PRINT_COUNT, print_text_);
  DDX_Text(dx, IDC_PAGES_LIST, page_list_);
}

BOOL CExtendPolicyEditPage::OnInitDialog() {
  CTemplateEditPage::OnInitDialog();
  initialised_ = 1;
  LoadFromTemplate();
  return TRUE;
}

DWORD CExtendPolicyEditPage::AddressNumber(const CString& dotted) {
  unsigned parts[4] = {};
  wchar_t extra = 0;
  if (swscanf(dotted, L"%u.%u.%u.%u%lc", &parts[0], &parts[1], &parts[2], &parts[3], &extra) != 4)
    return 0;
  for (unsigned part : parts)
    if (part > 255) return 0;
  return MAKEIPADDRESS(parts[0], parts[1], parts[2], parts[3]);
}

void CExtendPolicyEditPage::LoadFromTemplate() {
  wchar_t* name = nullptr;
  wchar_t* value = nullptr;
  // The name and value are copied or loaded before both library buffers are released below; when
  // the read fails, watermark_on_ keeps its earlier value.
  if (QRMSCusTemplate_GetWatermark(template_, &name, &value) == QRMS_S_OK) {
    watermark_on_ = 1;
    watermark_name_ = name;
    QRMSWatermark_LoadIII(name, value, &watermark_);
  }
  if (name) QRMS_ReleaseBuffer(name);
  if (value) QRMS_ReleaseBuffer(value);
  watermark_check_.SetCheck(watermark_on_ ? BST_CHECKED : BST_UNCHECKED);
  watermark_edit_.EnableWindow(watermark_on_);
  if (watermark_on_) watermark_edit_.SetWindowText(watermark_name_);
  select_.EnableWindow(watermark_on_);

  // One row per count lets a single loop load access and print alike; the row's references point
  // at this page's members, so the loop fills them.
  const struct {
    QRMS_RESULT (*get)(QRMSCusTemplateHandle, int32_t*);
    int& on;
    CString& text;
    int check;
    int edit;
  } counts[] = {
      {QRMSCusTemplate_GetAccessCount, access_on_, access_text_, IDC_ACCESS_CHECK,
       IDC_ACCESS_COUNT},
      {QRMSCusTemplate_GetPrintCount, print_on_, print_text_, IDC_PRINT_CHECK, IDC_PRINT_COUNT}};
  for (const auto& count : counts) {
    int32_t n = -1;
    // A count is on only when the read succeeds and gives something other than -1, the value
    // ApplyToTemplate writes for an unset count; a read of 5 checks the box and puts "5" in its
    // edit.
    count.on = count.get(template_, &n) == QRMS_S_OK && n != -1;
    if (count.on) {
      count.text.Format(L"%d", n);
      SetDlgItemText(count.edit, count.text);
    }
    ::CheckDlgButton(m_hWnd, count.check, count.on ? BST_CHECKED : BST_UNCHECKED);
    GetDlgItem(count.edit)->EnableWindow(count.on);
  }

  wchar_t* first = nullptr;
  wchar_t* last = nullptr;
  const bool ipRead = QRMSCusTemplate_GetIPRestrict(template_, &first, &last) == QRMS_S_OK;
  // The range is on only when both ends are present and non-empty; a missing end leaves the whole
  // range off.
  ip_on_ = ipRead && first && *first && last && *last;
  if (ip_on_) {
    first_address_ = first;
    last_address_ = last;
    first_ip_.SetAddress(AddressNumber(first_address_));
    last_ip_.SetAddress(AddressNumber(last_address_));
  }
  if (first) QRMS_ReleaseBuffer(first);
  if (last) QRMS_ReleaseBuffer(last);
  ::CheckDlgButton(m_hWnd, IDC_IP_CHECK, ip_on_ ? BST_CHECKED : BST_UNCHECKED);
  first_ip_.EnableWindow(ip_on_);
  last_ip_.EnableWindow(ip_on_);

  wchar_t* pages = nullptr;
  pages_on_ = QRMSCusTemplate_GetViewablePages(template_, &pages) == QRMS_S_OK && pages && *pages;
  if (pages_on_) {
    page_list_ = pages;
    pages_edit_.SetWindowText(page_list_);
  }
  if (pages) QRMS_ReleaseBuffer(pages);
  ::CheckDlgButton(m_hWnd, IDC_PAGES_CHECK, pages_on_ ? BST_CHECKED : BST_UNCHECKED);
  pages_edit_.EnableWindow(pages_on_);
}

// The last step keeps its Finish button: disabled while a watermark is asked for but not chosen.
DWORD CExtendPolicyEditPage::WizardButtons() const {
  // Finish is disabled exactly when the watermark box is on and its edit shows no name, which lets
  // Validate skip its own watermark check in the wizard.
  const bool finish = !(watermark_on_ && watermark_edit_.GetWindowTextLength() == 0);
  return kWizBack | kWizCancelFlag | (finish ? kWizFinish : PSWIZB_DISABLEDFINISH);
}

void CExtendPolicyEditPage::UpdateWizardButtons() {
  if (wizard_) PostWizardButtons(WizardButtons());
}

BOOL CExtendPolicyEditPage::OnSetActive() {
  CTemplateEditPage::OnSetActive();
  ActivatePage(WizardButtons(), 0x40420);
  return TRUE;
}

void CExtendPolicyEditPage::OnWatermarkBox() {
  // The flag is flipped rather than read from the box; the name field, the select button and
  // Finish then follow it.
  watermark_on_ = !watermark_on_;
  watermark_edit_.EnableWindow(watermark_on_);
  select_.EnableWindow(watermark_on_);
  UpdateWizardButtons();
  MarkModified();
}

// The chosen profile replaces the one held; a profile that cannot be read shows the library's
// text and leaves the page as it was.
void CExtendPolicyEditPage::OnSelect() {
  CString path;
  if (!SelectWatermarkProfile(path, watermark_name_)) return;
  QRMSWatermarkHandle chosen = nullptr;
  const QRMS_RESULT loaded = QRMSWatermark_LoadII(path, &chosen);
  if (loaded != QRMS_S_OK || !chosen) {
    ShowLibraryError(static_cast<uint32_t>(loaded));
    return;
  }
  wchar_t* name = nullptr;
  const QRMS_RESULT named = QRMSWatermark_GetName(chosen, &name);
  if (named != QRMS_S_OK || !name) {
    // The newly loaded handle is released when its name cannot be read, so only a fully read
    // profile is kept.
    QRMSWatermark_Release(chosen);
    ShowLibraryError(static_cast<uint32_t>(named));
    return;
  }
  // The old handle is released only now, after the new one has passed both checks.
  if (watermark_) QRMSWatermark_Release(watermark_);
  watermark_ = chosen;
  watermark_name_ = name;
  QRMS_ReleaseBuffer(name);
  watermark_edit_.SetWindowText(watermark_name_);
  UpdateWizardButtons();
  MarkModified();
}

void CExtendPolicyEditPage::OnIpBox() {
  // UpdateData reads every exchanged value, ip_on_ among them, so the address fields follow the
  // box.
  UpdateData(TRUE);
  first_ip_.EnableWindow(ip_on_);
  last_ip_.EnableWindow(ip_on_);
}

void CExtendPolicyEditPage::OnPagesBox() {
  pages_on_ = ::IsDlgButtonChecked(m_hWnd, IDC_PAGES_CHECK) == BST_CHECKED;
  pages_edit_.EnableWindow(pages_on_);
}

void CExtendPolicyEditPage::OnAccessBox() {
  access_on_ = ::IsDlgButtonChecked(m_hWnd, IDC_ACCESS_CHECK) == BST_CHECKED;
  GetDlgItem(IDC_ACCESS_COUNT)->EnableWindow(access_on_);
}

void CExtendPolicyEditPage::OnPrintBox() {
  print_on_ = ::IsDlgButtonChecked(m_hWnd, IDC_PRINT_CHECK) == BST_CHECKED;
  GetDlgItem(IDC_PRINT_COUNT)->EnableWindow(print_on_);
}

bool CExtendPolicyEditPage::Refuse(UINT message, UINT icon, HWND field) {
  ShowRefusal(message, MB_OK | icon);
  // The message box gives the keyboard back to where it was when the box opened, so the field
  // takes it only now.
  GiveFocus(field);
  return false;
}

bool CExtendPolicyEditPage::Validate(bool wizard) {
  UpdateData(TRUE);
  // In the wizard the count, address and page messages are shown as information, and in the
  // property sheet as warnings.
  const UINT icon = wizard ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
  if (!wizard && watermark_on_ && watermark_name_.IsEmpty())
    return Refuse(IDS_NEED_WATERMARK, MB_ICONEXCLAMATION, select_);
  BYTE f[4] = {}, l[4] = {};
  first_ip_.GetAddress(f[0], f[1], f[2], f[3]);
  last_ip_.GetAddress(l[0], l[1], l[2], l[3]);
  // The address text is rebuilt from the controls on every check, even with the range off;
  // ApplyToTemplate writes it only while ip_on_ is set.
  first_address_.Format(L"%u.%u.%u.%u", f[0], f[1], f[2], f[3]);
  last_address_.Format(L"%u.%u.%u.%u", l[0], l[1], l[2], l[3]);
  if (access_on_ && access_text_.IsEmpty())
    return Refuse(IDS_NEED_ACCESS_COUNT, icon, GetDlgItemHandle(IDC_ACCESS_COUNT));
  if (print_on_ && print_text_.IsEmpty())
    return Refuse(IDS_NEED_PRINT_COUNT, icon, GetDlgItemHandle(IDC_PRINT_COUNT));
  if (ip_on_) {
    const bool firstEmpty = first_address_.CompareNoCase(L"0.0.0.0") == 0;
    if (firstEmpty || last_address_.CompareNoCase(L"0.0.0.0") == 0)
      return Refuse(IDS_NEED_IP_ADDRESS, icon, firstEmpty ? first_ip_ : last_ip_);
  }
  if (pages_on_ && !watermark_rules::PageListAccepted(page_list_.str()))
    return Refuse(IDS_BAD_PAGE_RANGE, icon, pages_edit_);
  return true;
}

BOOL CExtendPolicyEditPage::OnApply() {
  // Before OnInitDialog the controls do not exist yet, so a page that was never opened is applied
  // without checks.
  if (initialised_ && !Validate(false)) return FALSE;
  return CTemplateEditPage::OnApply();
}

BOOL CExtendPolicyEditPage::OnWizardFinish() {
  if (!Validate(true)) return FALSE;
  // When the sheet can store the template, a failed store returns FALSE and the wizard stays open.
  if (auto* finisher = dynamic_cast<WizardFinisher*>(Sheet()))
    if (!finisher->StoreOnFinish()) return FALSE;
  return CTemplateEditPage::OnWizardFinish();
}

void CExtendPolicyEditPage::ApplyToTemplate() {
  if (!initialised_) return;
  // With the watermark on but no profile loaded, nothing is written and the template keeps the
  // watermark it had.
  if (watermark_on_ && watermark_) QRMSCusTemplate_SetWatermarkIII(template_, watermark_);
  else if (!watermark_on_) QRMSCusTemplate_SetWatermarkI(template_, nullptr, nullptr);
  if (ip_on_) QRMSCusTemplate_SetIPRestrict(template_, first_address_, last_address_);
  else QRMSCusTemplate_SetIPRestrict(template_, nullptr, nullptr);
  // Text that does not start with a number becomes 0: "12" gives 12, "abc" gives 0.
  const auto count = [](const CString& text) {
    int value = 0;
    return swscanf(text, L"%d", &value) == 1 ? value : 0;
  };
  // -1 marks an unset count, the value LoadFromTemplate reads as off.
  QRMSCusTemplate_SetAccessCount(template_, access_on_ ? count(access_text_) : -1);
  QRMSCusTemplate_SetPrintCount(template_, print_on_ ? count(print_text_) : -1);
  // The page list is converted even when off, but it is passed on only while its box is checked.
  const std::wstring pages = watermark_rules::LibraryPageList(page_list_.str());
  QRMSCusTemplate_SetViewablePages(template_, pages_on_ ? pages.c_str() : nullptr);
}
