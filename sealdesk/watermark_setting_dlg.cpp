#include "watermark_setting_dlg.h"

#include "watermark_manager.h"
#include "watermark_rules.h"
#include "library_errors.h"
#include "watermark_text.h"

#include <cwchar>

namespace {

const wchar_t* const kSizes[] = {L"8",  L"9",  L"10", L"11", L"12", L"14", L"16", L"18",
                                 L"20", L"22", L"24", L"26", L"28", L"36", L"48", L"72"};
const wchar_t* const kDynamicTexts[] = {L"Content ID", L"Document title", L"Author", L"Current User", L"Date",
                                        L"Day",        L"Month",          L"Year",   L"Time",         L"Hour",
                                        L"Minute",     L"Second",         L"---Select dynamic variable---"};
const wchar_t* const kUnits[] = {L"Inches", L"Percent", L"Centimeters", L"Millimeters", L"Picas", L"Points"};
const wchar_t* const kVerticalAnchors[] = {L"Top", L"Center", L"Bottom"};
const wchar_t* const kHorizontalAnchors[] = {L"Left", L"Center", L"Right"};
const wchar_t* const kSubsets[] = {L"All pages in range", L"Even pages only", L"Odd pages only"};
constexpr int kSizeListDefault = 10;  // "24"

// Bitmaps of the toggles, chosen and not chosen, in the order underline, left, centre, right.
const UINT kToggleBitmaps[8] = {IDB_UNDERLINE_ON,    IDB_UNDERLINE_OFF,    IDB_ALIGN_LEFT_ON,  IDB_ALIGN_LEFT_OFF,
                                IDB_ALIGN_CENTER_ON, IDB_ALIGN_CENTER_OFF, IDB_ALIGN_RIGHT_ON, IDB_ALIGN_RIGHT_OFF};

template <size_t N>
void FillCombo(HWND combo, const wchar_t* const (&entries)[N]) {
  for (const wchar_t* entry : entries) ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
}

int CALLBACK AddFontFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
  auto* combo = reinterpret_cast<CComboBox*>(list);
  // Vertical faces ("@...") are left out; a family listed twice is shown once.
  if (font->lfFaceName[0] != L'@' && combo->FindStringExact(-1, font->lfFaceName) == CB_ERR)
    combo->AddString(font->lfFaceName);
  return 1;
}

// Spin arrows: the up arrow sends a delta of 0 or less.
int SpinDelta(const NMHDR* header) { return reinterpret_cast<const NMUPDOWN*>(header)->iDelta; }

}  // namespace

CWatermarkSettingDlg::CWatermarkSettingDlg(WatermarkTreeOwner* owner, QRMSWatermarkHandle profile, int editFlag,
                                           QRMSWatermarkNodeHandle node)
    : CDialog(IDD_WATERMARK_SETTING), m_owner(owner), m_profile(profile), m_editFlag(editFlag), m_node(node) {}

CWatermarkSettingDlg::~CWatermarkSettingDlg() {
  ReleaseRenderer();
  if (m_editFlag == 0 && m_node) QRMSWatermarkNode_Release(m_node);
}

void CWatermarkSettingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NODE_FONT, m_fontList);
  DDX_Control(dx, IDC_NODE_SIZE, m_sizeList);
  DDX_Control(dx, IDC_NODE_PAGE_LIST, m_pageListEdit);
  DDX_Control(dx, IDC_NODE_SCALE, m_scaleEdit);
  DDX_Control(dx, IDC_NODE_ROTATION, m_rotationEdit);
  DDX_Control(dx, IDC_NODE_OPACITY, m_opacityEdit);
  DDX_Control(dx, IDC_NODE_HORIZONTAL, m_horizontalEdit);
  DDX_Control(dx, IDC_NODE_VERTICAL, m_verticalEdit);
  DDX_Control(dx, IDC_NODE_COLOR, m_colorButton);
  DDX_Control(dx, IDC_NODE_PREVIEW, m_preview);
  DDX_Control(dx, IDC_NODE_VERTICAL_UNIT, m_verticalUnitList);
  DDX_Control(dx, IDC_NODE_HORIZONTAL_UNIT, m_horizontalUnitList);
  DDX_Control(dx, IDC_NODE_OPACITY_SLIDER, m_opacitySlider);
}

// ---------------------------------------------------------------- start

