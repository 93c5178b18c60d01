/*
 * Edits one watermark node in a modal dialog. On start the controls are filled, the node's values
 * are read into members when editing (edit_flag_ 1), and a new node (edit_flag_ 0) gets the
 * defaults written at once. Each control handler then updates its member, writes that one value to
 * the node and redraws the preview. The filtered edits follow the rules in watermark_rules: a
 * partial or out-of-range number feeds the node a clamped value, and a leave-focus handler repairs
 * the text. OK reads the focus-bound fields again, checks names, ranges and the page list, writes
 * every value to the node, and then adds or updates the node in the profile.
 */
#include "watermark_setting_dlg.h"

#include "library_errors.h"
#include "watermark_manager.h"
#include "watermark_rules.h"
#include "watermark_text.h"

#include <cwchar>

namespace {

// Font sizes offered by the size combo, in list order; kSizeListDefault indexes into this array.
const wchar_t* const kSizes[] = {L"8",  L"9",  L"10", L"11", L"12", L"14", L"16", L"18",
                                 L"20", L"22", L"24", L"26", L"28", L"36", L"48", L"72"};
// One row per macro of watermark_rules::DynamicTextMacro in the same order, so a row index is the
// macro index. The placeholder is last, which gives the thirteen rows of kDynamicTextCount.
const wchar_t* const kDynamicTexts[] = {L"Content ID",
                                        L"Document title",
                                        L"Author",
                                        L"Current User",
                                        L"Date",
                                        L"Day",
                                        L"Month",
                                        L"Year",
                                        L"Time",
                                        L"Hour",
                                        L"Minute",
                                        L"Second",
                                        L"---Select dynamic variable---"};
// Row order is the unit number stored in unit_ and passed to the library, so rows must not be
// reordered. Both unit combos get this same list.
const wchar_t* const kUnits[] = {L"Inches",      L"Percent", L"Centimeters",
                                 L"Millimeters", L"Picas",   L"Points"};
// The row index is the anchor value kept in vertical_anchor_ and sent to the library.
const wchar_t* const kVerticalAnchors[] = {L"Top", L"Center", L"Bottom"};
// The row index is the anchor value kept in horizontal_anchor_.
const wchar_t* const kHorizontalAnchors[] = {L"Left", L"Center", L"Right"};
// The row index is the subset value kept in subset_ and passed with either page setter.
const wchar_t* const kSubsets[] = {L"All pages in range", L"Even pages only", L"Odd pages only"};
// kSizes[10] is "24": counting from 0, the entries run "8", "9", "10", "11", "12", "14", "16",
// "18", "20", "22", "24".
constexpr int kSizeListDefault = 10;  // "24"

// Bitmaps of the toggles, chosen and not chosen, in the order underline, left, centre, right.
const UINT kToggleBitmaps[8] = {IDB_UNDERLINE_ON,   IDB_UNDERLINE_OFF,   IDB_ALIGN_LEFT_ON,
                                IDB_ALIGN_LEFT_OFF, IDB_ALIGN_CENTER_ON, IDB_ALIGN_CENTER_OFF,
                                IDB_ALIGN_RIGHT_ON, IDB_ALIGN_RIGHT_OFF};

// Appends every entry of a fixed array to a combo box in array order; N comes from the array type,
// so no count can be wrong.
template <size_t N>
void FillCombo(HWND combo, const wchar_t* const (&entries)[N]) {
  // CB_ADDSTRING appends at the end unless the combo is sorted, so row indices match array indices
  // only for unsorted combos.
  for (const wchar_t* entry : entries)
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
}

// EnumFontFamiliesW callback; list carries the font combo's address as passed by FillFontList.
int CALLBACK AddFontFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
  // The LPARAM is cast back to the CComboBox that FillFontList passed in, so the two must stay in
  // step.
  auto* combo = reinterpret_cast<CComboBox*>(list);
  // Vertical faces ("@...") are left out; a family listed twice is shown once.
  if (font->lfFaceName[0] != L'@' && combo->FindStringExact(-1, font->lfFaceName) == CB_ERR)
    combo->AddString(font->lfFaceName);
  // A nonzero return asks GDI to go on with the next family.
  return 1;
}

// Spin arrows: the up arrow sends a delta of 0 or less.
int SpinDelta(const NMHDR* header) { return reinterpret_cast<const NMUPDOWN*>(header)->iDelta; }

// The library's ranges for a node's values; the controls keep within them.
constexpr int kRotationLimit = 360;
// Font-size bounds used by FontSize and by the size entry of kRangedFields.
constexpr int kMinFontSize = 1, kMaxFontSize = 1000;
// Distances are clamped to plus or minus this value in the change and spin handlers of both
// position edits.
constexpr float kDistanceLimit = 100000.0f;

// Clamps value to [low, high]; with low greater than high the result is low for any value below
// low and high otherwise.
template <class T>
T Bounded(T value, T low, T high) {
  // Example: Bounded(400, -360, 360) gives 360 and Bounded(-5, 1, 1000) gives 1.
  return value < low ? low : (value > high ? high : value);
}

// The fields whose numbers the library takes only within a range. While typing, the node gets the
// nearest value it takes; a number outside the range stays in its field and OK names it.
struct RangedField {
  // Control ID of the edit (or of the size combo) this row checks.
  int id;
  // How the field's text is classified and read: UInteger fields carry a percent mark, Integer a
  // degree mark.
  watermark_rules::EditKind kind;
  // Inclusive bounds; a value equal to either bound is in range.
  int low, high;
  // String resource shown by RefuseOutOfRange when this field fails.
  UINT message;
};
// The order of rows is the order in which RefuseOutOfRange checks fields at OK: size, rotation,
// opacity, scale.
constexpr RangedField kRangedFields[] = {
    {IDC_NODE_SIZE, watermark_rules::EditKind::UInteger, kMinFontSize, kMaxFontSize,
     IDS_NODE_SIZE_RANGE},
    {IDC_NODE_ROTATION, watermark_rules::EditKind::Integer, -kRotationLimit, kRotationLimit,
     IDS_NODE_ROTATION_RANGE},
    {IDC_NODE_OPACITY, watermark_rules::EditKind::UInteger, 0, 100, IDS_NODE_OPACITY_RANGE},
    {IDC_NODE_SCALE, watermark_rules::EditKind::UInteger, 1, 100, IDS_NODE_SCALE_RANGE}};

// A number typed into a ranged field that lies outside its range (an invalid text is not one).
bool OutOfRange(const RangedField& field, const CString& text) {
  // Invalid text is left to the leave-focus handlers, which restore the last good value, so it
  // never counts as out of range here.
  if (watermark_rules::ClassifyText(field.kind, text.str()) == watermark_rules::kInvalid)
    return false;
  // A partial text is read as its number, so a value still without its mark, such as "150" in the
  // opacity field, already counts as outside 0..100.
  const int value = watermark_rules::IntegerValue(field.kind, text.str());
  // Example: rotation text "400º" reads 400, which is above 360, so the field is out of range.
  return value < field.low || value > field.high;
}

// Looks up a row by control ID; an ID missing from the table falls back to the first row, the size
// field.
const RangedField& Ranged(int id) {
  for (const RangedField& field : kRangedFields)
    if (field.id == id) return field;
  // Reached only for an ID not in kRangedFields.
  return kRangedFields[0];
}

}  // namespace

// owner_ may be null, which NameTaken treats as no tree to check; node_ is the node being edited,
// or the new node when editFlag is 0.
CWatermarkSettingDlg::CWatermarkSettingDlg(WatermarkTreeOwner* owner, QRMSWatermarkHandle profile,
                                           int editFlag, QRMSWatermarkNodeHandle node)
    : CDialog(IDD_WATERMARK_SETTING),
      owner_(owner),
      profile_(profile),
      edit_flag_(editFlag),
      node_(node) {}

