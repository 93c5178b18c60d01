// Identifiers of sealdesk's resources (dialogs, controls, strings, images). Shared by the resource
// script and the code; plain #defines so that the resource compiler reads them too.
#ifndef SEALSUITE_SEALDESK_RESOURCE_IDS_H
#define SEALSUITE_SEALDESK_RESOURCE_IDS_H

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_POLICYFORGE_DIALOG 102
#define IDD_TEMPLATE_MANAGER 1033
#define IDD_WATERMARK_MANAGE 149

// Main window.
#define IDC_MAIN_TAB 1002
#define IDM_ABOUTBOX 0x0010

// About box.
#define IDC_ABOUT_ICON 1000
#define IDC_ABOUT_VERSION 1001
#define IDC_ABOUT_TEXT 1002

// Templates page.
#define IDC_TEMPLATE_LIST 1007
#define IDC_TEMPLATE_CREATE 1033
#define IDC_TEMPLATE_EDIT 1071
#define IDC_TEMPLATE_DELETE 1072

// Watermark page.
#define IDC_PROFILE_TREE 1084
#define IDC_PROFILE_NEW 1079
#define IDC_PROFILE_ADD 1080
#define IDC_PROFILE_EDIT 1011
#define IDC_PROFILE_DELETE 1081
#define IDC_PROFILE_IMPORT 1082
#define IDC_PROFILE_EXPORT 1083
#define IDC_PROFILE_GROUP 1086
#define IDC_PREVIEW_GROUP 1085
#define IDC_PREVIEW 1087

// Strings.
#define IDS_ABOUTBOX 101
#define IDS_NO_ISSUER 102
#define IDS_ENGINE_START_FAILED 103

// Icon, PNG images and bitmaps.
#define IDR_MAINFRAME 128
#define IDB_PNG_ADD 1048
#define IDB_PNG_EDIT 1049
#define IDB_PNG_REMOVE 1050
#define IDB_PNG_BANNER1 1053
#define IDB_PNG_BANNER2 1054
#define IDB_PNG_BANNER3 1055
#define IDB_PNG_BANNER4 1056
#define IDB_PNG_STEP_BACKGROUND 1060
#define IDB_SORT_ASCENDING 1046
#define IDB_SORT_DESCENDING 1047

#endif
