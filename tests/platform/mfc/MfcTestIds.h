/*
 * Plain constants; the messages count up from WM_APP, where a program may define its own without
 * meeting the system's.
 */
#pragma once
// Resource ids and messages of the framework tests.

#define IDD_CONTROLS 100
#define IDD_VISIBLE 101
#define IDD_PLAIN 102

#define IDC_EDIT 1000
#define IDC_PUSH 1001
#define IDC_DRAWBUTTON 1002
#define IDC_DRAWSTATIC 1003
#define IDC_RANGE1 1004
#define IDC_RANGE2 1005

#define IDS_LOADED 1
// String resources are stored in blocks of 16, so 40 lies in another block than 1.
#define IDS_SECOND_BLOCK 40

#define WM_TEST_PING (WM_APP + 1)
#define WM_TEST_BASE (WM_APP + 2)
#define WM_TEST_WALK (WM_APP + 3)
#define WM_TEST_THREAD (WM_APP + 4)
