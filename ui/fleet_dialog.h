// The fleet window: the devices chosen in the upgrade dialog's list, upgraded a few at a time on
// the fleet engine's workers while this window stays responsive. Each device's row shows its
// progress and then its result; the overall line counts the run; Stop ends it early; the
// report is saved as the command line's JSON.
#pragma once

#include "fleet/firmware_image.h"
#include "fleet/targets.h"
#include "toolkit/toolkit.h"
#include "ui/fleet_run.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFleetDialog : public CDialog {
public:
    struct Device {
        Target target;
        std::string shown; // ADDRESS:PORT as the device reported them
        int32_t reportedPort;
        // Why the device is left out of the run, never contacted; empty for one it upgrades.
        std::string skipped;
    };

    // image: checked, and kept open for the run. devices: in the list's order, without repeats.
    CFleetDialog(CheckedImage image, std::vector<Device> devices, CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter alone does nothing: the run is not to end by a stray key.
    void OnOK() override;
    // Escape and the close box: while devices run, asks whether to stop them.
    void OnCancel() override;

    void OnStop();
    void OnSaveReport();
    void OnClose();
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    struct Row {
        Device device;
        DeviceReport report;
        bool ended = false;
        std::string progressShown;
    };

    void Refresh();
    void Finish();
    void StopNow();
    Row* FindRow(const Target& target);
    std::string ResultText(const Row& row) const;
    // Every device's report, in the list's order.
    std::vector<DeviceReport> AllReports() const;
    void SetOverall(const std::string& text);

    CListCtrl m_listDevices;
    CheckedImage m_image;
    std::vector<Row> m_rows;
    std::unique_ptr<FleetRun> m_run;
    int m_stops = 0; // Stop pressed (or Yes to the close question: two)
    bool m_finished = false;
    bool m_closeWhenEnded = false;
    std::string m_overallShown;
};
