#include "ui/fleet_dialog.h"

#include "base/printable_text.h"
#include "base/utf8_path.h"
#include "report/fleet_progress.h"
#include "report/fleet_report.h"
#include "report/json_text.h"
#include "res/resource.h"
#include "rollout/defaults.h"

#include <algorithm>
#include <fstream>
#include <utility>

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 150; // about seven times a second
// The exchanges run with the default limits; the window names no option for the failures' one.
const CauseWording kWording{};

constexpr const char* kStopQuestion = "Devices are still being upgraded. Stop them?";
constexpr const char* kReportFilter = "JSON Files (*.json)|*.json|All Files(*.*)|*.*|";

enum Column { kDeviceColumn, kProgressColumn, kResultColumn };

} // namespace

BEGIN_MESSAGE_MAP(CFleetDialog, CDialog)
ON_BN_CLICKED(IDC_STOP, OnStop)
ON_BN_CLICKED(IDC_SAVE_REPORT, OnSaveReport)
ON_BN_CLICKED(IDC_CLOSE, OnClose)
ON_WM_TIMER()
END_MESSAGE_MAP()

CFleetDialog::CFleetDialog(CheckedImage image, std::vector<Device> devices, CWnd* parent)
    : CDialog(IDD_FLEET, parent), m_image(std::move(image)) {
    for (Device& device : devices) {
        m_rows.push_back({std::move(device), {}, false, {}});
        Row& row = m_rows.back();
        row.report.target = row.device.target;
        // Never handed to the engine: the reason it is left out is the report's own.
        row.report.problem = row.device.skipped;
    }
}

void CFleetDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FLEET_LIST, m_listDevices);
}

BOOL CFleetDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_listDevices.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_listDevices.InsertColumn(kDeviceColumn, "Device", LVCFMT_LEFT, 130);
    m_listDevices.InsertColumn(kProgressColumn, "Progress", LVCFMT_LEFT, 240);
    m_listDevices.InsertColumn(kResultColumn, "Result", LVCFMT_LEFT, 430);

    std::vector<ResolvedTarget> targets;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        const std::string device = PrintableText(row.device.shown.c_str());
        item.pszText = device.c_str();
        m_listDevices.InsertItem(&item);
        if (row.device.skipped.empty()) {
            // A dotted address needs no lookup.
            targets.push_back({row.device.target, row.device.target.address});
        } else {
            row.ended = true;
            m_listDevices.SetItemText(item.iItem, kResultColumn, ResultText(row).c_str());
        }
    }

    FleetSettings settings;
    settings.image = &m_image;
    settings.parallel = kWindowParallel;
    // A bad image stops after this many devices, not after the whole rack.
    settings.maxFailures = kWindowMaxFailures;
    m_run = std::make_unique<FleetRun>(std::move(targets), settings);
    m_run->Start();
    SetTimer(kRefreshTimer, kRefreshMs);
    Refresh();
    GetDlgItem(IDC_STOP)->SetFocus();
    return FALSE;
}

void CFleetDialog::OnOK() {}

void CFleetDialog::OnCancel() {
    if (!m_finished) {
        if (AfxMessageBox(kStopQuestion, MB_YESNO) != IDYES) {
            return;
        }
        StopNow();
        // The timer closes the window once the running devices have ended.
        m_closeWhenEnded = true;
        if (!m_finished) {
            return;
        }
    }
    EndDialog(IDCANCEL);
}

void CFleetDialog::OnStop() {
    if (m_stops == 0) {
        m_stops = 1;
        m_run->Interrupt(1);
        SetDlgItemText(IDC_STOP, "Stop Now");
        return;
    }
    StopNow();
}

void CFleetDialog::StopNow() {
    m_stops = 2;
    m_run->Interrupt(2);
    GetDlgItem(IDC_STOP)->EnableWindow(FALSE);
}

void CFleetDialog::OnClose() {
    EndDialog(IDOK);
}

