// The upgrade dialog's way to many devices: the device list's menu, and the fleet window for
// the devices selected in the list.
#include "ui/upgrade_dialog.h"

#include "fleet/firmware_image.h"
#include "fleet/trust_policy.h"
#include "net/address_text.h"
#include "net/local_addresses.h"
#include "protocol/discovery.h"
#include "res/resource.h"
#include "ui/fleet_dialog.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Why a search's reply is no device of the run, as a search of the command line leaves it out:
// its address is no dotted IPv4 address, lies outside the network the search went through,
// or its port is no TCP port. Empty for a device to upgrade.
std::string SkippedBecause(const DeviceRecord& record, const std::string& searched,
                           const LocalNetwork& network) {
    const std::optional<uint32_t> address = ParseDottedAddress(record.address);
    if (!address) {
        return "not a dotted IPv4 address";
    }
    if (!InLocalNetwork(*address, network)) {
        return "outside the network of " + searched;
    }
    if (record.port < 0 || record.port > 65535) {
        return "not a TCP port";
    }
    return {};
}

// The selected rows' devices in the list's order, each once.
std::vector<CFleetDialog::Device>
SelectedDevices(const CListCtrl& list, const std::string& searched, const LocalNetwork& network) {
    std::vector<CFleetDialog::Device> devices;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = list.GetNextItem(row, LVNI_SELECTED)) {
        const auto* record = reinterpret_cast<const DeviceRecord*>(list.GetItemData(row));
        if (!record) {
            continue;
        }
        const std::string address = record->address;
        const bool repeat = std::any_of(devices.begin(), devices.end(), [&](const auto& known) {
            return known.target.address == address && known.reportedPort == record->port;
        });
        if (repeat) {
            continue;
        }
        std::string skipped = SkippedBecause(*record, searched, network);
        const auto port = static_cast<uint16_t>(skipped.empty() ? record->port : 0);
        devices.push_back({{address, port},
                           address + ":" + std::to_string(record->port),
                           record->port,
                           std::move(skipped)});
    }
    return devices;
}

// Whether the checked image may be sent to the devices: signed by a trusted key while the key
// folder holds one. Sets image->signedBy.
bool ImageMayBeSent(CheckedImage* image, std::string* error) {
    TrustPolicy policy;
    if (!ReadTrustPolicy(ChooseKeyFolder(""), &policy, error)) {
        return false;
    }
    const ImageTrust trust = CheckImageTrust(*image, policy, SignaturePathOf(image->path, ""));
    if (!trust.Trusted()) {
        *error = trust.error;
        return false;
    }
    if (trust.signer) {
        image->signedBy = trust.signer->fingerprint;
    }
    return true;
}

} // namespace

void CUpgradeDialog::OnContextMenu(CWnd* pWnd, CPoint point) {
    if (pWnd->GetSafeHwnd() != m_listDevices.GetSafeHwnd()) {
        Default();
        return;
    }
    if (point.x == -1 && point.y == -1) {
        // From the keyboard: at the list's corner.
        CRect list;
        m_listDevices.GetWindowRect(&list);
        point = {list.left + 8, list.top + 8};
    }
    CMenu menu;
    if (!menu.LoadMenu(IDR_DEVICE_MENU)) {
        return;
    }
    CMenu* popup = menu.GetSubMenu(0);
    popup->EnableMenuItem(IDM_UPGRADE_SELECTED,
                          MF_BYCOMMAND |
                              (m_listDevices.GetSelectedCount() > 0 ? MF_ENABLED : MF_GRAYED));
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
}

void CUpgradeDialog::OnSelectAll() {
    m_listDevices.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
}

void CUpgradeDialog::OnUpgradeSelected() {
    // The firmware field as the Upgrade command reads it, with the same prompts.
    if (!UpdateData(TRUE)) {
        return;
    }
    if (m_strFirmware.IsEmpty()) {
        OnSelect();
        return;
    }
    // Only the devices on the network the search went through, as `upgrade --search` takes.
    LocalNetwork network;
    const std::string searched = m_strSearchedAddress.Utf8();
    if (!FindLocalNetwork(searched.c_str(), &network)) {
        AfxMessageBox((searched + " is not an address of this PC's interfaces").c_str());
        return;
    }
    std::vector<CFleetDialog::Device> devices = SelectedDevices(m_listDevices, searched, network);
    if (devices.empty()) {
        return;
    }
    // Checked before any device is contacted; every device is sent what this handle reads.
    CheckedImage image;
    std::string error;
    if (!CheckImage(m_strFirmware.Utf8(), &image, &error) || !ImageMayBeSent(&image, &error)) {
        AfxMessageBox(error.c_str());
        return;
    }
    CFleetDialog fleet(std::move(image), std::move(devices), this);
    fleet.DoModal();
}