// The renderer is released here as well as in OnOK and OnCancel; ReleaseRenderer nulls the handle,
// so a second call does nothing.
CWatermarkSettingDlg::~CWatermarkSettingDlg() {
  ReleaseRenderer();
  // Only a dialog made for a new node (edit_flag_ 0) releases the node handle it was given; an
  // edited node is left to its owner.
  if (edit_flag_ == 0 && node_) QRMSWatermarkNode_Release(node_);
}

// Binds the member controls to their dialog items; the members may be used only after this has run
// in CDialog::OnInitDialog.
void CWatermarkSettingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NODE_FONT, font_list_);
  DDX_Control(dx, IDC_NODE_SIZE, size_list_);
  DDX_Control(dx, IDC_NODE_PAGE_LIST, page_list_edit_);
  DDX_Control(dx, IDC_NODE_SCALE, scale_edit_);
  DDX_Control(dx, IDC_NODE_ROTATION, rotation_edit_);
  DDX_Control(dx, IDC_NODE_OPACITY, opacity_edit_);
  DDX_Control(dx, IDC_NODE_HORIZONTAL, horizontal_edit_);
  DDX_Control(dx, IDC_NODE_VERTICAL, vertical_edit_);
  DDX_Control(dx, IDC_NODE_COLOR, color_button_);
  DDX_Control(dx, IDC_NODE_PREVIEW, preview_);
  DDX_Control(dx, IDC_NODE_VERTICAL_UNIT, vertical_unit_list_);
  DDX_Control(dx, IDC_NODE_HORIZONTAL_UNIT, horizontal_unit_list_);
  DDX_Control(dx, IDC_NODE_OPACITY_SLIDER, opacity_slider_);
}

// ---------------------------------------------------------------- start

BOOL CWatermarkSettingDlg::OnInitDialog() {
  // Held true for all of setup; the change handlers check Ready() before writing to the node.
  initializing_ = true;
  // Must come before any member control is used, since it runs DoDataExchange, which binds them.
  CDialog::OnInitDialog();
  // Maximum characters per edit: 9 for distances and page numbers, 10 for rotation (sign, digits,
  // mark), 4 for opacity and scale ("100%").
  const std::pair<int, int> limits[] = {{IDC_NODE_VERTICAL, 9},  {IDC_NODE_HORIZONTAL, 9},
                                        {IDC_NODE_ROTATION, 10}, {IDC_NODE_OPACITY, 4},
                                        {IDC_NODE_SCALE, 4},     {IDC_NODE_FIRST_PAGE, 9},
                                        {IDC_NODE_LAST_PAGE, 9}};
  for (const auto& limit : limits)
    ::SendDlgItemMessageW(m_hWnd, limit.first, EM_LIMITTEXT, limit.second, 0);
  // caption_ is set before the dialog is shown; an empty caption keeps the resource title.
  if (!caption_.IsEmpty()) SetWindowText(caption_);
  // The degree sign of the radio labels is not the mark the rotation edit shows.
  SetDlgItemText(IDC_NODE_ROTATE_MINUS45, L"-45\u00B0");
  SetDlgItemText(IDC_NODE_ROTATE_45, L"45\u00B0");

  // Index i matches kToggleBitmaps[i]; OnDrawItem picks from bitmaps_ by that index.
  for (int i = 0; i < 8; ++i) bitmaps_[i].LoadBitmap(kToggleBitmaps[i]);
  // The slider runs 0..100, the range OnHScroll clamps within.
  opacity_slider_.SetRange(0, 100);
  opacity_slider_.SetPos(opacity_);
  // Each pair ties a spin control to its edit; the spin notifications are handled by the On...Spin
  // handlers below.
  const std::pair<int, int> buddies[] = {{IDC_NODE_ROTATION_SPIN, IDC_NODE_ROTATION},
                                         {IDC_NODE_SCALE_SPIN, IDC_NODE_SCALE},
                                         {IDC_NODE_OPACITY_SPIN, IDC_NODE_OPACITY},
                                         {IDC_NODE_VERTICAL_SPIN, IDC_NODE_VERTICAL},
                                         {IDC_NODE_HORIZONTAL_SPIN, IDC_NODE_HORIZONTAL},
                                         {IDC_NODE_FIRST_PAGE_SPIN, IDC_NODE_FIRST_PAGE},
                                         {IDC_NODE_LAST_PAGE_SPIN, IDC_NODE_LAST_PAGE}};
  // GetDlgItemHandle supplies the buddy window's handle for UDM_SETBUDDY.
  for (const auto& buddy : buddies)
    ::SendDlgItemMessageW(m_hWnd, buddy.first, UDM_SETBUDDY,
                          reinterpret_cast<WPARAM>(GetDlgItemHandle(buddy.second)), 0);

  // The lists must be filled before any SetCurSel below, since a selection needs the rows to
  // exist.
  FillLists();
  // Also sets face_name_ to the system font's face, which LoadFromNode overwrites when editing.
  FillFontList();
  // Picks "24" until ShowNodeSettings puts in the node's size.
  size_list_.SetCurSel(kSizeListDefault);
  // Four characters hold the largest size, 1000.
  size_list_.LimitText(4);  // sizes up to 1000
  // Checks the text source and enables its controls, then applies the scale_on_ state and the unit
  // and anchor selections.
  EnableSourceControls();
  // The renderer draws into the preview control's window; it is made once and kept until
  // ReleaseRenderer.
  if (!renderer_) QRMSWatermarkRender_Create(GetDlgItemHandle(IDC_NODE_PREVIEW), &renderer_);
  // The preview control gets the address of renderer_, so it sees the handle even after
  // ReleaseRenderer nulls it.
  preview_.renderer_ = &renderer_;
  // Editing: members take the node's values before ShowNodeSettings puts them into the controls.
  if (edit_flag_ == 1) LoadFromNode();
  // Runs while initializing_ is still true, so the change notifications it raises do not write
  // half-set values to the node.
  ShowNodeSettings();
  // From here on the handlers act on user input.
  initializing_ = false;
  // A new node carries the defaults from the start.
  if (edit_flag_ == 0) ApplyToNode();
  // A new node still has no text at this point, so in practice only an edited node is drawn on
  // opening.
  if (!text_.IsEmpty() && profile_) QRMSWatermarkRender_Rendering(renderer_, profile_, node_);
  return TRUE;
}

// Fills the fixed combos; the unit combos share one array, so a unit index means the same in both.
void CWatermarkSettingDlg::FillLists() {
  // The dynamic-text row index is what OnInsertMacro passes to DynamicTextMacro.
  FillCombo(GetDlgItemHandle(IDC_NODE_DYNAMIC_TEXT), kDynamicTexts);
  FillCombo(GetDlgItemHandle(IDC_NODE_SIZE), kSizes);
  FillCombo(GetDlgItemHandle(IDC_NODE_VERTICAL_UNIT), kUnits);
  FillCombo(GetDlgItemHandle(IDC_NODE_HORIZONTAL_UNIT), kUnits);
  FillCombo(GetDlgItemHandle(IDC_NODE_VERTICAL_ANCHOR), kVerticalAnchors);
  FillCombo(GetDlgItemHandle(IDC_NODE_HORIZONTAL_ANCHOR), kHorizontalAnchors);
  FillCombo(GetDlgItemHandle(IDC_NODE_SUBSET), kSubsets);
}

// Lists every font family on the screen DC and then selects the system font as the default face.
void CWatermarkSettingDlg::FillFontList() {
  // A screen DC (null window) is enough to enumerate the installed families.
  const HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesW(screen, nullptr, AddFontFamily, reinterpret_cast<LPARAM>(&font_list_));
  ::ReleaseDC(nullptr, screen);
  // Zeroed so that lfFaceName is empty if GetObjectW fills nothing.
  LOGFONTW system = {};
  ::GetObjectW(::GetStockObject(SYSTEM_FONT), sizeof(system), &system);
  // face_name_ starts as the system face for a new node; LoadFromNode replaces it for an edited
  // one.
  face_name_ = system.lfFaceName;
  // SelectFace adds the face as a row when enumeration left it out.
  SelectFace(face_name_);
}

