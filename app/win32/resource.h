#pragma once
// Resource and command ids of the Windows dialog app, shared by the resource script and the
// code (so this file holds #defines only: the resource compiler reads it too).

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_PROGRESS 1000
#define IDC_LOG 1001
#define IDC_EXEC_UPDATE 1002
#define IDC_VERSION_TEXT 1003

// System menu command of the About item. System commands keep their low four bits for the
// system, so any id from 0x0010 to 0x001F means this item.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