BOOL CWatermarkSettingDlg::OnInitDialog() {
  m_initializing = true;
  CDialog::OnInitDialog();
  const std::pair<int, int> limits[] = {{IDC_NODE_VERTICAL, 9}, {IDC_NODE_HORIZONTAL, 9}, {IDC_NODE_ROTATION, 10},
                                        {IDC_NODE_OPACITY, 4},  {IDC_NODE_SCALE, 4},      {IDC_NODE_FIRST_PAGE, 9},
                                        {IDC_NODE_LAST_PAGE, 9}};
  for (const auto& limit : limits) ::SendDlgItemMessageW(m_hWnd, limit.first, EM_LIMITTEXT, limit.second, 0);
  if (!m_caption.IsEmpty()) SetWindowText(m_caption);
  // The degree sign of the radio labels is not the mark the rotation edit shows.
  SetDlgItemText(IDC_NODE_ROTATE_MINUS45, L"-45\u00B0");
  SetDlgItemText(IDC_NODE_ROTATE_45, L"45\u00B0");

  for (int i = 0; i < 8; ++i) m_bitmaps[i].LoadBitmap(kToggleBitmaps[i]);
  m_opacitySlider.SetRange(0, 100);
  m_opacitySlider.SetPos(m_opacity);
  const std::pair<int, int> buddies[] = {{IDC_NODE_ROTATION_SPIN, IDC_NODE_ROTATION}, {IDC_NODE_SCALE_SPIN, IDC_NODE_SCALE},
                                         {IDC_NODE_OPACITY_SPIN, IDC_NODE_OPACITY},   {IDC_NODE_VERTICAL_SPIN, IDC_NODE_VERTICAL},
                                         {IDC_NODE_HORIZONTAL_SPIN, IDC_NODE_HORIZONTAL},
                                         {IDC_NODE_FIRST_PAGE_SPIN, IDC_NODE_FIRST_PAGE},
                                         {IDC_NODE_LAST_PAGE_SPIN, IDC_NODE_LAST_PAGE}};
  for (const auto& buddy : buddies)
    ::SendDlgItemMessageW(m_hWnd, buddy.first, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItemHandle(buddy.second)), 0);

  FillLists();
  FillFontList();
  m_sizeList.SetCurSel(kSizeListDefault);
  EnableSourceControls();
  if (!m_renderer) QRMSWatermarkRender_Create(GetDlgItemHandle(IDC_NODE_PREVIEW), &m_renderer);
  m_preview.m_renderer = &m_renderer;
  if (m_editFlag == 1) LoadFromNode();
  ShowNodeSettings();
  m_initializing = false;
  // A new node carries the defaults from the start.
  if (m_editFlag == 0) ApplyToNode();
  if (!m_text.IsEmpty() && m_profile) QRMSWatermarkRender_Rendering(m_renderer, m_profile, m_node);
  return TRUE;
}

void CWatermarkSettingDlg::FillLists() {
  FillCombo(GetDlgItemHandle(IDC_NODE_DYNAMIC_TEXT), kDynamicTexts);
  FillCombo(GetDlgItemHandle(IDC_NODE_SIZE), kSizes);
  FillCombo(GetDlgItemHandle(IDC_NODE_VERTICAL_UNIT), kUnits);
  FillCombo(GetDlgItemHandle(IDC_NODE_HORIZONTAL_UNIT), kUnits);
  FillCombo(GetDlgItemHandle(IDC_NODE_VERTICAL_ANCHOR), kVerticalAnchors);
  FillCombo(GetDlgItemHandle(IDC_NODE_HORIZONTAL_ANCHOR), kHorizontalAnchors);
  FillCombo(GetDlgItemHandle(IDC_NODE_SUBSET), kSubsets);
}

void CWatermarkSettingDlg::FillFontList() {
  const HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesW(screen, nullptr, AddFontFamily, reinterpret_cast<LPARAM>(&m_fontList));
  ::ReleaseDC(nullptr, screen);
  LOGFONTW system = {};
  ::GetObjectW(::GetStockObject(SYSTEM_FONT), sizeof(system), &system);
  m_faceName = system.lfFaceName;
  const int index = m_fontList.FindStringExact(-1, m_faceName);
  if (index != CB_ERR) m_fontList.SetCurSel(index);
}

void CWatermarkSettingDlg::EnableSourceControls() {
  ::CheckDlgButton(m_hWnd, IDC_NODE_SOURCE_TEXT, BST_CHECKED);
  const int sourceControls[] = {IDC_NODE_TEXT,         IDC_NODE_DYNAMIC_TEXT, IDC_NODE_FONT,          IDC_NODE_SIZE,
                                IDC_NODE_UNDERLINE,    IDC_NODE_COLOR,        IDC_NODE_ALIGN_LEFT,    IDC_NODE_ALIGN_CENTER,
                                IDC_NODE_ALIGN_RIGHT,  IDC_NODE_ROTATE_MINUS45, IDC_NODE_ROTATE_NONE, IDC_NODE_ROTATE_45,
                                IDC_NODE_ROTATE_CUSTOM, IDC_NODE_ROTATION,    IDC_NODE_ROTATION_SPIN, IDC_NODE_OPACITY_SLIDER,
                                IDC_NODE_OPACITY,      IDC_NODE_OPACITY_SPIN, IDC_NODE_SCALE_ON,      IDC_NODE_VERTICAL,
                                IDC_NODE_HORIZONTAL,   IDC_NODE_VERTICAL_SPIN, IDC_NODE_HORIZONTAL_SPIN,
                                IDC_NODE_VERTICAL_UNIT, IDC_NODE_HORIZONTAL_UNIT, IDC_NODE_VERTICAL_ANCHOR,
                                IDC_NODE_HORIZONTAL_ANCHOR};
  for (int id : sourceControls) Enable(id, TRUE);
  ::CheckDlgButton(m_hWnd, IDC_NODE_SCALE_ON, m_scaleOn ? BST_CHECKED : BST_UNCHECKED);
  if (m_scaleOn) {
    m_sizeList.SetCurSel(-1);
  } else {
    Enable(IDC_NODE_SCALE, FALSE);
    Enable(IDC_NODE_SCALE_SPIN, FALSE);
  }
  m_verticalUnitList.SetCurSel(m_unit);
  m_horizontalUnitList.SetCurSel(m_unit);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_VERTICAL_ANCHOR, CB_SETCURSEL, static_cast<WPARAM>(m_verticalAnchor), 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_HORIZONTAL_ANCHOR, CB_SETCURSEL, static_cast<WPARAM>(m_horizontalAnchor), 0);
}