// A drop-down list shows only its own rows, so a face the system does not enumerate (such as a
// stored "System") gets a row of its own to be shown and chosen again.
void CWatermarkSettingDlg::SelectFace(const CString& face) {
  // An empty face leaves the current selection as it is.
  if (face.IsEmpty()) return;
  // Exact, case-insensitive match from the top of the list.
  int index = font_list_.FindStringExact(-1, face);
  // AddString returns the new row's index, so the added face is the one selected.
  if (index == CB_ERR) index = font_list_.AddString(face);
  // Selecting by index shows the face in the drop-down list.
  font_list_.SetCurSel(index);
}

// Text is the only source here, so all text controls are enabled; only the scale field follows
// scale_on_.
void CWatermarkSettingDlg::EnableSourceControls() {
  ::CheckDlgButton(m_hWnd, IDC_NODE_SOURCE_TEXT, BST_CHECKED);
  // Every control that edits the text watermark; scale edit and spin are left out, as they follow
  // scale_on_ below.
  const int sourceControls[] = {IDC_NODE_TEXT,
                                IDC_NODE_DYNAMIC_TEXT,
                                IDC_NODE_FONT,
                                IDC_NODE_SIZE,
                                IDC_NODE_UNDERLINE,
                                IDC_NODE_COLOR,
                                IDC_NODE_ALIGN_LEFT,
                                IDC_NODE_ALIGN_CENTER,
                                IDC_NODE_ALIGN_RIGHT,
                                IDC_NODE_ROTATE_MINUS45,
                                IDC_NODE_ROTATE_NONE,
                                IDC_NODE_ROTATE_45,
                                IDC_NODE_ROTATE_CUSTOM,
                                IDC_NODE_ROTATION,
                                IDC_NODE_ROTATION_SPIN,
                                IDC_NODE_OPACITY_SLIDER,
                                IDC_NODE_OPACITY,
                                IDC_NODE_OPACITY_SPIN,
                                IDC_NODE_SCALE_ON,
                                IDC_NODE_VERTICAL,
                                IDC_NODE_HORIZONTAL,
                                IDC_NODE_VERTICAL_SPIN,
                                IDC_NODE_HORIZONTAL_SPIN,
                                IDC_NODE_VERTICAL_UNIT,
                                IDC_NODE_HORIZONTAL_UNIT,
                                IDC_NODE_VERTICAL_ANCHOR,
                                IDC_NODE_HORIZONTAL_ANCHOR};
  // Enable is a member helper taking a control ID and a flag.
  for (int id : sourceControls) Enable(id, TRUE);
  ::CheckDlgButton(m_hWnd, IDC_NODE_SCALE_ON, scale_on_ ? BST_CHECKED : BST_UNCHECKED);
  // Scaling and a fixed size exclude each other, so with scaling on the size combo shows no
  // selection.
  if (scale_on_) {
    // -1 clears the combo's selection and its shown text.
    size_list_.SetCurSel(-1);
  } else {
    // With scaling off the scale field and its spin stay greyed.
    Enable(IDC_NODE_SCALE, FALSE);
    Enable(IDC_NODE_SCALE_SPIN, FALSE);
  }
  // unit_ is the row index of kUnits; both combos show the single shared unit.
  vertical_unit_list_.SetCurSel(unit_);
  horizontal_unit_list_.SetCurSel(unit_);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_VERTICAL_ANCHOR, CB_SETCURSEL,
                        static_cast<WPARAM>(vertical_anchor_), 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_HORIZONTAL_ANCHOR, CB_SETCURSEL,
                        static_cast<WPARAM>(horizontal_anchor_), 0);
}

// Reads every node value into the members. Each out-variable starts from the member's current
// value, so a getter that leaves it untouched keeps the member's default.
void CWatermarkSettingDlg::LoadFromNode() {
  // TakeLibraryText is given a lambda that calls the library getter with the out-pointer.
  name_ = TakeLibraryText([this](wchar_t** out) { return QRMSWatermarkNode_GetName(node_, out); });
  text_ =
      TakeLibraryText([this](wchar_t** out) { return QRMSWatermarkNode_GetContent(node_, out); });
  face_name_ = TakeLibraryText(
      [this](wchar_t** out) { return QRMSWatermarkNode_GetContentFontName(node_, out); });
  // A size the getter does not fill stays 0 and shows as "0".
  int32_t size = 0;
  QRMSWatermarkNode_GetContentFontSize(node_, &size);
  // size_text_ holds the size as text, as the size combo shows it.
  size_text_.Format(L"%d", size);
  // value is reused for each integer getter and reseeded each time from the member it will
  // overwrite.
  int32_t value = underline_;
  QRMSWatermarkNode_GetContentUnderLine(node_, &value);
  underline_ = value;
  uint32_t color = color_;
  QRMSWatermarkNode_GetContentColor(node_, &color);
  color_ = color;
  // The colour button paints from its own color_, so it is set along with the member.
  color_button_.color_ = color_;
  value = align_;
  QRMSWatermarkNode_GetContentAlignType(node_, &value);
  align_ = value;
  value = rotation_;
  QRMSWatermarkNode_GetContentRotation(node_, &value);
  rotation_ = value;
  value = opacity_;
  QRMSWatermarkNode_GetContentOpacity(node_, &value);
  opacity_ = value;
  // Seeded with 0, not scale_, so a scale the getter does not report reads as scaling off.
  value = 0;
  QRMSWatermarkNode_GetContentScale(node_, &value);
  scale_ = value;
  // A stored scale of 0 is how the node records scaling as off.
  scale_on_ = value != 0;
  // One unit variable is passed to both position getters; the horizontal getter runs last, so its
  // unit is the one kept in unit_.
  int32_t unit = unit_, anchor = vertical_anchor_;
  QRMSWatermarkNode_GetContentVerticalPosition(node_, &vertical_distance_, &unit, &anchor);
  vertical_anchor_ = anchor;
  anchor = horizontal_anchor_;
  QRMSWatermarkNode_GetContentHorizontalPosition(node_, &horizontal_distance_, &unit, &anchor);
  unit_ = unit;
  horizontal_anchor_ = anchor;
  // Mode 1 is a first-to-last page range with an all-pages flag; any other mode is read as a page
  // list.
  int32_t mode = 0;
  QRMSWatermarkNode_GetImpactMode(node_, &mode);
  int32_t subset = subset_;
  // Example: mode 1 with all set gives page_mode_ 0 (all pages); all 0 gives page_mode_ 1 (from
  // first to last).
  if (mode == 1) {
    // first and last are seeded with the members, so they keep their defaults if the getter leaves
    // them untouched.
    int32_t all = 0, first = first_page_, last = last_page_;
    QRMSWatermarkNode_GetImpactPageI(node_, &all, &first, &last, &subset);
    first_page_ = first;
    last_page_ = last;
    // page_mode_ 0, 1 and 2 match the three page radio buttons in ShowPageMode.
    page_mode_ = all ? 0 : 1;
  } else {
    // Any mode other than 1 opens in list mode, even when the list cannot be read.
    page_mode_ = 2;
    // The library fills list with a buffer the caller must give back.
    wchar_t* list = nullptr;
    // The list is copied only on success (result 0); a null list leaves page_list_ as it was.
    if (QRMSWatermarkNode_GetImpactPageII(node_, &list, &subset) == 0 && list) page_list_ = list;
    // Released whenever the library handed out a buffer, whether or not it was copied.
    if (list) QRMS_ReleaseBuffer(list);
  }
  // Both branches fill subset, so one assignment covers either mode.
  subset_ = subset;
}

