// Identifiers of the dialog templates and their controls.
#pragma once

// Templates 102 and 129 are the main dialog and the firmware page that the main dialog places
// inside its IDC_TAB control.
#define IDD_ZHK_DOWNLOAD_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_DOWN_PAGE 129

// Control IDs: the Win32 code finds each control and tells its commands apart by these numbers.
#define IDC_TAB 1000
#define IDC_SEARCH 1001
#define IDC_SERIALS 1002
#define IDC_OPEN 1003
#define IDC_CLOSE 1004
#define IDC_VERSION_BUTTON 1020
#define IDC_VERSION_EDIT 1021
#define IDC_FILE_EDIT 1022
#define IDC_CHOOSE 1023
#define IDC_DOWNLOAD 1024
#define IDC_PROGRESS 1025
#define IDC_TITLE 1026
#define IDC_PROGRESS_TEXT 1027
#define IDC_LOG 1028
#define IDC_FW_VERSION 1032
#define IDC_FW_LABEL 1033