void CWatermarkSettingDlg::LoadFromNode() {
  m_name = TakeLibraryText([this](wchar_t** out) { return QRMSWatermarkNode_GetName(m_node, out); });
  m_text = TakeLibraryText([this](wchar_t** out) { return QRMSWatermarkNode_GetContent(m_node, out); });
  m_faceName = TakeLibraryText([this](wchar_t** out) { return QRMSWatermarkNode_GetContentFontName(m_node, out); });
  int32_t size = 0;
  QRMSWatermarkNode_GetContentFontSize(m_node, &size);
  m_sizeText.Format(L"%d", size);
  int32_t value = m_underline;
  QRMSWatermarkNode_GetContentUnderLine(m_node, &value);
  m_underline = value;
  uint32_t color = m_color;
  QRMSWatermarkNode_GetContentColor(m_node, &color);
  m_color = color;
  m_colorButton.m_color = m_color;
  value = m_align;
  QRMSWatermarkNode_GetContentAlignType(m_node, &value);
  m_align = value;
  value = m_rotation;
  QRMSWatermarkNode_GetContentRotation(m_node, &value);
  m_rotation = value;
  value = m_opacity;
  QRMSWatermarkNode_GetContentOpacity(m_node, &value);
  m_opacity = value;
  value = 0;
  QRMSWatermarkNode_GetContentScale(m_node, &value);
  m_scale = value;
  m_scaleOn = value != 0;
  int32_t unit = m_unit, anchor = m_verticalAnchor;
  QRMSWatermarkNode_GetContentVerticalPosition(m_node, &m_verticalDistance, &unit, &anchor);
  m_verticalAnchor = anchor;
  anchor = m_horizontalAnchor;
  QRMSWatermarkNode_GetContentHorizontalPosition(m_node, &m_horizontalDistance, &unit, &anchor);
  m_unit = unit;
  m_horizontalAnchor = anchor;
  int32_t mode = 0;
  QRMSWatermarkNode_GetImpactMode(m_node, &mode);
  int32_t subset = m_subset;
  if (mode == 1) {
    int32_t all = 0, first = m_firstPage, last = m_lastPage;
    QRMSWatermarkNode_GetImpactPageI(m_node, &all, &first, &last, &subset);
    m_firstPage = first;
    m_lastPage = last;
    m_pageMode = all ? 0 : 1;
  } else {
    m_pageMode = 2;
    wchar_t* list = nullptr;
    if (QRMSWatermarkNode_GetImpactPageII(m_node, &list, &subset) == 0 && list) m_pageList = list;
    if (list) QRMS_ReleaseBuffer(list);
  }
  m_subset = subset;
}

void CWatermarkSettingDlg::ShowNodeSettings() {
  if (!m_name.IsEmpty()) SetDlgItemText(IDC_NODE_NAME, m_name);
  SetDlgItemText(IDC_NODE_TEXT, m_text);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_DYNAMIC_TEXT, CB_SETCURSEL, std::size(kDynamicTexts) - 1, 0);
  if (!m_faceName.IsEmpty()) {
    const int face = m_fontList.FindStringExact(-1, m_faceName);
    if (face != CB_ERR) m_fontList.SetCurSel(face);
    else m_fontList.SetWindowText(m_faceName);
    const int size = m_sizeList.FindStringExact(-1, m_sizeText);
    if (size != CB_ERR) m_sizeList.SetCurSel(size);
    else m_sizeList.SetWindowText(m_sizeText);
  } else {
    m_faceName = m_fontList.GetWindowText();
  }
  m_colorButton.m_color = m_color;
  m_colorButton.Invalidate();
  m_rotationEdit.SetValue(m_rotation);
  CheckRotationRadio();
  m_opacityEdit.SetValue(m_opacity, L'%');
  m_opacitySlider.SetPos(m_opacity);
  if (!m_scaleOn) {
    m_scale = 50;
  } else {
    m_sizeList.SetCurSel(-1);
    ::CheckDlgButton(m_hWnd, IDC_NODE_SCALE_ON, BST_CHECKED);
    Enable(IDC_NODE_SCALE, TRUE);
    Enable(IDC_NODE_SCALE_SPIN, TRUE);
  }
  m_scaleEdit.SetValue(m_scale, L'%');
  m_verticalEdit.SetValue(m_verticalDistance);
  m_horizontalEdit.SetValue(m_horizontalDistance);
  m_verticalUnitList.SetCurSel(m_unit);
  m_horizontalUnitList.SetCurSel(m_unit);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_VERTICAL_ANCHOR, CB_SETCURSEL, static_cast<WPARAM>(m_verticalAnchor), 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_HORIZONTAL_ANCHOR, CB_SETCURSEL, static_cast<WPARAM>(m_horizontalAnchor), 0);
  ShowPageMode();
  if (m_pageMode == 2) SetDlgItemText(IDC_NODE_PAGE_LIST, m_pageList);
  CString number;
  number.Format(L"%d", m_firstPage);
  SetDlgItemText(IDC_NODE_FIRST_PAGE, number);
  number.Format(L"%d", m_lastPage);
  SetDlgItemText(IDC_NODE_LAST_PAGE, number);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_SUBSET, CB_SETCURSEL, static_cast<WPARAM>(m_subset), 0);
}

void CWatermarkSettingDlg::ShowPageMode() {
  const int radio = m_pageMode == 0 ? IDC_NODE_ALL_PAGES : m_pageMode == 1 ? IDC_NODE_PAGES_FROM : IDC_NODE_PAGE_LIST_MODE;
  ::CheckRadioButton(m_hWnd, IDC_NODE_ALL_PAGES, IDC_NODE_PAGE_LIST_MODE, radio);
  for (int id : {IDC_NODE_FIRST_PAGE, IDC_NODE_FIRST_PAGE_SPIN, IDC_NODE_LAST_PAGE, IDC_NODE_LAST_PAGE_SPIN})
    Enable(id, m_pageMode == 1);
  Enable(IDC_NODE_PAGE_LIST, m_pageMode == 2);
}

