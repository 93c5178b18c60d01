#include "policy_forge_dlg.h"

#include "resource_ids.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CPolicyForgeDlg::CPolicyForgeDlg(CWnd* parent) : CDialog(IDD_POLICYFORGE_DIALOG, parent) {
  m_icon = static_cast<HICON>(::LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0,
                                           LR_DEFAULTSIZE | LR_SHARED));
}

CPolicyForgeDlg::~CPolicyForgeDlg() {
  // The pages' windows go before the main window's, templates page first.
  if (m_templatesPage.m_hWnd) m_templatesPage.DestroyWindow();
  if (m_watermarkPage.m_hWnd) m_watermarkPage.DestroyWindow();
}

MESSAGE_MAP_BEGIN(CPolicyForgeDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_DESTROY()
  ON_NOTIFY_CODE(TCN_SELCHANGE, IDC_MAIN_TAB, OnTabChanged)
MESSAGE_MAP_END()

void CPolicyForgeDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MAIN_TAB, m_tab);
}

BOOL CPolicyForgeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CString about;
  about.LoadString(IDS_ABOUTBOX);
  if (!about.IsEmpty()) {
    if (CMenu* menu = GetSystemMenu(FALSE)) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(m_icon, TRUE);
  SetIcon(m_icon, FALSE);
  m_tab.InsertItem(0, L"Custom Templates");
  m_tab.InsertItem(1, L"Security Watermark");
  // The templates page starts the protection library as it is created.
  m_templatesPage.Create(IDD_TEMPLATE_MANAGER, &m_tab);
  m_watermarkPage.Create(IDD_WATERMARK_MANAGE, &m_tab);
  CRect area;
  m_tab.GetClientRect(&area);
  area.top += 22;
  m_templatesPage.MoveWindow(&area, TRUE);
  m_watermarkPage.MoveWindow(&area, TRUE);
  m_tab.SetCurSel(0);
  ShowPage(0);
  return TRUE;
}

void CPolicyForgeDlg::ShowPage(int index) {
  m_templatesPage.ShowWindow(index == 0 ? SW_SHOW : SW_HIDE);
  m_watermarkPage.ShowWindow(index == 1 ? SW_SHOW : SW_HIDE);
}

void CPolicyForgeDlg::OnTabChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  const int current = m_tab.GetCurSel();
  if (current == 0 || current == 1) ShowPage(current);
}

void CPolicyForgeDlg::OnSysCommand(UINT id, LPARAM) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    Default();
  }
}

void CPolicyForgeDlg::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  CRect client;
  GetClientRect(&client);
  const int x = (client.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  dc.DrawIcon(x, y, m_icon);
}

HCURSOR CPolicyForgeDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_icon); }

void CPolicyForgeDlg::OnDestroy() {
  if (m_templatesPage.m_hWnd) m_templatesPage.DestroyWindow();
  if (m_watermarkPage.m_hWnd) m_watermarkPage.DestroyWindow();
  Default();
}
