// The fleet window: the devices chosen in the upgrade dialog's list, upgraded a few at a time by
// a rollout on threads of its own while this window stays responsive. It opens ready: the
// devices, the image and its signer, and the settings of the run, which the operator may change;
// nothing is sent before Start. Each device's row then shows its progress and its result; the
// overall line counts the run; Stop ends it early; the report is saved as the command line's
// JSON.
#pragma once

#include "fleet/run_types.h"
#include "rollout/rollout.h"
#include "toolkit/toolkit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFleetDialog : public CDialog {
public:
    // rollout: prepared, started by the window. Its rows are the rollout's devices in the order
    // they start, then the replies it left out, which are never contacted.
    CFleetDialog(std::unique_ptr<Rollout> rollout, CWnd* parent);
    ~CFleetDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter is Start before the run and does nothing during it: the run is not to end by a
    // stray key.
    void OnOK() override;
    // Escape and the close box: closes before the run; while devices run, asks whether to stop
    // them.
    void OnCancel() override;

    void OnStart();
    void OnStop();
    void OnSaveReport();
    void OnClose();
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    struct Row {
        DeviceReport report;
        std::string shown; // ADDRESS:PORT as the device reported them
        int32_t reportedPort = 0;
        bool ended = false;
        std::string progressShown;
    };

    void ShowImage();
    void ShowPace(const RolloutPace& pace);
    // The pace the settings say; false, having told the operator, while one is out of range.
    bool ReadPace(RolloutPace* pace);
    void Refresh();
    // The selected row's whole result (or progress) below the list.
    void ShowDetail();
    void Finish();
    void StopNow();
    // The row of the rollout's device target.
    Row* FindRow(const Target& target);
    std::string ResultText(const Row& row) const;
    // The row's result and its mark: failed, not started or upgraded.
    void ShowResult(size_t index);
    // Every device's report, in the list's order.
    std::vector<DeviceReport> AllReports() const;
    void SetOverall(const std::string& text);

    CListCtrl m_listDevices;
    std::unique_ptr<Rollout> m_rollout;
    std::vector<Row> m_rows;
    size_t m_devices = 0; // the first rows: the rollout's devices
    bool m_started = false;
    int m_stops = 0; // Stop pressed (or Yes to the close question: two)
    bool m_finished = false;
    bool m_closeWhenEnded = false;
    std::string m_overallShown;
    std::string m_detailShown;
    int m_lastRunningShown = -1; // the last running row brought into view
};
