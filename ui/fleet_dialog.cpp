/*
 * Shows a rollout's progress by polling it from a window timer and copying what it reports into a
 * table of rows. OnStart hands the settings to the rollout and starts it; each tick then goes
 * through Refresh, which updates m_rows and the list until the run is over and Finish takes the
 * complete reports. A row's index in m_rows is also its item number in the list, and the first
 * m_devices rows are the ones the rollout works on. The flags m_started and m_finished, with the
 * count m_stops, decide how Start, Stop, Enter and Escape act.
 */
#include "ui/fleet_dialog.h"

#include "base/printable_text.h"
#include "base/utf8_path.h"
#include "fleet/retry_limits.h"
#include "report/fleet_progress.h"
#include "report/fleet_report.h"
#include "report/json_text.h"
#include "res/resource.h"
#include "rollout/rollout.h"

#include <charconv>
#include <fstream>
#include <utility>

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 150; // about seven times a second

constexpr const char* kStopQuestion = "Devices are still being upgraded. Stop them?";
// The stop button's text once it was pressed: a second press cuts the running devices.
constexpr const char* kStopNow = "Stop Now";
constexpr const char* kStop = "Stop";
// An unbounded count of failures is 0; more than this many is a typing slip.
constexpr int kMostFailures = 9999;
constexpr const char* kReportFilter = "JSON Files (*.json)|*.json|All Files(*.*)|*.*|";

// The values double as list column indexes, so they must follow the order of the InsertColumn
// calls in OnInitDialog.
enum Column { kDeviceColumn, kProgressColumn, kResultColumn };

// A setting of the run: its field, its label's text and its range.
struct PaceSetting {
    int id;
    const char* name;
    int least;
    int most;
    // A pointer to member, so that ShowPace and ReadPace can fill and read the settings from one
    // table without naming them.
    int RolloutPace::*field;
};
constexpr PaceSetting kPaceSettings[] = {
    {IDC_FLEET_PARALLEL, "At a time", 1, kMaxParallel, &RolloutPace::parallel},
    {IDC_FLEET_MAX_FAILURES, "Stop after failures", 0, kMostFailures, &RolloutPace::maxFailures},
    {IDC_FLEET_RETRIES, "Retries", 0, kMaxRetries, &RolloutPace::retries},
};
// The controls of the settings, which the run freezes.
constexpr int kPaceControls[] = {IDC_FLEET_PARALLEL, IDC_FLEET_MAX_FAILURES, IDC_FLEET_RETRIES,
                                 IDC_FLEET_CANARY};

} // namespace

BEGIN_MESSAGE_MAP(CFleetDialog, CDialog)
ON_BN_CLICKED(IDC_START, OnStart)
ON_BN_CLICKED(IDC_STOP, OnStop)
ON_BN_CLICKED(IDC_SAVE_REPORT, OnSaveReport)
ON_BN_CLICKED(IDC_CLOSE, OnClose)
ON_WM_TIMER()
END_MESSAGE_MAP()

CFleetDialog::CFleetDialog(std::unique_ptr<Rollout> rollout, CWnd* parent)
    : CDialog(IDD_FLEET, parent), m_rollout(std::move(rollout)) {
    for (const Target& device : m_rollout->Devices()) {
        Row row;
        row.report.target = device;
        row.shown = TargetText(device);
        row.reportedPort = device.port;
        m_rows.push_back(std::move(row));
    }
    // Taken between the two loops: the rows added so far are the rollout's, and those after this
    // index are the replies left out. Refresh and FindRow stop at this boundary.
    m_devices = m_rows.size();
    for (const LeftOutReply& reply : m_rollout->LeftOut()) {
        Row row;
        row.report.target.address = reply.record.address;
        // Never handed to the engine: the reason it is left out is the report's own.
        row.report.problem = reply.why;
        row.shown = row.report.target.address + ":" + std::to_string(reply.record.port);
        row.reportedPort = reply.record.port;
        // Ended from the outset, so ResultText gives the reason at once instead of leaving the
        // result empty.
        row.ended = true;
        m_rows.push_back(std::move(row));
    }
}

CFleetDialog::~CFleetDialog() = default;

void CFleetDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FLEET_LIST, m_listDevices);
}