// Puts every member into its control; during setup it runs with initializing_ true.
void CWatermarkSettingDlg::ShowNodeSettings() {
  // An empty name leaves the resource's name text in the field.
  if (!name_.IsEmpty()) SetDlgItemText(IDC_NODE_NAME, name_);
  SetDlgItemText(IDC_NODE_TEXT, text_);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_DYNAMIC_TEXT, CB_SETCURSEL, std::size(kDynamicTexts) - 1,
                        0);
  // A non-empty face (the system face at least, from FillFontList) is selected, and the size is
  // shown as a row when one matches.
  if (!face_name_.IsEmpty()) {
    SelectFace(face_name_);
    // Example: size_text_ "24" matches kSizes[10]; "30" matches no row and is typed into the
    // combo's edit instead.
    const int size = size_list_.FindStringExact(-1, size_text_);
    if (size != CB_ERR) size_list_.SetCurSel(size);
    else size_list_.SetWindowText(size_text_);
  } else {
    // Reached only when no face name is known; the face then comes from what the font combo shows.
    face_name_ = font_list_.GetWindowText();
  }
  color_button_.color_ = color_;
  color_button_.Invalidate();
  // SetValue writes the number with the field's mark; rotation uses the degree mark.
  rotation_edit_.SetValue(rotation_);
  // Checks the radio that matches rotation_, or the custom radio for any other angle.
  CheckRotationRadio();
  opacity_edit_.SetValue(opacity_, L'%');
  opacity_slider_.SetPos(opacity_);
  // With scaling off the field shows 50, so turning scaling on later starts at 50%; the node keeps
  // 0 until then.
  if (!scale_on_) {
    scale_ = 50;
  } else {
    // Scaling on means no fixed size, so the size combo shows no selection.
    size_list_.SetCurSel(-1);
    ::CheckDlgButton(m_hWnd, IDC_NODE_SCALE_ON, BST_CHECKED);
    Enable(IDC_NODE_SCALE, TRUE);
    Enable(IDC_NODE_SCALE_SPIN, TRUE);
  }
  scale_edit_.SetValue(scale_, L'%');
  vertical_edit_.SetValue(vertical_distance_);
  horizontal_edit_.SetValue(horizontal_distance_);
  // The shared unit_ is shown in both combos, matching the single unit sent to the library.
  vertical_unit_list_.SetCurSel(unit_);
  horizontal_unit_list_.SetCurSel(unit_);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_VERTICAL_ANCHOR, CB_SETCURSEL,
                        static_cast<WPARAM>(vertical_anchor_), 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_HORIZONTAL_ANCHOR, CB_SETCURSEL,
                        static_cast<WPARAM>(horizontal_anchor_), 0);
  // Checks one page radio and enables only the controls of that mode.
  ShowPageMode();
  // The list text is shown only in list mode; the list edit keeps its old text otherwise.
  if (page_mode_ == 2) SetDlgItemText(IDC_NODE_PAGE_LIST, page_list_);
  // First and last page are always shown, even when disabled, so switching to mode 1 shows the
  // kept numbers.
  CString number;
  number.Format(L"%d", first_page_);
  SetDlgItemText(IDC_NODE_FIRST_PAGE, number);
  number.Format(L"%d", last_page_);
  SetDlgItemText(IDC_NODE_LAST_PAGE, number);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_SUBSET, CB_SETCURSEL, static_cast<WPARAM>(subset_), 0);
}

// Shows page_mode_: 0 all pages, 1 first to last, 2 list; any other value is shown as list mode.
void CWatermarkSettingDlg::ShowPageMode() {
  // CheckRadioButton needs the three radio IDs to be consecutive from IDC_NODE_ALL_PAGES to
  // IDC_NODE_PAGE_LIST_MODE.
  const int radio = page_mode_ == 0   ? IDC_NODE_ALL_PAGES
                    : page_mode_ == 1 ? IDC_NODE_PAGES_FROM
                                      : IDC_NODE_PAGE_LIST_MODE;
  ::CheckRadioButton(m_hWnd, IDC_NODE_ALL_PAGES, IDC_NODE_PAGE_LIST_MODE, radio);
  // The range fields and their spins are enabled only in mode 1.
  for (int id :
       {IDC_NODE_FIRST_PAGE, IDC_NODE_FIRST_PAGE_SPIN, IDC_NODE_LAST_PAGE, IDC_NODE_LAST_PAGE_SPIN})
    Enable(id, page_mode_ == 1);
  // The list edit is enabled only in mode 2.
  Enable(IDC_NODE_PAGE_LIST, page_mode_ == 2);
}

// Writes every member to the node and returns the first result that was not QRMS_S_OK; the later
// setters still run after a failure.
QRMS_RESULT CWatermarkSettingDlg::ApplyToNode() {
  // Holds QRMS_S_OK until a setter fails, then keeps that first failure.
  QRMS_RESULT refused = QRMS_S_OK;
  // keep records a result only while none has failed, so an earlier error is never overwritten.
  const auto keep = [&refused](QRMS_RESULT result) {
    if (refused == QRMS_S_OK) refused = result;
  };
  // An empty name or text is not sent, so the node keeps what it had; OK refuses both before
  // calling this.
  if (!name_.IsEmpty()) keep(QRMSWatermarkNode_SetName(node_, name_));
  if (!text_.IsEmpty()) keep(QRMSWatermarkNode_SetContent(node_, text_));
  keep(QRMSWatermarkNode_SetContentFontName(node_, face_name_));
  // FontSize clamps to 1..1000, so a size typed out of range is not sent as typed.
  keep(QRMSWatermarkNode_SetContentFontSize(node_, FontSize()));
  keep(QRMSWatermarkNode_SetContentUnderLine(node_, underline_));
  keep(QRMSWatermarkNode_SetContentColor(node_, color_));
  keep(QRMSWatermarkNode_SetContentAlignType(node_, align_));
  keep(QRMSWatermarkNode_SetContentRotation(node_, rotation_));
  keep(QRMSWatermarkNode_SetContentOpacity(node_, opacity_));
  // A scale of 0 tells the library that scaling is off.
  keep(QRMSWatermarkNode_SetContentScale(node_, scale_on_ ? scale_ : 0));
  // List mode sends the list without its trailing comma; for example "1-3,5," is sent as "1-3,5".
  if (page_mode_ == 2)
    keep(QRMSWatermarkNode_SetImpactPageII(
        node_, watermark_rules::LibraryPageList(page_list_.str()).c_str(), subset_));
  else if (page_mode_ == 0) keep(QRMSWatermarkNode_SetImpactPageI(node_, 1, 1, 1, subset_));
  else keep(QRMSWatermarkNode_SetImpactPageI(node_, 0, first_page_, last_page_, subset_));
  // Each position is sent with the shared unit_; the horizontal one is written first.
  keep(QRMSWatermarkNode_SetContentHorizontalPosition(node_, horizontal_distance_, unit_,
                                                      horizontal_anchor_));
  keep(QRMSWatermarkNode_SetContentVerticalPosition(node_, vertical_distance_, unit_,
                                                    vertical_anchor_));
  return refused;
}

// Draws the preview only with text, a profile and a renderer; the node handle is passed as is.
void CWatermarkSettingDlg::Redraw() {
  if (!text_.IsEmpty() && profile_ && renderer_)
    QRMSWatermarkRender_Rendering(renderer_, profile_, node_);
}

// Nulls the handle after release, so repeated calls from OnOK, OnCancel and the destructor release
// only once.
void CWatermarkSettingDlg::ReleaseRenderer() {
  if (renderer_) QRMSWatermarkRender_Release(renderer_);
  renderer_ = nullptr;
}

// ---------------------------------------------------------------- name, text and font

void CWatermarkSettingDlg::OnNameKillFocus() { name_ = GetDlgItemText(IDC_NODE_NAME); }

// Clicking the text source re-runs the enabling; it also re-applies the scale, unit and anchor
// selections from the members.
void CWatermarkSettingDlg::OnSourceText() { EnableSourceControls(); }

