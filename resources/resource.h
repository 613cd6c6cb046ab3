// Resource identifiers of Velmora, shared by the program and the resource script.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUT_ITEM 101  // the text of the system-menu item that opens the About box
#define IDD_MAIN 102
#define IDR_MAINFRAME 128  // the application icon: 32x32 and 16x16, 16 colours

// A system-menu command: its low four bits must stay 0, because the system masks
// them off before it hands the command on.
#define IDM_ABOUTBOX 0x0010

#define IDC_SYNC 1000
#define IDC_CLOCK 1002
#define IDC_SYNCED_TIME 1003
#define IDC_OFFSET 1005
#define IDC_EXIT 1006
#define IDC_SERVER_ADDRESS 1009

#define CLOCK_TIMER_ID 1

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