void CFleetDialog::OnSaveReport() {
    CFileDialog chooser(FALSE, "json", "quarix-report.json", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        kReportFilter, this);
    if (chooser.DoModal() != IDOK) {
        return;
    }
    const std::string path = chooser.GetPathName().Utf8();
    const FleetImage image{m_image.path, m_image.file.Size(), m_image.sha256, m_image.signedBy};
    nlohmann::ordered_json report =
        FleetJson(image, kWindowParallel, m_run->Seconds(), AllReports(), kWording);
    // A device left out is listed with the port it reported, also one that is no TCP port.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        report["devices"][i]["port"] = m_rows[i].device.reportedPort;
    }
    std::ofstream out(PathOfUtf8(path), std::ios::binary | std::ios::trunc);
    out << JsonText(report) << '\n';
    out.close();
    if (!out) {
        AfxMessageBox((path + ": the report cannot be written there").c_str());
    }
}

void CFleetDialog::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kRefreshTimer) {
        Refresh();
    }
}

CFleetDialog::Row* CFleetDialog::FindRow(const Target& target) {
    for (Row& row : m_rows) {
        if (row.device.target.address == target.address && row.device.target.port == target.port) {
            return &row;
        }
    }
    return nullptr;
}

void CFleetDialog::Refresh() {
    if (m_finished) {
        return;
    }
    // Read before the poll: a run that had finished then has nothing left to tell after it.
    const bool finished = m_run->Finished();
    FleetSnapshot snapshot = m_run->Poll();
    for (const DeviceReport& report : snapshot.endedSincePoll) {
        if (Row* row = FindRow(report.target)) {
            row->report = report;
            row->ended = true;
            m_listDevices.SetItemText(static_cast<int>(row - m_rows.data()), kResultColumn,
                                      ResultText(*row).c_str());
        }
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        std::string progress;
        for (const RunningDevice& running : snapshot.running) {
            if (running.target.address == row.device.target.address &&
                running.target.port == row.device.target.port) {
                progress = RunningDeviceText(running);
            }
        }
        if (progress != row.progressShown) {
            row.progressShown = progress;
            m_listDevices.SetItemText(static_cast<int>(i), kProgressColumn, progress.c_str());
        }
    }
    if (finished) {
        Finish();
        return;
    }
    // The rows that are no device address count as done from the start.
    const int unstartable = static_cast<int>(std::count_if(
        m_rows.begin(), m_rows.end(), [](const Row& row) { return !row.device.skipped.empty(); }));
    snapshot.devices += unstartable;
    snapshot.ended += unstartable;
    SetOverall(FleetProgressLine(snapshot));
}

void CFleetDialog::Finish() {
    m_finished = true;
    KillTimer(kRefreshTimer);
    const std::vector<DeviceReport>& reports = m_run->Reports();
    for (const DeviceReport& report : reports) {
        if (Row* row = FindRow(report.target)) {
            row->report = report;
            row->ended = true;
        }
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_listDevices.SetItemText(static_cast<int>(i), kProgressColumn, "");
        m_listDevices.SetItemText(static_cast<int>(i), kResultColumn,
                                  ResultText(m_rows[i]).c_str());
    }
    SetOverall(FleetTally(AllReports()));
    GetDlgItem(IDC_STOP)->EnableWindow(FALSE);
    GetDlgItem(IDC_SAVE_REPORT)->EnableWindow(TRUE);
    GetDlgItem(IDC_CLOSE)->EnableWindow(TRUE);
    GetDlgItem(IDC_CLOSE)->SetFocus();
    if (m_closeWhenEnded) {
        EndDialog(IDCANCEL);
    }
}

std::string CFleetDialog::ResultText(const Row& row) const {
    return row.ended ? DeviceResultText(row.report, kWording) : std::string();
}

std::vector<DeviceReport> CFleetDialog::AllReports() const {
    std::vector<DeviceReport> reports;
    for (const Row& row : m_rows) {
        reports.push_back(row.report);
    }
    return reports;
}

void CFleetDialog::SetOverall(const std::string& text) {
    if (text != m_overallShown) {
        m_overallShown = text;
        SetDlgItemText(IDC_FLEET_OVERALL, text.c_str());
    }
}