void CWatermarkSettingDlg::ApplyToNode() {
  if (!m_name.IsEmpty()) QRMSWatermarkNode_SetName(m_node, m_name);
  if (!m_text.IsEmpty()) QRMSWatermarkNode_SetContent(m_node, m_text);
  QRMSWatermarkNode_SetContentFontName(m_node, m_faceName);
  QRMSWatermarkNode_SetContentFontSize(m_node, static_cast<int32_t>(std::wcstol(m_sizeText, nullptr, 10)));
  QRMSWatermarkNode_SetContentUnderLine(m_node, m_underline);
  QRMSWatermarkNode_SetContentColor(m_node, m_color);
  QRMSWatermarkNode_SetContentAlignType(m_node, m_align);
  QRMSWatermarkNode_SetContentRotation(m_node, m_rotation);
  QRMSWatermarkNode_SetContentOpacity(m_node, m_opacity);
  QRMSWatermarkNode_SetContentScale(m_node, m_scaleOn ? m_scale : 0);
  if (m_pageMode == 2) QRMSWatermarkNode_SetImpactPageII(m_node, m_pageList, m_subset);
  else if (m_pageMode == 0) QRMSWatermarkNode_SetImpactPageI(m_node, 1, 1, 1, m_subset);
  else QRMSWatermarkNode_SetImpactPageI(m_node, 0, m_firstPage, m_lastPage, m_subset);
  QRMSWatermarkNode_SetContentHorizontalPosition(m_node, m_horizontalDistance, m_unit, m_horizontalAnchor);
  QRMSWatermarkNode_SetContentVerticalPosition(m_node, m_verticalDistance, m_unit, m_verticalAnchor);
}

void CWatermarkSettingDlg::Redraw() {
  if (!m_text.IsEmpty() && m_profile && m_renderer) QRMSWatermarkRender_Rendering(m_renderer, m_profile, m_node);
}

void CWatermarkSettingDlg::ReleaseRenderer() {
  if (m_renderer) QRMSWatermarkRender_Release(m_renderer);
  m_renderer = nullptr;
}

// ---------------------------------------------------------------- name, text and font

void CWatermarkSettingDlg::OnNameKillFocus() { m_name = GetDlgItemText(IDC_NODE_NAME); }

void CWatermarkSettingDlg::OnSourceText() { EnableSourceControls(); }

void CWatermarkSettingDlg::OnTextChanged() {
  if (!Ready()) return;
  const bool wasEmpty = m_text.IsEmpty();
  m_text = GetDlgItemText(IDC_NODE_TEXT);
  QRMSWatermarkNode_SetContent(m_node, m_text);
  if (!m_text.IsEmpty()) Redraw();
  else if (!wasEmpty && m_renderer) QRMSWatermarkRender_Rendering(m_renderer, nullptr, nullptr);
}

void CWatermarkSettingDlg::OnInsertMacro() {
  const int index = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_NODE_DYNAMIC_TEXT, CB_GETCURSEL, 0, 0));
  if (index < 0 || index >= watermark_rules::kDynamicTextCount - 1) return;
  const std::wstring macro = watermark_rules::DynamicTextMacro(index);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_TEXT, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(macro.c_str()));
  ::SetFocus(GetDlgItemHandle(IDC_NODE_TEXT));
}

void CWatermarkSettingDlg::OnFontChosen() {
  const int index = m_fontList.GetCurSel();
  if (index < 0) return;
  m_fontList.GetLBText(index, m_faceName);
  QRMSWatermarkNode_SetContentFontName(m_node, m_faceName);
  Redraw();
}

// ---------------------------------------------------------------- size and scale

void CWatermarkSettingDlg::ScalingOff() {
  m_scaleOn = 0;
  ::CheckDlgButton(m_hWnd, IDC_NODE_SCALE_ON, BST_UNCHECKED);
  Enable(IDC_NODE_SCALE, FALSE);
  Enable(IDC_NODE_SCALE_SPIN, FALSE);
  QRMSWatermarkNode_SetContentScale(m_node, 0);
}

void CWatermarkSettingDlg::OnSizeEditChange() {
  if (!Ready()) return;
  const CString typed = m_sizeList.GetWindowText();
  if (watermark_rules::ClassifyText(watermark_rules::EditKind::UInteger, typed.str()) != watermark_rules::kInvalid) {
    const int size = watermark_rules::IntegerValue(watermark_rules::EditKind::UInteger, typed.str());
    m_sizeText.Format(L"%d", size);
    const int entry = m_sizeList.FindStringExact(-1, m_sizeText);
    if (entry != CB_ERR) {
      m_sizeList.SetCurSel(entry);
      m_sizeList.SetEditSel(0, -1);
    }
    QRMSWatermarkNode_SetContentFontSize(m_node, size);
    Redraw();
  }
  ScalingOff();
}

void CWatermarkSettingDlg::OnSizeSelected() {
  const int entry = m_sizeList.GetCurSel();
  if (entry < 0) return;
  m_sizeList.GetLBText(entry, m_sizeText);
  ScalingOff();
  QRMSWatermarkNode_SetContentFontSize(m_node, static_cast<int32_t>(std::wcstol(m_sizeText, nullptr, 10)));
  Redraw();
}

void CWatermarkSettingDlg::OnSizeKillFocus() {
  const CString typed = m_sizeList.GetWindowText();
  if (watermark_rules::ClassifyText(watermark_rules::EditKind::UInteger, typed.str()) == watermark_rules::kInvalid)
    m_sizeList.SetWindowText(m_sizeText);
}

void CWatermarkSettingDlg::OnSizeSetFocus() {
  if (!Ready()) return;
  ScalingOff();
  m_sizeList.SetWindowText(m_sizeText);
  QRMSWatermarkNode_SetContentFontSize(m_node, static_cast<int32_t>(std::wcstod(m_sizeText, nullptr)));
  Redraw();
}

