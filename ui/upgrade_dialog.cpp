/*
 * Lets the user find devices, choose a firmware file and upgrade one device from the main window.
 * A search fills the list, a double click copies a row's address and port into the fields, and
 * OnOK reads the fields and runs a rollout of one. Search and upgrade both run on the window's own
 * thread, so texts that must show meanwhile are painted at once through UpdateWindow. Each list
 * row owns a heap copy of its reply, which ClearDeviceList frees before a new search and when the
 * window is destroyed.
 */
#include "ui/upgrade_dialog.h"

#include "net/local_addresses.h"
#include "protocol/discovery.h"
#include "protocol/upgrade_exchange.h"
#include "res/resource.h"
#include "rollout/defaults.h"
#include "rollout/rollout.h"
#include "ui/about_dialog.h"
#include "ui/sockets.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMaxFirmwarePath = 256;
constexpr int kMaxDeviceAddress = 32;
constexpr const char* kDefaultDeviceAddress = "192.168.5.163";

} // namespace

BEGIN_MESSAGE_MAP(CUpgradeDialog, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_SEARCH, OnSearch)
ON_BN_CLICKED(IDC_SELECT, OnSelect)
ON_NOTIFY(NM_DBLCLK, IDC_DEVICE_LIST, OnDblclkDeviceList)
ON_WM_CONTEXTMENU()
ON_COMMAND(IDM_UPGRADE_SELECTED, OnUpgradeSelected)
ON_COMMAND(IDM_SELECT_ALL, OnSelectAll)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CUpgradeDialog::CUpgradeDialog()
    : CDialog(IDD_UPGRADE), m_nPort(DEFAULT_DEVICE_PORT), m_strDeviceIp(kDefaultDeviceAddress),
      m_hIcon(AfxGetApp()->LoadIcon(IDI_APP)) {}

void CUpgradeDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DEVICE_LIST, m_listDevices);
    DDX_Text(pDX, IDC_FIRMWARE, m_strFirmware);
    // Each check follows the exchange of its own field, because a failed check puts the focus back
    // on the control exchanged last.
    DDV_MaxChars(pDX, m_strFirmware, kMaxFirmwarePath);
    DDX_Text(pDX, IDC_PORT, m_nPort);
    // Keeps the port within 16 bits, so the mask and cast in OnOK change nothing. Zero passes.
    DDV_MinMaxInt(pDX, m_nPort, 0, 65535);
    DDX_Text(pDX, IDC_DEVICE_IP, m_strDeviceIp);
    DDV_MaxChars(pDX, m_strDeviceIp, kMaxDeviceAddress);
}

BOOL CUpgradeDialog::OnInitDialog() {
    // Attaches m_listDevices through DoDataExchange, so it must precede the list calls below.
    CDialog::OnInitDialog();
    AddSystemMenuAbout();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Paired with StopSockets in OnDestroy.
    StartSockets();

    m_listDevices.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_listDevices.InsertColumn(0, "Sequence", LVCFMT_CENTER, 80);
    m_listDevices.InsertColumn(1, "IP Address", LVCFMT_CENTER, 260);
    m_listDevices.InsertColumn(2, "Port", LVCFMT_CENTER, 188);

    CComboBox localIp(GetDlgItem(IDC_LOCAL_IP)->GetSafeHwnd());
    std::vector<std::string> addresses = LocalInterfaceAddresses();
    for (const std::string& address : addresses) {
        localIp.AddString(address.c_str());
    }
    // Without an address nothing is selected, and OnSearch then finds an empty text and asks for
    // one.
    if (!addresses.empty()) {
        localIp.SetCurSel(0);
    }
    // The focus goes to the first tab stop, the Upgrade button.
    return TRUE;
}

void CUpgradeDialog::AddSystemMenuAbout() {
    CMenu* systemMenu = GetSystemMenu(FALSE);
    if (!systemMenu) {
        return;
    }
    CString aboutMenu;
    aboutMenu.LoadString(IDS_ABOUT_MENU);
    // If the string did not load, the menu stays as it was, without a stray separator.
    if (!aboutMenu.IsEmpty()) {
        systemMenu->AppendMenu(MF_SEPARATOR);
        systemMenu->AppendMenu(MF_STRING, IDM_ABOUT, aboutMenu);
    }
}