BOOL CFleetDialog::OnInitDialog() {
    // The base call comes first: it runs DoDataExchange, which attaches m_listDevices to its
    // control. The list calls below need that.
    CDialog::OnInitDialog();
    m_listDevices.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    m_listDevices.InsertColumn(kDeviceColumn, "Device", LVCFMT_LEFT, 130);
    m_listDevices.InsertColumn(kProgressColumn, "Progress", LVCFMT_LEFT, 240);
    m_listDevices.InsertColumn(kResultColumn, "Result", LVCFMT_LEFT, 430);

    // Items go in at the index of their row and are never sorted or removed, which lets the other
    // methods use one index for both.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        // A named string, because item.pszText points into it until InsertItem has returned.
        const std::string device = PrintableText(row.shown.c_str());
        item.pszText = device.c_str();
        m_listDevices.InsertItem(&item);
        ShowResult(i);
    }
    ShowImage();
    const RolloutRequest& request = m_rollout->Request();
    ShowPace({.parallel = request.parallel,
              .maxFailures = request.maxFailures,
              .canary = request.canary,
              .retries = request.retries});
    // The timer also keeps the detail line with the selected row, before and after the run.
    SetTimer(kRefreshTimer, kRefreshMs);
    GetDlgItem(IDC_START)->SetFocus();
    // FALSE tells the dialog manager that the focus was set here; TRUE would move it to the first
    // tab stop.
    return FALSE;
}

void CFleetDialog::ShowImage() {
    const FleetImage image = m_rollout->Image();
    std::string devices = "Devices: " + std::to_string(m_devices);
    // With 5 rows of which 3 are devices, the line reads "Devices: 3 (2 more replies left out,
    // never contacted)".
    if (m_rows.size() > m_devices) {
        devices += " (" + std::to_string(m_rows.size() - m_devices) +
                   " more replies left out, never contacted)";
    }
    SetDlgItemText(IDC_FLEET_DEVICES, devices.c_str());
    SetDlgItemText(
        IDC_FLEET_FILE,
        ("File: " + image.file + " (" + std::to_string(image.bytes) + " bytes)").c_str());
    SetDlgItemText(IDC_FLEET_SHA256, ("SHA-256: " + image.sha256).c_str());
    const std::string& key = m_rollout->SignerKey();
    SetDlgItemText(IDC_FLEET_SIGNER,
                   key.empty() ? kNotSignedLine : SignedByLine(key, image.signedBy).c_str());
}

void CFleetDialog::ShowPace(const RolloutPace& pace) {
    for (const PaceSetting& setting : kPaceSettings) {
        SetDlgItemText(setting.id, std::to_string(pace.*setting.field).c_str());
    }
    // The box can only tell zero from more: a positive count ticks it, and ReadPace turns a tick
    // into 1.
    CheckDlgButton(IDC_FLEET_CANARY, pace.canary > 0 ? BST_CHECKED : BST_UNCHECKED);
}

// Reads the fields in table order and stops at the first bad one, so after false the pace may be
// partly filled and the caller must drop it.
bool CFleetDialog::ReadPace(RolloutPace* pace) {
    for (const PaceSetting& setting : kPaceSettings) {
        CString text;
        GetDlgItem(setting.id)->GetWindowText(text);
        const std::string digits = text.Utf8();
        int value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The parse must use up the whole text: "12a" stops early, an empty field has no digits,
        // and a number too big for int sets error. Leading blanks or a plus sign are refused too,
        // since from_chars skips neither.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
            value < setting.least || value > setting.most) {
            AfxMessageBox((std::string(setting.name) + ": a whole number from " +
                           std::to_string(setting.least) + " to " + std::to_string(setting.most))
                              .c_str());
            GetDlgItem(setting.id)->SetFocus();
            return false;
        }
        pace->*setting.field = value;
    }
    // The first device alone: the others start only once it succeeded.
    pace->canary = IsDlgButtonChecked(IDC_FLEET_CANARY) == BST_CHECKED ? 1 : 0;
    return true;
}

// The base OnOK is not called, because it would close the window.
void CFleetDialog::OnOK() {
    if (!m_started) {
        OnStart();
    }
}

void CFleetDialog::OnStart() {
    RolloutPace pace;
    // The m_started test comes first, so a repeated start neither reads the fields nor shows a
    // message. A bad setting returns before anything is changed, leaving the window ready for
    // another try.
    if (m_started || !ReadPace(&pace)) {
        return;
    }
    m_started = true;
    // The pace has to reach the rollout before Start, as the fields are frozen from here on.
    m_rollout->Adjust(pace);
    for (const int id : kPaceControls) {
        GetDlgItem(id)->EnableWindow(FALSE);
    }
    GetDlgItem(IDC_START)->EnableWindow(FALSE);
    GetDlgItem(IDC_CLOSE)->EnableWindow(FALSE);
    GetDlgItem(IDC_STOP)->EnableWindow(TRUE);
    // Start had the focus or may have had it and is now disabled, so the keyboard needs an enabled
    // control to go to.
    GetDlgItem(IDC_STOP)->SetFocus();
    m_rollout->Start();
    // Shows the first state at once instead of waiting for the next tick.
    Refresh();
}