void CWatermarkSettingDlg::OnScaleSwitch() {
  if (::IsDlgButtonChecked(m_hWnd, IDC_NODE_SCALE_ON) == BST_CHECKED) {
    m_scaleOn = 1;
    Enable(IDC_NODE_SCALE, TRUE);
    Enable(IDC_NODE_SCALE_SPIN, TRUE);
    m_sizeList.SetCurSel(-1);
    QRMSWatermarkNode_SetContentScale(m_node, m_scale);
  } else {
    m_scaleOn = 0;
    Enable(IDC_NODE_SCALE, FALSE);
    Enable(IDC_NODE_SCALE_SPIN, FALSE);
    m_sizeList.SetWindowText(m_sizeText);
    QRMSWatermarkNode_SetContentScale(m_node, 0);
    QRMSWatermarkNode_SetContentFontSize(m_node, static_cast<int32_t>(std::wcstod(m_sizeText, nullptr)));
  }
  Redraw();
}

void CWatermarkSettingDlg::OnScaleChange() {
  if (!Ready() || m_scaleEdit.GetState() == watermark_rules::kInvalid) return;
  int value = m_scaleEdit.GetValue();
  m_scale = value < 1 ? 1 : (value > 100 ? 100 : value);
  QRMSWatermarkNode_SetContentScale(m_node, m_scaleOn ? m_scale : 0);
  Redraw();
}

void CWatermarkSettingDlg::OnScaleKillFocus() {
  const int value = m_scaleEdit.GetValue();
  if (m_scaleEdit.GetState() != watermark_rules::kComplete || value < 1 || value > 100) m_scaleEdit.SetValue(m_scale, L'%');
}

void CWatermarkSettingDlg::OnScaleSpin(NMHDR* header, LRESULT* result) {
  if (SpinDelta(header) <= 0) m_scale = m_scale < 100 ? m_scale + 1 : 100;
  else m_scale = m_scale > 1 ? m_scale - 1 : 1;
  m_scaleEdit.SetValue(m_scale, L'%');
  *result = 0;
}

// ---------------------------------------------------------------- underline, colour, alignment

void CWatermarkSettingDlg::OnUnderline() {
  m_underline = m_underline ? 0 : 1;
  ::InvalidateRect(GetDlgItemHandle(IDC_NODE_UNDERLINE), nullptr, TRUE);
  QRMSWatermarkNode_SetContentUnderLine(m_node, m_underline);
  Redraw();
}

void CWatermarkSettingDlg::OnColor() {
  CColorDialog dialog(m_color, CC_FULLOPEN, this);
  if (dialog.DoModal() != IDOK) return;
  m_color = dialog.GetColor();
  m_colorButton.m_color = m_color;
  m_colorButton.Invalidate();
  QRMSWatermarkNode_SetContentColor(m_node, m_color);
  Redraw();
}

void CWatermarkSettingDlg::ChooseAlignment(int align) {
  if (m_align == align) return;
  m_align = align;
  for (int id : {IDC_NODE_ALIGN_LEFT, IDC_NODE_ALIGN_CENTER, IDC_NODE_ALIGN_RIGHT})
    ::InvalidateRect(GetDlgItemHandle(id), nullptr, TRUE);
  QRMSWatermarkNode_SetContentAlignType(m_node, m_align);
  Redraw();
}

void CWatermarkSettingDlg::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  int bitmap = -1;
  if (id == IDC_NODE_UNDERLINE) bitmap = m_underline ? 0 : 1;
  else if (id >= IDC_NODE_ALIGN_LEFT && id <= IDC_NODE_ALIGN_RIGHT)
    bitmap = 2 + 2 * (id - IDC_NODE_ALIGN_LEFT) + (m_align == id - IDC_NODE_ALIGN_LEFT ? 0 : 1);
  if (bitmap < 0) {
    CWnd::OnDrawItem(id, item);
    return;
  }
  const RECT& r = item->rcItem;
  BITMAP info = {};
  if (m_bitmaps[bitmap].GetSafeHandle() && m_bitmaps[bitmap].GetBitmap(&info)) {
    const int width = r.right - r.left;
    const int offset = (width - info.bmWidth + 1) / 2;
    const HDC memory = ::CreateCompatibleDC(item->hDC);
    const HGDIOBJ old = ::SelectObject(memory, m_bitmaps[bitmap].GetSafeHandle());
    ::BitBlt(item->hDC, r.left + offset, r.top + offset, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
  }
  DrawItemFrame(item->hDC, r);
}

// ---------------------------------------------------------------- rotation and opacity

void CWatermarkSettingDlg::ChooseRotation(int degrees) {
  m_rotation = degrees;
  m_rotationEdit.SetValue(m_rotation);
}

void CWatermarkSettingDlg::CheckRotationRadio() {
  const int radio = m_rotation == -45 ? IDC_NODE_ROTATE_MINUS45
                    : m_rotation == 0 ? IDC_NODE_ROTATE_NONE
                    : m_rotation == 45 ? IDC_NODE_ROTATE_45
                                       : IDC_NODE_ROTATE_CUSTOM;
  ::CheckRadioButton(m_hWnd, IDC_NODE_ROTATE_MINUS45, IDC_NODE_ROTATE_CUSTOM, radio);
}

void CWatermarkSettingDlg::OnRotationChange() {
  if (!Ready() || m_rotationEdit.GetState() == watermark_rules::kInvalid) return;
  m_rotation = m_rotationEdit.GetValue();
  QRMSWatermarkNode_SetContentRotation(m_node, m_rotation);
  Redraw();
  CheckRotationRadio();
}