// Writes each text change to the node; a change that empties the text calls the renderer once with
// a null profile and node.
void CWatermarkSettingDlg::OnTextChanged() {
  // Skips the change notifications raised while setup fills the text field.
  if (!Ready()) return;
  // Taken before text_ is overwritten, so emptying can be told apart from a field that was already
  // empty.
  const bool wasEmpty = text_.IsEmpty();
  text_ = GetDlgItemText(IDC_NODE_TEXT);
  QRMSWatermarkNode_SetContent(node_, text_);
  // Redraw itself also needs a profile and a renderer.
  if (!text_.IsEmpty()) Redraw();
  else if (!wasEmpty && renderer_) QRMSWatermarkRender_Rendering(renderer_, nullptr, nullptr);
}

// Inserts the chosen row's macro at the text field's caret, replacing any selection there.
void CWatermarkSettingDlg::OnInsertMacro() {
  // CB_GETCURSEL gives -1 when no row is chosen.
  const int index =
      static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_NODE_DYNAMIC_TEXT, CB_GETCURSEL, 0, 0));
  // Example: row 12, the placeholder, equals kDynamicTextCount - 1 and inserts nothing; rows 0..11
  // insert their macro.
  if (index < 0 || index >= watermark_rules::kDynamicTextCount - 1) return;
  // Assigned to std::wstring, so WatermarkText is the wide string here, as on Windows.
  const std::wstring macro = watermark_rules::DynamicTextMacro(index);
  ::SendDlgItemMessageW(m_hWnd, IDC_NODE_TEXT, EM_REPLACESEL, FALSE,
                        reinterpret_cast<LPARAM>(macro.c_str()));
  ::SetFocus(GetDlgItemHandle(IDC_NODE_TEXT));
}

// Reads the chosen face from its row, stores it and sends it to the node.
void CWatermarkSettingDlg::OnFontChosen() {
  // A selection-end with no row chosen gives -1 and changes nothing.
  const int index = font_list_.GetCurSel();
  if (index < 0) return;
  font_list_.GetLBText(index, face_name_);
  QRMSWatermarkNode_SetContentFontName(node_, face_name_);
  Redraw();
}

// ---------------------------------------------------------------- size and scale

void CWatermarkSettingDlg::ScalingOff() {
  scale_on_ = 0;
  ::CheckDlgButton(m_hWnd, IDC_NODE_SCALE_ON, BST_UNCHECKED);
  Enable(IDC_NODE_SCALE, FALSE);
  Enable(IDC_NODE_SCALE_SPIN, FALSE);
  QRMSWatermarkNode_SetContentScale(node_, 0);
}

// The size sent to the library: size_text_ read as a decimal integer and clamped to 1..1000.
// Example: "0" or "" gives 1 and "2500" gives 1000.
int CWatermarkSettingDlg::FontSize() const {
  return Bounded(static_cast<int>(std::wcstol(size_text_, nullptr, 10)), kMinFontSize,
                 kMaxFontSize);
}

// Handles typing in the size combo's edit: any text that is not invalid becomes the size, and
// typing always turns scaling off.
void CWatermarkSettingDlg::OnSizeEditChange() {
  // Ready() also guards the edit changes that setup raises.
  if (!Ready()) return;
  // UInteger is the class of the size text; the combo's number carries no mark of its own.
  const CString typed = size_list_.GetWindowText();
  if (watermark_rules::ClassifyText(watermark_rules::EditKind::UInteger, typed.str()) !=
      watermark_rules::kInvalid) {
    // The text is stored in normal form, so a typed "024" is kept as "24".
    size_text_.Format(
        L"%d", watermark_rules::IntegerValue(watermark_rules::EditKind::UInteger, typed.str()));
    // A typed size that matches a row selects it, so a typed "24" behaves as if row 10 had been
    // chosen.
    const int entry = size_list_.FindStringExact(-1, size_text_);
    if (entry != CB_ERR) {
      size_list_.SetCurSel(entry);
      // Selects the whole edit text, as SetCurSel replaced it.
      size_list_.SetEditSel(0, -1);
    }
    // FontSize clamps, so a typed "2000" is sent as 1000, while the field still holds "2000" for
    // OK to name.
    QRMSWatermarkNode_SetContentFontSize(node_, FontSize());
    Redraw();
  }
  // Runs for invalid text as well: any typing in the size field ends scaling.
  ScalingOff();
}

// A row chosen from the list: all rows of kSizes lie in 1..1000, so the value is sent without
// clamping.
void CWatermarkSettingDlg::OnSizeSelected() {
  const int entry = size_list_.GetCurSel();
  // No row is chosen; nothing changes.
  if (entry < 0) return;
  // size_text_ takes the row's text, so FontSize and RefuseOutOfRange see the chosen size.
  size_list_.GetLBText(entry, size_text_);
  ScalingOff();
  QRMSWatermarkNode_SetContentFontSize(node_,
                                       static_cast<int32_t>(std::wcstol(size_text_, nullptr, 10)));
  Redraw();
}

// Invalid typed text is replaced by the last good size on leaving; partial or out-of-range numbers
// are kept.
void CWatermarkSettingDlg::OnSizeKillFocus() {
  const CString typed = size_list_.GetWindowText();
  if (watermark_rules::ClassifyText(watermark_rules::EditKind::UInteger, typed.str()) ==
      watermark_rules::kInvalid)
    size_list_.SetWindowText(size_text_);
}

// Entering the size field turns scaling off and sends the kept size back, as the field was blank
// while scaling was on.
void CWatermarkSettingDlg::OnSizeSetFocus() {
  if (!Ready()) return;
  ScalingOff();
  // Restores the text that a SetCurSel(-1) for scaling cleared.
  size_list_.SetWindowText(size_text_);
  QRMSWatermarkNode_SetContentFontSize(node_, FontSize());
  Redraw();
}

// Follows the scale check box: on sends scale_ and clears the size selection; off sends 0 and the
// kept font size.
void CWatermarkSettingDlg::OnScaleSwitch() {
  if (::IsDlgButtonChecked(m_hWnd, IDC_NODE_SCALE_ON) == BST_CHECKED) {
    scale_on_ = 1;
    Enable(IDC_NODE_SCALE, TRUE);
    Enable(IDC_NODE_SCALE_SPIN, TRUE);
    size_list_.SetCurSel(-1);
    // The node gets the current scale_, 50 if it was never set.
    QRMSWatermarkNode_SetContentScale(node_, scale_);
  } else {
    scale_on_ = 0;
    Enable(IDC_NODE_SCALE, FALSE);
    Enable(IDC_NODE_SCALE_SPIN, FALSE);
    // Puts the kept size back into the combo, as turning scaling on cleared it.
    size_list_.SetWindowText(size_text_);
    QRMSWatermarkNode_SetContentScale(node_, 0);
    QRMSWatermarkNode_SetContentFontSize(node_, FontSize());
  }
  Redraw();
}

// Sends the typed scale clamped to 1..100; the node gets 0 instead while scaling is off.
void CWatermarkSettingDlg::OnScaleChange() {
  // Partial text such as "5" still counts, so the node follows each typed digit.
  if (!Ready() || scale_edit_.GetState() == watermark_rules::kInvalid) return;
  int value = scale_edit_.GetValue();
  // Example: "150" gives scale_ 100 and "0" gives 1; the field keeps the typed text.
  scale_ = value < 1 ? 1 : (value > 100 ? 100 : value);
  QRMSWatermarkNode_SetContentScale(node_, scale_on_ ? scale_ : 0);
  Redraw();
}

// On leaving, a value out of range is rewritten as typed with its mark, so OK can name it; any
// other incomplete text shows scale_ again.
void CWatermarkSettingDlg::OnScaleKillFocus() {
  // Read before any rewrite, so the out-of-range branch shows the typed number, such as "150%".
  const int value = scale_edit_.GetValue();
  if (OutOfRange(Ranged(IDC_NODE_SCALE), scale_edit_.GetWindowText()))
    scale_edit_.SetValue(value, L'%');
  else if (scale_edit_.GetState() != watermark_rules::kComplete) scale_edit_.SetValue(scale_, L'%');
}

