/* Resource and control ids of Quarix, shared by the C++ code and the resource script. */
#pragma once

#define IDD_ABOUT 100
#define IDS_ABOUT_MENU 101
#define IDD_UPGRADE 102
#define IDD_FLEET 103
#define IDS_NOT_TRUSTED 104
#define IDI_APP 128
#define IDR_DEVICE_MENU 129

#define IDC_PORT 1002
#define IDC_FIRMWARE 1003
#define IDC_SELECT 1004
#define IDC_STATUS 1005
#define IDC_DEVICE_IP 1006
#define IDC_DEVICE_LIST 1007
#define IDC_LOCAL_IP 1008
#define IDC_SEARCH 1009
#define IDC_FLEET_LIST 1010
#define IDC_FLEET_OVERALL 1011
#define IDC_STOP 1012
#define IDC_SAVE_REPORT 1013
#define IDC_CLOSE 1014
#define IDC_START 1015
#define IDC_FLEET_DEVICES 1016
#define IDC_FLEET_FILE 1017
#define IDC_FLEET_SHA256 1018
#define IDC_FLEET_SIGNER 1019
#define IDC_FLEET_PARALLEL 1020
#define IDC_FLEET_MAX_FAILURES 1021
#define IDC_FLEET_RETRIES 1022
#define IDC_FLEET_CANARY 1023
#define IDC_FLEET_DETAIL 1024

/* Commands of the device list's menu. */
#define IDM_UPGRADE_SELECTED 32771
#define IDM_SELECT_ALL 32772

/* System-menu command of the About item; system commands keep their low four bits free. */
#define IDM_ABOUT 0x0010