void CWatermarkSettingDlg::OnRotationKillFocus() {
  const CString text = m_rotationEdit.GetWindowText();
  if (text.IsEmpty() || text[text.GetLength() - 1] != static_cast<wchar_t>(watermark_rules::kDegreeMark))
    m_rotationEdit.SetValue(m_rotation);
}

void CWatermarkSettingDlg::OnRotationSpin(NMHDR* header, LRESULT* result) {
  m_rotation -= SpinDelta(header);
  m_rotationEdit.SetValue(m_rotation);
  *result = 0;
}

void CWatermarkSettingDlg::OnHScroll(UINT code, UINT position, CWnd* scrollBar) {
  if (!scrollBar || scrollBar->m_hWnd != m_opacitySlider.m_hWnd) return;
  const int low = m_opacitySlider.GetRangeMin();
  const int high = m_opacitySlider.GetRangeMax();
  switch (code) {
    case TB_LINEUP: m_opacity = m_opacity - 1 < low ? low : m_opacity - 1; break;
    case TB_LINEDOWN: m_opacity = m_opacity + 1 > high ? high : m_opacity + 1; break;
    case TB_PAGEUP: m_opacity -= m_opacitySlider.GetPageSize(); if (m_opacity < 0) m_opacity = low; break;
    case TB_PAGEDOWN: m_opacity += m_opacitySlider.GetPageSize(); if (m_opacity > 100) m_opacity = high; break;
    case TB_THUMBTRACK:
    case TB_THUMBPOSITION: m_opacity = static_cast<int>(position); break;
    case TB_TOP: m_opacity = low; break;
    case TB_BOTTOM: m_opacity = high; break;
    default: return;
  }
  m_opacityEdit.SetValue(m_opacity, L'%');
}

void CWatermarkSettingDlg::OnOpacityChange() {
  if (!Ready() || m_opacityEdit.GetState() == watermark_rules::kInvalid) return;
  const int value = m_opacityEdit.GetValue();
  m_opacity = value > 100 ? 100 : value;
  m_opacitySlider.SetPos(m_opacity);
  QRMSWatermarkNode_SetContentOpacity(m_node, m_opacity);
  Redraw();
}

void CWatermarkSettingDlg::OnOpacityKillFocus() {
  if (m_opacityEdit.GetState() != watermark_rules::kComplete || m_opacityEdit.GetValue() > 100)
    m_opacityEdit.SetValue(m_opacity, L'%');
}

void CWatermarkSettingDlg::OnOpacitySpin(NMHDR* header, LRESULT* result) {
  if (SpinDelta(header) <= 0) m_opacity = m_opacity < 100 ? m_opacity + 1 : 100;
  else m_opacity = m_opacity > 0 ? m_opacity - 1 : 0;
  m_opacityEdit.SetValue(m_opacity, L'%');
  *result = 0;
}

// ---------------------------------------------------------------- position

void CWatermarkSettingDlg::OnVerticalChange() {
  if (!Ready() || m_verticalEdit.GetState() != watermark_rules::kComplete) return;
  m_verticalDistance = m_verticalEdit.GetValue();
  QRMSWatermarkNode_SetContentVerticalPosition(m_node, m_verticalDistance, m_unit, m_verticalAnchor);
  Redraw();
}

void CWatermarkSettingDlg::OnVerticalKillFocus() {
  if (m_verticalEdit.GetState() != watermark_rules::kComplete) m_verticalEdit.SetValue(m_verticalDistance);
}

void CWatermarkSettingDlg::OnVerticalSpin(NMHDR* header, LRESULT* result) {
  m_verticalDistance -= static_cast<float>(SpinDelta(header)) * 0.1f;
  m_verticalEdit.SetValue(m_verticalDistance);
  *result = 0;
}

void CWatermarkSettingDlg::OnHorizontalChange() {
  if (!Ready() || m_horizontalEdit.GetState() != watermark_rules::kComplete) return;
  m_horizontalDistance = m_horizontalEdit.GetValue();
  QRMSWatermarkNode_SetContentHorizontalPosition(m_node, m_horizontalDistance, m_unit, m_horizontalAnchor);
  Redraw();
}

void CWatermarkSettingDlg::OnHorizontalKillFocus() {
  if (m_horizontalEdit.GetState() != watermark_rules::kComplete) m_horizontalEdit.SetValue(m_horizontalDistance);
}

void CWatermarkSettingDlg::OnHorizontalSpin(NMHDR* header, LRESULT* result) {
  m_horizontalDistance -= static_cast<float>(SpinDelta(header)) * 0.1f;
  m_horizontalEdit.SetValue(m_horizontalDistance);
  *result = 0;
}

void CWatermarkSettingDlg::ChooseUnit(CComboBox& chosen, CComboBox& other) {
  const int unit = chosen.GetCurSel();
  if (unit < 0) return;
  m_unit = unit;
  other.SetCurSel(m_unit);
  // Both lists show one unit; the horizontal setter carries it.
  QRMSWatermarkNode_SetContentHorizontalPosition(m_node, m_horizontalDistance, m_unit, m_horizontalAnchor);
  Redraw();
}

void CWatermarkSettingDlg::OnVerticalAnchor() {
  const int anchor = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_NODE_VERTICAL_ANCHOR, CB_GETCURSEL, 0, 0));
  if (anchor < 0) return;
  m_verticalAnchor = anchor;
  QRMSWatermarkNode_SetContentVerticalPosition(m_node, m_verticalDistance, m_unit, m_verticalAnchor);
  Redraw();
}

