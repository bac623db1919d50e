// The upgrade dialog's way to many devices: the device list's menu, and the fleet window for
// the devices selected in the list.
#include "ui/upgrade_dialog.h"

#include "protocol/discovery_wire.h"
#include "res/resource.h"
#include "rollout/defaults.h"
#include "rollout/rollout.h"
#include "rollout/user_journal.h"
#include "ui/fleet_dialog.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The replies of the selected rows, in the list's order.
std::vector<DeviceRecord> SelectedReplies(const CListCtrl& list) {
    std::vector<DeviceRecord> replies;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = list.GetNextItem(row, LVNI_SELECTED)) {
        if (const auto* record = reinterpret_cast<const DeviceRecord*>(list.GetItemData(row))) {
            replies.push_back(*record);
        }
    }
    return replies;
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
    std::vector<DeviceRecord> replies = SelectedReplies(m_listDevices);
    if (replies.empty()) {
        return;
    }
    // The request of `quarix-cli upgrade --search` through the address the list's search went
    // through, with the window's own limits: every check is made before any device is
    // contacted, and every device is sent what the rollout's one handle reads.
    RolloutRequest request;
    request.search =
        RolloutSearch{.localAddress = m_strSearchedAddress.Utf8(), .replies = std::move(replies)};
    request.image = m_strFirmware.Utf8();
    request.parallel = kWindowParallel;
    request.maxFailures = kWindowMaxFailures;
    request.waitReturnSeconds = kWindowWaitReturnSeconds;
    // Every exchange on record in the user's own journal, as --journal keeps it.
    std::string journalError;
    if (!UserJournalPath(&request.journal, &journalError)) {
        AfxMessageBox(journalError.c_str());
        return;
    }
    // What the checks left out, for a refusal of them all; the notes of the run are not kept.
    std::vector<std::string> leftOut;
    bool preparing = true;
    const auto notes = [&](const RolloutNote& note) {
        if (preparing && note.kind == RolloutNote::Kind::Warning) {
            leftOut.push_back(note.text);
        }
    };
    RolloutStop stop;
    std::unique_ptr<Rollout> rollout = Rollout::Prepare(request, notes, &stop);
    preparing = false;
    if (!rollout) {
        std::string text = stop.message;
        for (const std::string& line : leftOut) {
            text += "\n" + line;
        }
        AfxMessageBox(text.c_str());
        return;
    }
    CFleetDialog fleet(std::move(rollout), this);
    fleet.DoModal();
}
