/*
 * Builds the main window, whose tab control holds both pages as child windows placed in its client
 * area. A tab change shows one page and hides the other, reloading the watermark page's profile
 * tree first. The pages are destroyed before the dialog's own window, in OnDestroy, and again in
 * the destructor if they still exist.
 */
#include "policy_forge_dlg.h"

#include "resource_ids.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CPolicyForgeDlg::CPolicyForgeDlg(CWnd* parent) : CDialog(IDD_POLICYFORGE_DIALOG, parent) {
  // With LR_SHARED the system owns the icon, so it is never destroyed here.
  icon_ = static_cast<HICON>(::LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                          IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

CPolicyForgeDlg::~CPolicyForgeDlg() {
  // The pages' windows go before the main window's, templates page first.
  if (templates_page_.m_hWnd) templates_page_.DestroyWindow();
  if (watermark_page_.m_hWnd) watermark_page_.DestroyWindow();
}

MESSAGE_MAP_BEGIN(CPolicyForgeDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DESTROY()
ON_MESSAGE_ID(WM_CLOSE, OnClose)
ON_NOTIFY_CODE(TCN_SELCHANGE, IDC_MAIN_TAB, OnTabChanged)
MESSAGE_MAP_END()

void CPolicyForgeDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MAIN_TAB, tab_);
}

BOOL CPolicyForgeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CString about;
  about.LoadString(IDS_ABOUTBOX);
  // The About entry is added only when its string exists.
  if (!about.IsEmpty()) {
    if (CMenu* menu = GetSystemMenu(FALSE)) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  tab_.InsertItem(0, L"Custom Templates");
  tab_.InsertItem(1, L"Security Watermark");
  // The templates page starts the protection library as it is created.
  templates_page_.Create(IDD_TEMPLATE_MANAGER, &tab_);
  watermark_page_.Create(IDD_WATERMARK_MANAGE, &tab_);
  CRect area;
  tab_.GetClientRect(&area);
  // The pages cover the tab's client area below its top 22 pixels.
  area.top += 22;
  templates_page_.MoveWindow(&area, TRUE);
  watermark_page_.MoveWindow(&area, TRUE);
  tab_.SetCurSel(0);
  ShowPage(0);
  return TRUE;
}

void CPolicyForgeDlg::ShowPage(int index) {
  templates_page_.ShowWindow(index == 0 ? SW_SHOW : SW_HIDE);
  watermark_page_.ShowWindow(index == 1 ? SW_SHOW : SW_HIDE);
}

void CPolicyForgeDlg::OnTabChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  const int current = tab_.GetCurSel();
  // Profiles may have been made, renamed or deleted meanwhile, through a template's Select.
  if (current == 1) watermark_page_.ReloadProfileTree();
  // Only tabs 0 and 1 change the shown page.
  if (current == 0 || current == 1) ShowPage(current);
}

LRESULT CPolicyForgeDlg::OnClose(WPARAM, LPARAM) {
  // The dialog's own handling of WM_CLOSE would press Cancel, which does nothing here.
  EndDialog(IDCANCEL);
  return 0;
}

void CPolicyForgeDlg::OnSysCommand(UINT id, LPARAM) {
  // The system keeps the low four bits of a command id for itself, so they are masked off before
  // comparing.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    Default();
  }
}

void CPolicyForgeDlg::OnPaint() {
  // Only a minimized window paints its icon here; otherwise the default painting runs.
  if (!IsIconic()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  CRect client;
  GetClientRect(&client);
  // Centres the icon in the client area, rounding up.
  const int x = (client.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  dc.DrawIcon(x, y, icon_);
}

HCURSOR CPolicyForgeDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(icon_); }

void CPolicyForgeDlg::OnDestroy() {
  // Destroys the pages before the default WM_DESTROY handling runs.
  if (templates_page_.m_hWnd) templates_page_.DestroyWindow();
  if (watermark_page_.m_hWnd) watermark_page_.DestroyWindow();
  Default();
}