void CWatermarkSettingDlg::OnHorizontalAnchor() {
  const int anchor = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_NODE_HORIZONTAL_ANCHOR, CB_GETCURSEL, 0, 0));
  if (anchor < 0) return;
  m_horizontalAnchor = anchor;
  QRMSWatermarkNode_SetContentHorizontalPosition(m_node, m_horizontalDistance, m_unit, m_horizontalAnchor);
  Redraw();
}

// ---------------------------------------------------------------- page range

void CWatermarkSettingDlg::OnAllPages() {
  m_pageMode = 0;
  ShowPageMode();
}

void CWatermarkSettingDlg::OnPagesFrom() {
  m_pageMode = 1;
  ShowPageMode();
}

void CWatermarkSettingDlg::OnPageListMode() {
  m_pageMode = 2;
  ShowPageMode();
}

void CWatermarkSettingDlg::OnPageListKillFocus() { m_pageList = GetDlgItemText(IDC_NODE_PAGE_LIST); }

void CWatermarkSettingDlg::ResetPageNumber(int id, int& page) {
  if (!Ready()) return;
  if (std::wcstol(GetDlgItemText(id), nullptr, 10) <= 0) {
    page = 1;
    SetDlgItemText(id, L"1");
  }
}

void CWatermarkSettingDlg::OnFirstPageKillFocus() {
  const CString text = GetDlgItemText(IDC_NODE_FIRST_PAGE);
  int value = 0;
  if (std::swscanf(text, L"%d", &value) != 1) {
    CString shown;
    shown.Format(L"%d", m_firstPage);
    SetDlgItemText(IDC_NODE_FIRST_PAGE, shown);
    return;
  }
  m_firstPage = value;
  if (m_firstPage > m_lastPage) {
    m_lastPage = m_firstPage;
    SetDlgItemText(IDC_NODE_LAST_PAGE, text);
  }
}

void CWatermarkSettingDlg::OnLastPageKillFocus() {
  int value = 0;
  if (std::swscanf(GetDlgItemText(IDC_NODE_LAST_PAGE), L"%d", &value) == 1) m_lastPage = value;
  if (m_lastPage < m_firstPage) m_lastPage = m_firstPage;
  CString shown;
  shown.Format(L"%d", m_lastPage);
  SetDlgItemText(IDC_NODE_LAST_PAGE, shown);
}

void CWatermarkSettingDlg::StepPage(int id, int& page, const NMHDR* header) {
  if (SpinDelta(header) <= 0) ++page;
  else if (page > 1) --page;
  CString shown;
  shown.Format(L"%d", page);
  SetDlgItemText(id, shown);
}

void CWatermarkSettingDlg::OnFirstPageSpin(NMHDR* header, LRESULT* result) {
  StepPage(IDC_NODE_FIRST_PAGE, m_firstPage, header);
  *result = 0;
}

void CWatermarkSettingDlg::OnLastPageSpin(NMHDR* header, LRESULT* result) {
  StepPage(IDC_NODE_LAST_PAGE, m_lastPage, header);
  *result = 0;
}

void CWatermarkSettingDlg::OnSubset() {
  const int subset = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_NODE_SUBSET, CB_GETCURSEL, 0, 0));
  if (subset >= 0) m_subset = subset;
}

// ---------------------------------------------------------------- OK and Cancel

bool CWatermarkSettingDlg::NameTaken() const {
  if (!m_owner) return false;
  CProfileTreeCtrl& tree = m_owner->ProfileTree();
  const HTREEITEM selected = tree.GetSelectedItem();
  HTREEITEM profile = selected;
  if (const CTreeItem* record = selected ? m_owner->FindTreeItem(selected) : nullptr; record && record->m_isNode)
    profile = tree.GetParentItem(selected);
  if (!profile) return false;
  for (HTREEITEM child = tree.GetChildItem(profile); child; child = tree.GetNextSiblingItem(child)) {
    if (tree.GetItemText(child).CompareNoCase(m_name) != 0) continue;
    if (m_editFlag == 0 || child != selected) return true;
  }
  return false;
}

void CWatermarkSettingDlg::OnOK() {
  // The fields that are read on leaving them are read once more, as OK may come without a focus change.
  m_name = GetDlgItemText(IDC_NODE_NAME);
  m_pageList = GetDlgItemText(IDC_NODE_PAGE_LIST);
  // A multi-line edit reports no change for text set from outside (WM_SETTEXT).
  m_text = GetDlgItemText(IDC_NODE_TEXT);
  if (NameTaken()) {
    ShowFormattedMessage(m_hWnd, IDS_NODE_NAME_DUPLICATE, MB_ICONINFORMATION);
    return;
  }
  if (m_name.IsEmpty()) {
    ShowFormattedMessage(m_hWnd, IDS_NODE_NAME_REQUIRED, MB_OK);
    ::SetFocus(GetDlgItemHandle(IDC_NODE_NAME));
    return;
  }
  if (m_text.IsEmpty()) {
    ShowFormattedMessage(m_hWnd, IDS_NODE_CONTENT_EMPTY, MB_OK);
    ::SetFocus(GetDlgItemHandle(IDC_NODE_TEXT));
    return;
  }
  if (m_pageMode == 2 && m_pageListEdit.GetState() != watermark_rules::kComplete) {
    ShowFormattedMessage(m_hWnd, IDS_WATERMARK_BAD_PAGE_RANGE, MB_OK);
    m_pageListEdit.SetFocus();
    m_pageListEdit.SetSel(0, -1);
    return;
  }
  if (m_profile) {
    ApplyToNode();
    const QRMS_RESULT written =
        m_editFlag == 1 ? QRMSWatermarkNode_UpdateNode(m_node) : QRMSWatermark_AddNode(m_profile, m_node);
    // A node the profile did not take is not reported as added: the dialog stays open.
    if (written != 0) {
      ShowLibraryError(written);
      return;
    }
  }
  ReleaseRenderer();
  EndDialog(IDOK);
}