void CFleetDialog::OnCancel() {
    if (!m_started) {
        EndDialog(IDCANCEL);
        return;
    }
    if (!m_finished) {
        // No is the default: a stray Enter keeps the devices going.
        if (AfxMessageBox(kStopQuestion, MB_YESNO | MB_DEFBUTTON2) != IDYES) {
            return;
        }
        StopNow();
        // The timer closes the window once the running devices have ended.
        m_closeWhenEnded = true;
        // The timer can still tick while the question is open, so the run may have finished
        // meanwhile. Finish has then already run and would not close the window later, so it is
        // closed here.
        if (!m_finished) {
            return;
        }
    }
    EndDialog(IDCANCEL);
}

// Stops in two stages: the first press sends level 1 and renames the button, the second goes on to
// StopNow.
void CFleetDialog::OnStop() {
    if (m_stops == 0) {
        m_stops = 1;
        m_rollout->Interrupt(1);
        SetDlgItemText(IDC_STOP, kStopNow);
        // A second press of the same key must not cut the transfers by accident.
        m_listDevices.SetFocus();
        return;
    }
    StopNow();
}

// Only asks for the end and does not wait for it. The window stays in its running state until
// Refresh sees the rollout finished. Both the second Stop press and a Yes in OnCancel come here.
void CFleetDialog::StopNow() {
    m_stops = 2;
    m_rollout->Interrupt(2);
    GetDlgItem(IDC_STOP)->EnableWindow(FALSE);
}

// Needs no check for a running rollout: OnStart disables the button and Finish enables it again.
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
    nlohmann::ordered_json report =
        FleetJson(m_rollout->RunId(), m_rollout->Image(), m_rollout->Parallel(),
                  m_rollout->Seconds(), AllReports(), m_rollout->Wording());
    // A device left out is listed with the port it reported, also one that is no TCP port.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Index i fits both sides because AllReports lists the rows in the order of m_rows. A
        // change to that order would put ports on the wrong devices.
        report["devices"][i]["port"] = m_rows[i].reportedPort;
    }
    // Binary mode keeps the line ends as written, without translation to CR LF on Windows.
    std::ofstream out(PathOfUtf8(path), std::ios::binary | std::ios::trunc);
    out << JsonText(report) << '\n';
    // Closed before the test, because buffered data may only reach the disk here and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) {
        AfxMessageBox((path + ": the report cannot be written there").c_str());
    }
}

void CFleetDialog::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kRefreshTimer) {
        Refresh();
        // Runs on each tick, also when Refresh returns at once, since the selection can change
        // before the start and after the end.
        ShowDetail();
    }
}

// Searches only the rollout's own rows, so a reply left out is never matched, even at a device's
// address. The pointer stays valid because m_rows does not grow after the constructor. Null means
// that no row has this address and port.
CFleetDialog::Row* CFleetDialog::FindRow(const Target& target) {
    for (size_t i = 0; i < m_devices; ++i) {
        const Target& device = m_rows[i].report.target;
        if (device.address == target.address && device.port == target.port) {
            return &m_rows[i];
        }
    }
    return nullptr;
}

void CFleetDialog::Refresh() {
    if (!m_started || m_finished) {
        return;
    }
    // Read before the poll: a run that had finished then has nothing left to tell after it.
    const bool finished = m_rollout->Finished();
    FleetSnapshot snapshot = m_rollout->Poll();
    for (const DeviceReport& report : snapshot.endedSincePoll) {
        if (Row* row = FindRow(report.target)) {
            row->report = report;
            row->ended = true;
            // The row's distance from the start of the vector is its list index.
            ShowResult(static_cast<size_t>(row - m_rows.data()));
        }
    }
    int firstRunning = -1;
    int lastRunning = -1;
    for (size_t i = 0; i < m_devices; ++i) {
        Row& row = m_rows[i];
        // Stays empty for a device that is not running, which clears the cell once the device has
        // ended.
        std::string progress;
        for (const RunningDevice& running : snapshot.running) {
            if (running.target.address == row.report.target.address &&
                running.target.port == row.report.target.port) {
                progress = RunningDeviceText(running);
                // A restarting device only waits: the rows in exchange are what to watch.
                if (running.step != RunningDevice::Step::Restarting) {
                    firstRunning = firstRunning < 0 ? static_cast<int>(i) : firstRunning;
                    lastRunning = static_cast<int>(i);
                }
            }
        }
        // Written only on a change, so an idle tick leaves the list alone.
        if (progress != row.progressShown) {
            row.progressShown = progress;
            m_listDevices.SetItemText(static_cast<int>(i), kProgressColumn, progress.c_str());
        }
    }
    // The rows in exchange come into view as further devices start; in between the operator may
    // scroll elsewhere.
    if (lastRunning > m_lastRunningShown) {
        m_lastRunningShown = lastRunning;
        m_listDevices.EnsureVisible(lastRunning, FALSE);
        // Second on purpose: when the running rows do not all fit, the first one ends up visible.
        m_listDevices.EnsureVisible(firstRunning, FALSE);
    }
    // Comes after the poll's results are shown, and returns so that the progress line does not
    // replace the final tally.
    if (finished) {
        Finish();
        return;
    }
    // The replies left out count as done from the start.
    const int leftOut = static_cast<int>(m_rows.size() - m_devices);
    // With 10 devices, 2 of them ended, and 3 replies left out, the line counts 5 of 13.
    snapshot.devices += leftOut;
    snapshot.ended += leftOut;
    SetOverall(FleetProgressLine(snapshot, kStopNow));
}

