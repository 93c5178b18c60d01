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
  CString m_caption;
  CString m_name;
  CString m_text;
  CString m_faceName;
  CString m_sizeText = L"24";
  int m_underline = 0;
  COLORREF m_color = RGB(0, 0, 0);
  int m_align = 0;
  int m_rotation = 0;
  int m_opacity = 100;
  int m_scaleOn = 0;
  int m_scale = 50;
  float m_verticalDistance = 0.0f;
  float m_horizontalDistance = 0.0f;
  int m_unit = 0;
  int m_verticalAnchor = 1;
  int m_horizontalAnchor = 1;
  int m_pageMode = 0;
  int m_firstPage = 1;
  int m_lastPage = 1;
  CString m_pageList;
  int m_subset = 0;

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
  void OnVerticalUnit() { ChooseUnit(m_verticalUnitList, m_horizontalUnitList); }
  void OnHorizontalUnit() { ChooseUnit(m_horizontalUnitList, m_verticalUnitList); }
  void OnVerticalAnchor();
  void OnHorizontalAnchor();
  void OnAllPages();
  void OnPagesFrom();
  void OnPageListMode();
  void OnPageListKillFocus();
  void OnFirstPageUpdate() { ResetPageNumber(IDC_NODE_FIRST_PAGE, m_firstPage); }
  void OnLastPageUpdate() { ResetPageNumber(IDC_NODE_LAST_PAGE, m_lastPage); }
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
  void ApplyToNode();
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
  bool Ready() const { return !m_initializing && m_hWnd; }
  void Enable(int id, BOOL enable) { ::EnableWindow(GetDlgItemHandle(id), enable); }
  void ReleaseRenderer();

  WatermarkTreeOwner* m_owner;
  QRMSWatermarkHandle m_profile;
  int m_editFlag;
  QRMSWatermarkNodeHandle m_node;
  QRMSWatermarkRenderHandle m_renderer = nullptr;
  // While the dialog fills its controls, their notifications write nothing into the node.
  bool m_initializing = false;
  CBitmap m_bitmaps[8];

  CTTComboBox m_fontList;
  CFontSizeComboBox m_sizeList;
  CPageNoInputEdit m_pageListEdit;
  CUIntegerEdit m_scaleEdit;
  CIntegerEdit m_rotationEdit;
  CUIntegerEdit m_opacityEdit;
  CFloatEdit m_horizontalEdit;
  CFloatEdit m_verticalEdit;
  CColorButton m_colorButton;
  CRendererPreview m_preview;
  CComboBox m_verticalUnitList;
  CComboBox m_horizontalUnitList;
  CSliderCtrl m_opacitySlider;
};

#endif