// The up arrow (delta 0 or less) adds 1 up to 100 and the down arrow takes 1 down to 1; the node
// is not written in this handler.
void CWatermarkSettingDlg::OnScaleSpin(NMHDR* header, LRESULT* result) {
  if (SpinDelta(header) <= 0) scale_ = scale_ < 100 ? scale_ + 1 : 100;
  else scale_ = scale_ > 1 ? scale_ - 1 : 1;
  scale_edit_.SetValue(scale_, L'%');
  *result = 0;
}

// ---------------------------------------------------------------- underline, colour, alignment

void CWatermarkSettingDlg::OnUnderline() {
  // Toggles between 0 and 1, as underline_ picks bitmap 0 or 1 in OnDrawItem.
  underline_ = underline_ ? 0 : 1;
  ::InvalidateRect(GetDlgItemHandle(IDC_NODE_UNDERLINE), nullptr, TRUE);
  QRMSWatermarkNode_SetContentUnderLine(node_, underline_);
  Redraw();
}

// Opens the colour picker fully, seeded with the current colour; Cancel changes nothing.
void CWatermarkSettingDlg::OnColor() {
  CColorDialog dialog(color_, CC_FULLOPEN, this);
  if (dialog.DoModal() != IDOK) return;
  color_ = dialog.GetColor();
  color_button_.color_ = color_;
  color_button_.Invalidate();
  QRMSWatermarkNode_SetContentColor(node_, color_);
  Redraw();
}

// Choosing the alignment already chosen does nothing.
void CWatermarkSettingDlg::ChooseAlignment(int align) {
  if (align_ == align) return;
  align_ = align;
  // All three buttons are repainted, so both the old and the new choice change bitmap.
  for (int id : {IDC_NODE_ALIGN_LEFT, IDC_NODE_ALIGN_CENTER, IDC_NODE_ALIGN_RIGHT})
    ::InvalidateRect(GetDlgItemHandle(id), nullptr, TRUE);
  QRMSWatermarkNode_SetContentAlignType(node_, align_);
  Redraw();
}

// Paints the underline and alignment buttons from bitmaps_: on and off bitmaps sit at even and odd
// indices, and the other items go to the default.
void CWatermarkSettingDlg::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  // Stays -1 for any item this dialog does not draw itself.
  int bitmap = -1;
  // The alignment arithmetic needs the left, centre and right IDs to be consecutive and align_ to
  // be 0, 1 or 2 in that order.
  if (id == IDC_NODE_UNDERLINE) bitmap = underline_ ? 0 : 1;
  else if (id >= IDC_NODE_ALIGN_LEFT && id <= IDC_NODE_ALIGN_RIGHT)
    bitmap = 2 + 2 * (id - IDC_NODE_ALIGN_LEFT) + (align_ == id - IDC_NODE_ALIGN_LEFT ? 0 : 1);
  // Items other than the toggles are drawn by the default handler.
  if (bitmap < 0) {
    CWnd::OnDrawItem(id, item);
    return;
  }
  // Example for the centre button with align_ 1: 2 + 2 * 1 + 0 = 4, which is IDB_ALIGN_CENTER_ON.
  const RECT& r = item->rcItem;
  FillItemBackground(item);
  BITMAP info = {};
  // A bitmap that failed to load is skipped; the frame and focus mark are still drawn.
  if (bitmaps_[bitmap].GetSafeHandle() && bitmaps_[bitmap].GetBitmap(&info)) {
    const int width = r.right - r.left;
    // The same offset is used from the left and from the top. Example: width 24 and bitmap width
    // 16 give (24 - 16 + 1) / 2 = 4.
    const int offset = (width - info.bmWidth + 1) / 2;
    // A memory DC compatible with the item's DC holds the bitmap for BitBlt.
    const HDC memory = ::CreateCompatibleDC(item->hDC);
    // The old object is put back before DeleteDC, so the bitmap stays owned by bitmaps_.
    const HGDIOBJ old = ::SelectObject(memory, bitmaps_[bitmap].GetSafeHandle());
    ::BitBlt(item->hDC, r.left + offset, r.top + offset, info.bmWidth, info.bmHeight, memory, 0, 0,
             SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
  }
  // The frame and focus mark are drawn after the bitmap so that it does not cover them.
  DrawItemFrame(item->hDC, r);
  DrawFocusMark(item);
}

// ---------------------------------------------------------------- rotation and opacity

void CWatermarkSettingDlg::ChooseRotation(int degrees) {
  // Only the member and the edit are set; the radios' own handlers call this with their angle.
  rotation_ = degrees;
  rotation_edit_.SetValue(rotation_);
}

// Any angle other than -45, 0 or 45 checks the custom radio; the four radio IDs must be
// consecutive.
void CWatermarkSettingDlg::CheckRotationRadio() {
  const int radio = rotation_ == -45  ? IDC_NODE_ROTATE_MINUS45
                    : rotation_ == 0  ? IDC_NODE_ROTATE_NONE
                    : rotation_ == 45 ? IDC_NODE_ROTATE_45
                                      : IDC_NODE_ROTATE_CUSTOM;
  ::CheckRadioButton(m_hWnd, IDC_NODE_ROTATE_MINUS45, IDC_NODE_ROTATE_CUSTOM, radio);
}

// Sends the typed angle clamped to -360..360 and updates the radios; invalid text is ignored.
void CWatermarkSettingDlg::OnRotationChange() {
  if (!Ready() || rotation_edit_.GetState() == watermark_rules::kInvalid) return;
  // Example: "400º" gives rotation_ 360 while the field keeps "400º" for OK to name.
  rotation_ = Bounded(rotation_edit_.GetValue(), -kRotationLimit, kRotationLimit);
  QRMSWatermarkNode_SetContentRotation(node_, rotation_);
  Redraw();
  CheckRotationRadio();
}

// Out-of-range text is rewritten with its mark and kept; otherwise the field is rewritten with
// rotation_ unless it already shows exactly that angle.
void CWatermarkSettingDlg::OnRotationKillFocus() {
  const CString text = rotation_edit_.GetWindowText();
  // The out-of-range text stays for RefuseOutOfRange to find at OK.
  if (OutOfRange(Ranged(IDC_NODE_ROTATION), text)) {
    rotation_edit_.SetValue(rotation_edit_.GetValue());
    return;
  }
  // Example: "30" without the mark, or an empty field, is rewritten as rotation_ with its degree
  // mark.
  if (text.IsEmpty() ||
      text[text.GetLength() - 1] != static_cast<wchar_t>(watermark_rules::kDegreeMark) ||
      rotation_edit_.GetValue() != rotation_)
    rotation_edit_.SetValue(rotation_);
}

// Subtracting the delta makes the up arrow (delta -1) raise the angle: 10 becomes 11, and the
// result is clamped to -360..360.
void CWatermarkSettingDlg::OnRotationSpin(NMHDR* header, LRESULT* result) {
  rotation_ = Bounded(rotation_ - SpinDelta(header), -kRotationLimit, kRotationLimit);
  rotation_edit_.SetValue(rotation_);
  *result = 0;
}