void CFleetDialog::Finish() {
    // Set first; from here on Refresh returns at once, so this runs a single time.
    m_finished = true;
    // The complete list is applied again over what the polls brought, so the final rows do not
    // depend on any single poll.
    const std::vector<DeviceReport>& reports = m_rollout->Reports();
    for (const DeviceReport& report : reports) {
        if (Row* row = FindRow(report.target)) {
            row->report = report;
            row->ended = true;
        }
    }
    // Goes over all rows, left-out ones included, and empties the progress cells of devices that
    // were still shown as running.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_listDevices.SetItemText(static_cast<int>(i), kProgressColumn, "");
        ShowResult(i);
    }
    SetOverall(FleetOutcomeTally(AllReports()));
    // Takes back the "Stop Now" text that a first press may have left.
    SetDlgItemText(IDC_STOP, kStop);
    GetDlgItem(IDC_STOP)->EnableWindow(FALSE);
    GetDlgItem(IDC_SAVE_REPORT)->EnableWindow(TRUE);
    GetDlgItem(IDC_CLOSE)->EnableWindow(TRUE);
    GetDlgItem(IDC_CLOSE)->SetFocus();
    // The operator already agreed to close in OnCancel, which could not do so while devices were
    // running.
    if (m_closeWhenEnded) {
        EndDialog(IDCANCEL);
    }
}

void CFleetDialog::ShowDetail() {
    const int selected = m_listDevices.GetNextItem(-1, LVNI_SELECTED);
    std::string detail;
    // GetNextItem gives -1 without a selection; the detail then stays empty and clears the line.
    if (selected >= 0 && static_cast<size_t>(selected) < m_rows.size()) {
        const Row& row = m_rows[static_cast<size_t>(selected)];
        detail = PrintableText(row.shown.c_str()) + "  " +
                 (row.ended ? ResultText(row) : row.progressShown);
    }
    if (detail != m_detailShown) {
        m_detailShown = detail;
        SetDlgItemText(IDC_FLEET_DETAIL, detail.c_str());
    }
}

void CFleetDialog::ShowResult(size_t index) {
    const Row& row = m_rows[index];
    const int item = static_cast<int>(index);
    m_listDevices.SetItemText(item, kResultColumn, ResultText(row).c_str());
    // Zero is the mark of a row that has not ended.
    UINT mark = 0;
    if (row.ended) {
        const UpgradeOutcome outcome = row.report.Outcome();
        // Failure is tested first, so NotStarted gets the exclamation mark only if its description
        // does not count it as a failure.
        if (DescribeUpgradeOutcome(outcome).failure) {
            mark = MB_ICONERROR;
        } else if (outcome == UpgradeOutcome::NotStarted) {
            mark = MB_ICONEXCLAMATION;
        } else {
            mark = MB_ICONINFORMATION;
        }
    }
    m_listDevices.SetItemMark(item, mark);
}

std::string CFleetDialog::ResultText(const Row& row) const {
    return row.ended ? DeviceResultText(row.report, m_rollout->Wording()) : std::string();
}

// Builds fresh copies on each call. Left-out rows are included, so the tally and the saved report
// cover the whole list.
std::vector<DeviceReport> CFleetDialog::AllReports() const {
    std::vector<DeviceReport> reports;
    for (const Row& row : m_rows) {
        reports.push_back(row.report);
    }
    return reports;
}

void CFleetDialog::SetOverall(const std::string& text) {
    // Refresh calls this several times a second; an unchanged text is not set again.
    if (text != m_overallShown) {
        m_overallShown = text;
        SetDlgItemText(IDC_FLEET_OVERALL, text.c_str());
    }
}