void CUpgradeDialog::SetStatus(const char* text) {
    SetDlgItemText(IDC_STATUS, text);
    // Paints now rather than with the next message, since the exchange keeps this thread from its
    // message loop.
    UpdateWindow();
}

// Frees the records while the items still hold their pointers; after DeleteAllItems they could no
// longer be reached. A row without a record is passed over.
void CUpgradeDialog::ClearDeviceList() {
    for (int i = 0; i < m_listDevices.GetItemCount(); ++i) {
        if (DeviceRecord* record = reinterpret_cast<DeviceRecord*>(m_listDevices.GetItemData(i))) {
            delete record;
        }
    }
    m_listDevices.DeleteAllItems();
}

// Adds a row for each reply as it comes in. Returns the number of rows added, or -1 when the
// collecting fails; rows added before the failure stay in the list.
int CUpgradeDialog::SearchDevices(const char* localAddress, int quietMs) {
    int rows = 0;
    int result = CollectDeviceReplies(localAddress, quietMs, [&](const DeviceRecord& reply) {
        CString text;
        // The shown number counts from 1: the reply in row 0 is number 1.
        text.Format("%d", rows + 1);
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = rows;
        item.pszText = text;
        // A row that cannot be inserted drops its reply. Since rows is not raised, the next reply
        // takes the same index and number.
        if (m_listDevices.InsertItem(&item) < 0) {
            return;
        }
        m_listDevices.SetItemText(rows, 1, reply.address);
        text.Format("%d", reply.port);
        m_listDevices.SetItemText(rows, 2, text);

        // The row owns its copy of the reply; ClearDeviceList frees it.
        LVITEM data;
        data.mask = LVIF_PARAM;
        data.iItem = rows;
        data.iSubItem = 0;
        data.lParam = reinterpret_cast<LPARAM>(new DeviceRecord(reply));
        m_listDevices.SetItem(&data);
        ++rows;
    });
    return result < 0 ? -1 : rows;
}

void CUpgradeDialog::OnSearch() {
    ClearDeviceList();
    // The emptied list is painted before the search holds up the thread.
    UpdateWindow();

    CString localAddress;
    GetDlgItem(IDC_LOCAL_IP)->GetWindowText(localAddress);
    if (localAddress.IsEmpty()) {
        AfxMessageBox("Please select the IP address");
        return;
    }
    m_strSearchedAddress = localAddress;
    SearchDevices(localAddress, kDefaultQuietMs);
}

void CUpgradeDialog::OnSelect() {
    CFileDialog chooser(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        "All Files(*.*)|*.*|", this);
    if (chooser.DoModal() != IDOK) {
        return;
    }
    // Takes over what was typed in the other fields; a field that fails keeps its member.
    UpdateData(TRUE);
    m_strFirmware = chooser.GetPathName();
    UpdateData(FALSE);
}

// What the Upgrade command shows of each step of the exchange.
class CUpgradeDialog::UpgradeSteps : public UpgradeObserver {
public:
    explicit UpgradeSteps(CUpgradeDialog& dialog) : m_dialog(dialog) {}

    void Connecting() override { m_dialog.SetStatus(kStatusConnecting); }
    void Sending() override { m_dialog.SetStatus(kStatusSending); }
    void Waiting() override { m_dialog.SetStatus(kStatusWaiting); }

    // Runs before the connection is closed, so a failure's message box comes first.
    void Finished(const UpgradeResult& result) override {
        // The two outcomes tested below interrupt the user with a message box and leave the status
        // empty; the others only set the status text.
        const char* text = DescribeUpgradeOutcome(result.outcome).text;
        if (result.outcome == UpgradeOutcome::NotConnected ||
            result.outcome == UpgradeOutcome::SendingFailed) {
            m_dialog.SetStatus("");
            AfxMessageBox(text);
            return;
        }
        // The verdict shows when the command returns and the window repaints.
        m_dialog.SetDlgItemText(IDC_STATUS, text);
    }

private:
    CUpgradeDialog& m_dialog;
};