void CWatermarkSettingDlg::OnCancel() {
  ReleaseRenderer();
  EndDialog(IDCANCEL);
}

MESSAGE_MAP_BEGIN(CWatermarkSettingDlg, CDialog)
  ON_EDIT_KILLFOCUS(IDC_NODE_NAME, OnNameKillFocus)
  ON_BUTTON_CLICKED(IDC_NODE_SOURCE_TEXT, OnSourceText)
  ON_EDIT_CHANGE(IDC_NODE_TEXT, OnTextChanged)
  ON_COMBO_SELENDOK(IDC_NODE_DYNAMIC_TEXT, OnInsertMacro)
  ON_COMBO_SELENDOK(IDC_NODE_FONT, OnFontChosen)
  ON_COMBO_EDITCHANGE(IDC_NODE_SIZE, OnSizeEditChange)
  ON_COMBO_SELENDOK(IDC_NODE_SIZE, OnSizeSelected)
  ON_COMBO_KILLFOCUS(IDC_NODE_SIZE, OnSizeKillFocus)
  ON_COMBO_SETFOCUS(IDC_NODE_SIZE, OnSizeSetFocus)
  ON_BUTTON_CLICKED(IDC_NODE_UNDERLINE, OnUnderline)
  ON_BUTTON_CLICKED(IDC_NODE_COLOR, OnColor)
  ON_BUTTON_CLICKED(IDC_NODE_ALIGN_LEFT, OnAlignLeft)
  ON_BUTTON_CLICKED(IDC_NODE_ALIGN_CENTER, OnAlignCenter)
  ON_BUTTON_CLICKED(IDC_NODE_ALIGN_RIGHT, OnAlignRight)
  ON_BUTTON_CLICKED(IDC_NODE_ROTATE_MINUS45, OnRotateMinus45)
  ON_BUTTON_CLICKED(IDC_NODE_ROTATE_NONE, OnRotateNone)
  ON_BUTTON_CLICKED(IDC_NODE_ROTATE_45, OnRotate45)
  ON_BUTTON_CLICKED(IDC_NODE_ROTATE_CUSTOM, OnRotateCustom)
  ON_EDIT_CHANGE(IDC_NODE_ROTATION, OnRotationChange)
  ON_EDIT_KILLFOCUS(IDC_NODE_ROTATION, OnRotationKillFocus)
  ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_NODE_ROTATION_SPIN, OnRotationSpin)
  ON_WM_HSCROLL()
  ON_EDIT_CHANGE(IDC_NODE_OPACITY, OnOpacityChange)
  ON_EDIT_KILLFOCUS(IDC_NODE_OPACITY, OnOpacityKillFocus)
  ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_NODE_OPACITY_SPIN, OnOpacitySpin)
  ON_BUTTON_CLICKED(IDC_NODE_SCALE_ON, OnScaleSwitch)
  ON_EDIT_CHANGE(IDC_NODE_SCALE, OnScaleChange)
  ON_EDIT_KILLFOCUS(IDC_NODE_SCALE, OnScaleKillFocus)
  ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_NODE_SCALE_SPIN, OnScaleSpin)
  ON_EDIT_CHANGE(IDC_NODE_VERTICAL, OnVerticalChange)
  ON_EDIT_KILLFOCUS(IDC_NODE_VERTICAL, OnVerticalKillFocus)
  ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_NODE_VERTICAL_SPIN, OnVerticalSpin)
  ON_EDIT_CHANGE(IDC_NODE_HORIZONTAL, OnHorizontalChange)
  ON_EDIT_KILLFOCUS(IDC_NODE_HORIZONTAL, OnHorizontalKillFocus)
  ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_NODE_HORIZONTAL_SPIN, OnHorizontalSpin)
  ON_COMBO_SELENDOK(IDC_NODE_VERTICAL_UNIT, OnVerticalUnit)
  ON_COMBO_SELENDOK(IDC_NODE_HORIZONTAL_UNIT, OnHorizontalUnit)
  ON_COMBO_SELENDOK(IDC_NODE_VERTICAL_ANCHOR, OnVerticalAnchor)
  ON_COMBO_SELENDOK(IDC_NODE_HORIZONTAL_ANCHOR, OnHorizontalAnchor)
  ON_BUTTON_CLICKED(IDC_NODE_ALL_PAGES, OnAllPages)
  ON_BUTTON_CLICKED(IDC_NODE_PAGES_FROM, OnPagesFrom)
  ON_BUTTON_CLICKED(IDC_NODE_PAGE_LIST_MODE, OnPageListMode)
  ON_EDIT_KILLFOCUS(IDC_NODE_PAGE_LIST, OnPageListKillFocus)
  ON_EDIT_UPDATE(IDC_NODE_FIRST_PAGE, OnFirstPageUpdate)
  ON_EDIT_KILLFOCUS(IDC_NODE_FIRST_PAGE, OnFirstPageKillFocus)
  ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_NODE_FIRST_PAGE_SPIN, OnFirstPageSpin)
  ON_EDIT_UPDATE(IDC_NODE_LAST_PAGE, OnLastPageUpdate)
  ON_EDIT_KILLFOCUS(IDC_NODE_LAST_PAGE, OnLastPageKillFocus)
  ON_NOTIFY_CODE(UDN_DELTAPOS, IDC_NODE_LAST_PAGE_SPIN, OnLastPageSpin)
  ON_COMBO_SELENDOK(IDC_NODE_SUBSET, OnSubset)
  ON_WM_DRAWITEM()
MESSAGE_MAP_END()