// Handles only the opacity slider: the code picks the new opacity_, clamped to the slider's range,
// and the edit shows it.
void CWatermarkSettingDlg::OnHScroll(UINT code, UINT position, CWnd* scrollBar) {
  // Other horizontal scroll sources, or none, are ignored.
  if (!scrollBar || scrollBar->m_hWnd != opacity_slider_.m_hWnd) return;
  const int low = opacity_slider_.GetRangeMin();
  const int high = opacity_slider_.GetRangeMax();
  switch (code) {
    case TB_LINEUP: opacity_ = opacity_ - 1 < low ? low : opacity_ - 1; break;
    case TB_LINEDOWN: opacity_ = opacity_ + 1 > high ? high : opacity_ + 1; break;
    // A page step is clamped only once it passes 0 or 100, which equal the range set in
    // OnInitDialog.
    case TB_PAGEUP:
      opacity_ -= opacity_slider_.GetPageSize();
      if (opacity_ < 0) opacity_ = low;
      break;
    case TB_PAGEDOWN:
      opacity_ += opacity_slider_.GetPageSize();
      if (opacity_ > 100) opacity_ = high;
      break;
    case TB_THUMBTRACK:
    // Both dragging and the final release give the thumb's position directly.
    case TB_THUMBPOSITION: opacity_ = static_cast<int>(position); break;
    case TB_TOP: opacity_ = low; break;
    case TB_BOTTOM: opacity_ = high; break;
    // Other codes, such as the end of a drag, leave the opacity and the edit as they are.
    default: return;
  }
  opacity_edit_.SetValue(opacity_, L'%');
}

// Sends the typed opacity, capped at 100, and moves the slider to it.
void CWatermarkSettingDlg::OnOpacityChange() {
  if (!Ready() || opacity_edit_.GetState() == watermark_rules::kInvalid) return;
  const int value = opacity_edit_.GetValue();
  // Only an upper cap is needed, as UInteger text never reads below 0; the field keeps a typed
  // "150%".
  opacity_ = value > 100 ? 100 : value;
  opacity_slider_.SetPos(opacity_);
  QRMSWatermarkNode_SetContentOpacity(node_, opacity_);
  Redraw();
}

// Same repair as for scale: an out-of-range number is kept with its mark, and any other incomplete
// text shows opacity_ again.
void CWatermarkSettingDlg::OnOpacityKillFocus() {
  if (OutOfRange(Ranged(IDC_NODE_OPACITY), opacity_edit_.GetWindowText()))
    opacity_edit_.SetValue(opacity_edit_.GetValue(), L'%');
  else if (opacity_edit_.GetState() != watermark_rules::kComplete)
    opacity_edit_.SetValue(opacity_, L'%');
}

// The up arrow adds 1 up to 100 and the down arrow takes 1 down to 0; the node is not written in
// this handler.
void CWatermarkSettingDlg::OnOpacitySpin(NMHDR* header, LRESULT* result) {
  if (SpinDelta(header) <= 0) opacity_ = opacity_ < 100 ? opacity_ + 1 : 100;
  else opacity_ = opacity_ > 0 ? opacity_ - 1 : 0;
  opacity_edit_.SetValue(opacity_, L'%');
  *result = 0;
}

// ---------------------------------------------------------------- position

void CWatermarkSettingDlg::OnVerticalChange() {
  if (!Ready() || vertical_edit_.GetState() != watermark_rules::kComplete) return;
  vertical_distance_ = Bounded(vertical_edit_.GetValue(), -kDistanceLimit, kDistanceLimit);
  QRMSWatermarkNode_SetContentVerticalPosition(node_, vertical_distance_, unit_, vertical_anchor_);
  Redraw();
}

// Rewrites the field when its text is incomplete or differs from the kept distance. Example: a
// typed 200000 was clamped, so the field shows 100000.
void CWatermarkSettingDlg::OnVerticalKillFocus() {
  if (vertical_edit_.GetState() != watermark_rules::kComplete ||
      vertical_edit_.GetValue() != vertical_distance_)
    vertical_edit_.SetValue(vertical_distance_);
}

// Each arrow click moves by 0.1; the up arrow (delta -1) adds, so 1.0 becomes 1.1.
void CWatermarkSettingDlg::OnVerticalSpin(NMHDR* header, LRESULT* result) {
  vertical_distance_ = Bounded(vertical_distance_ - static_cast<float>(SpinDelta(header)) * 0.1f,
                               -kDistanceLimit, kDistanceLimit);
  vertical_edit_.SetValue(vertical_distance_);
  *result = 0;
}

// Same as the vertical field, for the horizontal distance and anchor.
void CWatermarkSettingDlg::OnHorizontalChange() {
  if (!Ready() || horizontal_edit_.GetState() != watermark_rules::kComplete) return;
  horizontal_distance_ = Bounded(horizontal_edit_.GetValue(), -kDistanceLimit, kDistanceLimit);
  QRMSWatermarkNode_SetContentHorizontalPosition(node_, horizontal_distance_, unit_,
                                                 horizontal_anchor_);
  Redraw();
}

// Same repair as for the vertical field, against horizontal_distance_.
void CWatermarkSettingDlg::OnHorizontalKillFocus() {
  if (horizontal_edit_.GetState() != watermark_rules::kComplete ||
      horizontal_edit_.GetValue() != horizontal_distance_)
    horizontal_edit_.SetValue(horizontal_distance_);
}

// Each step is 0.1 in the shared unit; the up arrow adds.
void CWatermarkSettingDlg::OnHorizontalSpin(NMHDR* header, LRESULT* result) {
  horizontal_distance_ =
      Bounded(horizontal_distance_ - static_cast<float>(SpinDelta(header)) * 0.1f, -kDistanceLimit,
              kDistanceLimit);
  horizontal_edit_.SetValue(horizontal_distance_);
  *result = 0;
}

// Both unit combos stand for one unit: choosing in one sets the other to the same row.
void CWatermarkSettingDlg::ChooseUnit(CComboBox& chosen, CComboBox& other) {
  const int unit = chosen.GetCurSel();
  // No row is chosen; the unit stays.
  if (unit < 0) return;
  unit_ = unit;
  other.SetCurSel(unit_);
  // Both lists show one unit; the horizontal setter carries it.
  QRMSWatermarkNode_SetContentHorizontalPosition(node_, horizontal_distance_, unit_,
                                                 horizontal_anchor_);
  Redraw();
}

// Sends the chosen vertical anchor with the current distance and unit.
void CWatermarkSettingDlg::OnVerticalAnchor() {
  const int anchor =
      static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_NODE_VERTICAL_ANCHOR, CB_GETCURSEL, 0, 0));
  if (anchor < 0) return;
  vertical_anchor_ = anchor;
  QRMSWatermarkNode_SetContentVerticalPosition(node_, vertical_distance_, unit_, vertical_anchor_);
  Redraw();
}

// Sends the chosen horizontal anchor with the current distance and unit.
void CWatermarkSettingDlg::OnHorizontalAnchor() {
  const int anchor = static_cast<int>(
      ::SendDlgItemMessageW(m_hWnd, IDC_NODE_HORIZONTAL_ANCHOR, CB_GETCURSEL, 0, 0));
  if (anchor < 0) return;
  horizontal_anchor_ = anchor;
  QRMSWatermarkNode_SetContentHorizontalPosition(node_, horizontal_distance_, unit_,
                                                 horizontal_anchor_);
  Redraw();
}

// ---------------------------------------------------------------- page range

void CWatermarkSettingDlg::OnAllPages() {
  // The page mode handlers change only the member and the controls; the node gets the mode through
  // ApplyToNode at OK.
  page_mode_ = 0;
  ShowPageMode();
}

void CWatermarkSettingDlg::OnPagesFrom() {
  page_mode_ = 1;
  ShowPageMode();
}

void CWatermarkSettingDlg::OnPageListMode() {
  page_mode_ = 2;
  ShowPageMode();
}

// The list is read on leaving the field and again at OK, as OK can come without a focus change.
void CWatermarkSettingDlg::OnPageListKillFocus() {
  page_list_ = GetDlgItemText(IDC_NODE_PAGE_LIST);
}

// Resets a page field whose number reads 0 or less, or that holds no number (wcstol gives 0), to
// page 1.
void CWatermarkSettingDlg::ResetPageNumber(int id, int& page) {
  if (!Ready()) return;
  if (std::wcstol(GetDlgItemText(id), nullptr, 10) <= 0) {
    page = 1;
    SetDlgItemText(id, L"1");
  }
}

