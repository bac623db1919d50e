// The upgrade dialog: the operator's choices, the list of devices found, and the Search and
// Upgrade commands. Every command runs to its end on the user-interface thread.
#pragma once

#include "toolkit/toolkit.h"

#include <string>

struct RolloutStop;

class CUpgradeDialog : public CDialog {
public:
    CUpgradeDialog();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    void OnSearch();
    void OnSelect();
    void OnDblclkDeviceList(NMHDR* pNMHDR, LRESULT* pResult);
    // The device list's menu: Upgrade Selected Devices..., Select All.
    void OnContextMenu(CWnd* pWnd, CPoint point);
    void OnUpgradeSelected();
    void OnSelectAll();
    void OnDestroy();
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()

private:
    class UpgradeSteps;

    // Shows text in the status line at once, although the command goes on blocking.
    void SetStatus(const char* text);
    // Frees the rows' device records, then empties the list.
    void ClearDeviceList();
    // Lists the replies to one search through localAddress; the number of rows added, or -1
    // when the searching socket cannot be opened.
    int SearchDevices(const char* localAddress, int quietMs);
    void AddSystemMenuAbout();
    // What the Upgrade command shows of a rollout that contacted no device.
    void Refuse(const RolloutStop& stop);
    // The firmware file may not be sent: its signature, or the trusted keys, fail for cause.
    void RefuseUntrusted(const std::string& cause);

    // Members in exchange order.
    CListCtrl m_listDevices;
    CString m_strFirmware;
    int m_nPort;
    CString m_strDeviceIp;
    // The local address the list's search went through, whose network its devices must lie in.
    CString m_strSearchedAddress;
    HICON m_hIcon;
};
