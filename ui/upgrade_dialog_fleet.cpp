// The upgrade dialog's way to many devices: the device list's menu, and the fleet window for
// the devices selected in the list.
#include "ui/upgrade_dialog.h"

#include "fleet/firmware_image.h"
#include "fleet/trust_policy.h"
#include "net/address_text.h"
#include "protocol/discovery.h"
#include "res/resource.h"
#include "ui/fleet_dialog.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The selected rows' devices in the list's order, each once.
std::vector<CFleetDialog::Device> SelectedDevices(const CListCtrl& list) {
    std::vector<CFleetDialog::Device> devices;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = list.GetNextItem(row, LVNI_SELECTED)) {
        const auto* record = reinterpret_cast<const DeviceRecord*>(list.GetItemData(row));
        if (!record) {
            continue;
        }
        const bool port = record->port >= 0 && record->port <= 65535;
        const Target target{record->address, static_cast<uint16_t>(port ? record->port : 0)};
        bool repeat = false;
        for (const CFleetDialog::Device& known : devices) {
            repeat = repeat ||
                     (known.target.address == target.address && known.target.port == target.port);
        }
        if (!repeat) {
            const std::optional<uint32_t> address = ParseDottedAddress(record->address);
            devices.push_back({target, target.address + ":" + std::to_string(record->port),
                               port && address && IsDeviceAddress(*address)});
        }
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
    std::vector<CFleetDialog::Device> devices = SelectedDevices(m_listDevices);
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