// Keeps a readable first page and pushes the last page up to it; unreadable text shows first_page_
// again.
void CWatermarkSettingDlg::OnFirstPageKillFocus() {
  const CString text = GetDlgItemText(IDC_NODE_FIRST_PAGE);
  int value = 0;
  // swscanf gives 1 only when a number was read, so empty or non-numeric text restores the field.
  if (std::swscanf(text, L"%d", &value) != 1) {
    CString shown;
    shown.Format(L"%d", first_page_);
    SetDlgItemText(IDC_NODE_FIRST_PAGE, shown);
    return;
  }
  first_page_ = value;
  // Example: first 8 with last 5 makes last_page_ 8, and the last field gets the typed text.
  if (first_page_ > last_page_) {
    last_page_ = first_page_;
    SetDlgItemText(IDC_NODE_LAST_PAGE, text);
  }
}

// Takes a readable last page, raises it to the first page if lower, and always rewrites the field
// in normal form. Example: first 4 with a typed 2 shows 4.
void CWatermarkSettingDlg::OnLastPageKillFocus() {
  int value = 0;
  if (std::swscanf(GetDlgItemText(IDC_NODE_LAST_PAGE), L"%d", &value) == 1) last_page_ = value;
  if (last_page_ < first_page_) last_page_ = first_page_;
  CString shown;
  shown.Format(L"%d", last_page_);
  SetDlgItemText(IDC_NODE_LAST_PAGE, shown);
}

// The up arrow adds a page without an upper bound; the down arrow stops at 1.
void CWatermarkSettingDlg::StepPage(int id, int& page, const NMHDR* header) {
  if (SpinDelta(header) <= 0) ++page;
  else if (page > 1) --page;
  CString shown;
  shown.Format(L"%d", page);
  SetDlgItemText(id, shown);
}

// Steps first_page_ only; the last page is not adjusted here.
void CWatermarkSettingDlg::OnFirstPageSpin(NMHDR* header, LRESULT* result) {
  StepPage(IDC_NODE_FIRST_PAGE, first_page_, header);
  *result = 0;
}

// Steps last_page_ only; it is not checked against the first page here.
void CWatermarkSettingDlg::OnLastPageSpin(NMHDR* header, LRESULT* result) {
  StepPage(IDC_NODE_LAST_PAGE, last_page_, header);
  *result = 0;
}

// A selection with no row (-1) keeps the old subset.
void CWatermarkSettingDlg::OnSubset() {
  const int subset =
      static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_NODE_SUBSET, CB_GETCURSEL, 0, 0));
  if (subset >= 0) subset_ = subset;
}

// ---------------------------------------------------------------- OK and Cancel

bool CWatermarkSettingDlg::NameTaken() const {
  // Without an owner there is no tree to check, so no name is taken.
  if (!owner_) return false;
  // The nodes to check are the children of the profile item in the owner's tree.
  CProfileTreeCtrl& tree = owner_->ProfileTree();
  const HTREEITEM selected = tree.GetSelectedItem();
  HTREEITEM profile = selected;
  // A selected node means its parent is the profile; a selected item that is not a node is taken
  // as the profile itself.
  if (const CTreeItem* record = selected ? owner_->FindTreeItem(selected) : nullptr;
      record && record->is_node_)
    profile = tree.GetParentItem(selected);
  // Nothing selected, or a node without a parent: no profile, so no check.
  if (!profile) return false;
  for (HTREEITEM child = tree.GetChildItem(profile); child;
       child = tree.GetNextSiblingItem(child)) {
    // Names are compared without regard to case, so "Draft" and "draft" clash.
    if (tree.GetItemText(child).CompareNoCase(name_) != 0) continue;
    // A new node clashes with any child; an edited node clashes with any child but the selected
    // one, which is itself.
    if (edit_flag_ == 0 || child != selected) return true;
  }
  return false;
}

// The first ranged field holding a number outside its range is named, focused and selected.
bool CWatermarkSettingDlg::RefuseOutOfRange() {
  // Checks the rows in table order and stops at the first failing field.
  for (const RangedField& field : kRangedFields) {
    // A scale value does not count while scaling is off.
    if (field.id == IDC_NODE_SCALE && !scale_on_) continue;
    // The size is judged by size_text_, the normalised text, and not by what the combo currently
    // shows.
    if (!OutOfRange(field, field.id == IDC_NODE_SIZE ? size_text_ : GetDlgItemText(field.id)))
      continue;
    ShowFormattedMessage(m_hWnd, field.message, MB_ICONINFORMATION);
    ::SetFocus(GetDlgItemHandle(field.id));
    // The size combo selects through its own edit; the other fields take EM_SETSEL.
    if (field.id == IDC_NODE_SIZE) size_list_.SetEditSel(0, -1);
    else ::SendDlgItemMessageW(m_hWnd, field.id, EM_SETSEL, 0, -1);
    return true;
  }
  return false;
}

// Reads the fields again, refuses OK on the first failed check with a message, and closes only
// once the node is written and taken into the profile.
void CWatermarkSettingDlg::OnOK() {
  // The fields that are read on leaving them are read once more, as OK may come without a focus
  // change.
  name_ = GetDlgItemText(IDC_NODE_NAME);
  // OnPageListKillFocus may not have run if OK was pressed from the keyboard.
  page_list_ = GetDlgItemText(IDC_NODE_PAGE_LIST);
  // A multi-line edit reports no change for text set from outside (WM_SETTEXT).
  text_ = GetDlgItemText(IDC_NODE_TEXT);
  // The duplicate check comes before the empty-name check.
  if (NameTaken()) {
    ShowFormattedMessage(m_hWnd, IDS_NODE_NAME_DUPLICATE, MB_ICONINFORMATION);
    return;
  }
  if (name_.IsEmpty()) {
    ShowFormattedMessage(m_hWnd, IDS_NODE_NAME_REQUIRED, MB_OK);
    ::SetFocus(GetDlgItemHandle(IDC_NODE_NAME));
    return;
  }
  if (text_.IsEmpty()) {
    ShowFormattedMessage(m_hWnd, IDS_NODE_CONTENT_EMPTY, MB_OK);
    ::SetFocus(GetDlgItemHandle(IDC_NODE_TEXT));
    return;
  }
  // RefuseOutOfRange shows its own message and focus.
  if (RefuseOutOfRange()) return;
  // A list is checked only in list mode; other modes keep the last list text without checking it.
  if (page_mode_ == 2 && !watermark_rules::PageListAccepted(page_list_.str())) {
    ShowFormattedMessage(m_hWnd, IDS_WATERMARK_BAD_PAGE_RANGE, MB_OK);
    page_list_edit_.SetFocus();
    page_list_edit_.SetSel(0, -1);
    return;
  }
  // Without a profile nothing is written and the dialog just closes with IDOK.
  if (profile_) {
    // A value the library refuses would leave the node's old one behind: say so and stay open.
    QRMS_RESULT written = ApplyToNode();
    // The node is added or updated only when every value was accepted (result 0).
    if (written == 0)
      written = edit_flag_ == 1 ? QRMSWatermarkNode_UpdateNode(node_)
                                : QRMSWatermark_AddNode(profile_, node_);
    // A node the profile did not take is not reported as added: the dialog stays open.
    if (written != 0) {
      // The dialog stays open, so the user can correct the value and press OK again.
      ShowLibraryError(written);
      return;
    }
  }
  // The renderer goes before EndDialog, so the preview does not draw again with a closing dialog.
  ReleaseRenderer();
  EndDialog(IDOK);
}

// Cancel writes nothing more, though the handlers have already sent each change to the node.
void CWatermarkSettingDlg::OnCancel() {
  ReleaseRenderer();
  EndDialog(IDCANCEL);
}

// Maps each control's notification to its handler; the size combo has separate edit-change,
// selection, focus-in and focus-out handlers, and each spin is handled by its UDN_DELTAPOS.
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