// Does not call the base OnOK, so the window stays open after an upgrade for the next one.
void CUpgradeDialog::OnOK() {
    if (!UpdateData(TRUE)) {
        return;
    }
    if (m_strDeviceIp.IsEmpty()) {
        AfxMessageBox("Please enter the IP address");
        GetDlgItem(IDC_DEVICE_IP)->SetFocus();
        return;
    }
    if (m_strFirmware.IsEmpty()) {
        // Without a file the button opens the chooser and stops there; the upgrade needs another
        // press.
        OnSelect();
        return;
    }

    // A rollout of one: every check is made before the device is contacted, and a file that
    // cannot be sent (an empty one too) is reported without a connection. While trusted keys
    // are installed, the image goes out only with a trusted key's signature of the digest the
    // exchange then checks again.
    RolloutRequest request;
    request.targets = {{m_strDeviceIp.Utf8(), static_cast<uint16_t>(m_nPort & 0xFFFF)}};
    request.oneDevice = true;
    request.image = m_strFirmware.Utf8();
    RolloutStop stop;
    const std::unique_ptr<Rollout> rollout = Rollout::Prepare(request, {}, &stop);
    // A null rollout means refused, with the reason in stop; nothing has been run at that point.
    if (!rollout) {
        Refuse(stop);
        return;
    }
    // Lives on the stack for the whole of Run, which reports the steps to it.
    UpgradeSteps steps(*this);
    rollout->Run({}, {}, &steps);
}

void CUpgradeDialog::Refuse(const RolloutStop& stop) {
    if (stop.refusal == RolloutRefusal::Untrusted) {
        RefuseUntrusted(stop.message);
        return;
    }
    // The one target refused is an address that does not resolve to a device's: a connection
    // that could not be made. Every other refusal of a rollout of one is its file's.
    const UpgradeOutcome outcome = stop.refusal == RolloutRefusal::BadRequest
                                       ? UpgradeOutcome::NotConnected
                                       : UpgradeOutcome::SendingFailed;
    SetStatus("");
    AfxMessageBox(DescribeUpgradeOutcome(outcome).text);
}

void CUpgradeDialog::RefuseUntrusted(const std::string& cause) {
    CString text;
    text.LoadString(IDS_NOT_TRUSTED);
    SetStatus("");
    // The general text comes from the resources, with the particular cause on a line of its own
    // below it.
    AfxMessageBox((text.Utf8() + "\n" + cause).c_str());
}

void CUpgradeDialog::OnDblclkDeviceList(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    if (m_listDevices.GetItemCount() == 0 || m_listDevices.GetSelectedCount() == 0) {
        return;
    }
    int row = m_listDevices.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) {
        return;
    }
    const DeviceRecord* record =
        reinterpret_cast<const DeviceRecord*>(m_listDevices.GetItemData(row));
    // The row exists before its record is attached, so the pointer is tested before use.
    if (!record) {
        return;
    }
    // Copies the values, so the fields do not depend on the record once the list is cleared.
    m_nPort = record->port;
    m_strDeviceIp = record->address;
    UpdateData(FALSE);
}

void CUpgradeDialog::OnDestroy() {
    CDialog::OnDestroy();
    // The list control still exists here: a window gets WM_DESTROY before its children are
    // destroyed, so the records can still be read and freed.
    ClearDeviceList();
    StopSockets();
}

void CUpgradeDialog::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
    // would compare as 0x0010. IDM_ABOUT must therefore have those bits clear.
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutDialog dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CUpgradeDialog::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    // Made only on the minimized path, as the base OnPaint does its own painting. It also
    // validates the window; without that, WM_PAINT would keep coming.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Adding 1 rounds an odd gap up: a width of 37 with an icon of 32 gives 6 / 2 = 3.
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CUpgradeDialog::OnQueryDragIcon() {
    // An icon handle serves as a cursor handle on Windows, so no conversion is needed.
    return m_hIcon;
}
