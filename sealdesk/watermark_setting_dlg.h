// The node dialog: one text node of a watermark profile, created (Add) or edited (Edit). Every
// change is written into the node at once and drawn in the dialog's own preview; OK checks the
// input, writes every setting once more and adds the node to the profile or writes it back.
#ifndef SEALSUITE_SEALDESK_WATERMARK_SETTING_DLG_H
#define SEALSUITE_SEALDESK_WATERMARK_SETTING_DLG_H

#include "sealcore.h"
#include "tooltip_controls.h"
#include "watermark_controls.h"
#include "watermark_ids.h"
#include "winframe.h"

class WatermarkTreeOwner;

class CWatermarkSettingDlg : public CDialog {
 public:
  // editFlag: 0 Add (the dialog owns node and releases it), 1 Edit (the caller keeps it).
  CWatermarkSettingDlg(WatermarkTreeOwner* owner, QRMSWatermarkHandle profile, int editFlag,
                       QRMSWatermarkNodeHandle node);
  ~CWatermarkSettingDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // Settings; the name is read by the manager after IDOK.
  CString caption_;
  CString name_;
  CString text_;
  CString face_name_;
  CString size_text_ = L"24";
  int underline_ = 0;
  COLORREF color_ = RGB(0, 0, 0);
  int align_ = 0;
  int rotation_ = 0;
  int opacity_ = 100;
  int scale_on_ = 0;
  int scale_ = 50;
  float vertical_distance_ = 0.0f;
  float horizontal_distance_ = 0.0f;
  int unit_ = 0;
  int vertical_anchor_ = 1;
  int horizontal_anchor_ = 1;
  int page_mode_ = 0;
  int first_page_ = 1;
  int last_page_ = 1;
  CString page_list_;
  int subset_ = 0;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnNameKillFocus();
  void OnSourceText();
  void OnTextChanged();
  void OnInsertMacro();
  void OnFontChosen();
  void OnSizeEditChange();
  void OnSizeSelected();
  void OnSizeKillFocus();
  void OnSizeSetFocus();
  void OnUnderline();
  void OnColor();
  void OnAlignLeft() { ChooseAlignment(0); }
  void OnAlignCenter() { ChooseAlignment(1); }
  void OnAlignRight() { ChooseAlignment(2); }
  void OnRotateMinus45() { ChooseRotation(-45); }
  void OnRotateNone() { ChooseRotation(0); }
  void OnRotate45() { ChooseRotation(45); }
  void OnRotateCustom() {}
  void OnRotationChange();
  void OnRotationKillFocus();
  void OnRotationSpin(NMHDR* header, LRESULT* result);
  void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
  void OnOpacityChange();
  void OnOpacityKillFocus();
  void OnOpacitySpin(NMHDR* header, LRESULT* result);
  void OnScaleSwitch();
  void OnScaleChange();
  void OnScaleKillFocus();
  void OnScaleSpin(NMHDR* header, LRESULT* result);
  void OnVerticalChange();
  void OnVerticalKillFocus();
  void OnVerticalSpin(NMHDR* header, LRESULT* result);
  void OnHorizontalChange();
  void OnHorizontalKillFocus();
  void OnHorizontalSpin(NMHDR* header, LRESULT* result);
  void OnVerticalUnit() { ChooseUnit(vertical_unit_list_, horizontal_unit_list_); }
  void OnHorizontalUnit() { ChooseUnit(horizontal_unit_list_, vertical_unit_list_); }
  void OnVerticalAnchor();
  void OnHorizontalAnchor();
  void OnAllPages();
  void OnPagesFrom();
  void OnPageListMode();
  void OnPageListKillFocus();
  void OnFirstPageUpdate() { ResetPageNumber(IDC_NODE_FIRST_PAGE, first_page_); }
  void OnLastPageUpdate() { ResetPageNumber(IDC_NODE_LAST_PAGE, last_page_); }
  void OnFirstPageKillFocus();
  void OnLastPageKillFocus();
  void OnFirstPageSpin(NMHDR* header, LRESULT* result);
  void OnLastPageSpin(NMHDR* header, LRESULT* result);
  void OnSubset();
  void OnDrawItem(int id, LPDRAWITEMSTRUCT item);

 private:
  void FillLists();
  void FillFontList();
  void EnableSourceControls();
  void LoadFromNode();
  void ShowNodeSettings();
  // Writes every setting into the node; the first refusal of the library (0 when none).
  QRMS_RESULT ApplyToNode();
  void SelectFace(const CString& face);
  void Redraw();
  void ScalingOff();
  void ShowPageMode();
  void ChooseAlignment(int align);
  void ChooseRotation(int degrees);
  void CheckRotationRadio();
  void ChooseUnit(CComboBox& chosen, CComboBox& other);
  void ResetPageNumber(int id, int& page);
  void StepPage(int id, int& page, const NMHDR* header);
  bool NameTaken() const;
  // Names the first field whose number the library would not take; true when one did.
  bool RefuseOutOfRange();
  // The size as the node takes it: the remembered size brought within the library's range.
  int FontSize() const;
  bool Ready() const { return !initializing_ && m_hWnd; }
  void Enable(int id, BOOL enable) { ::EnableWindow(GetDlgItemHandle(id), enable); }
  void ReleaseRenderer();

  WatermarkTreeOwner* owner_;
  QRMSWatermarkHandle profile_;
  int edit_flag_;
  QRMSWatermarkNodeHandle node_;
  QRMSWatermarkRenderHandle renderer_ = nullptr;
  // While the dialog fills its controls, their notifications write nothing into the node.
  bool initializing_ = false;
  CBitmap bitmaps_[8];

  CTTComboBox font_list_;
  CFontSizeComboBox size_list_;
  CPageNoInputEdit page_list_edit_;
  CUIntegerEdit scale_edit_;
  CIntegerEdit rotation_edit_;
  CUIntegerEdit opacity_edit_;
  CFloatEdit horizontal_edit_;
  CFloatEdit vertical_edit_;
  CColorButton color_button_;
  CRendererPreview preview_;
  CComboBox vertical_unit_list_;
  CComboBox horizontal_unit_list_;
  CSliderCtrl opacity_slider_;
};

#endif
