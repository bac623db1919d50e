#include "cli/fleet_panel.h"

#include "cli/report_output.h"
#include "cli/terminal_lines.h"
#include "report/fleet_progress.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
// What cuts the running devices once the first interrupt came.
constexpr const char* kCutBy = "Ctrl-C again";

// The panel's lines for a terminal of rows rows (0: as many as needed). The cursor's line
// below the panel takes the last row; running devices that do not fit are counted in a line.
std::vector<std::string> PanelLines(const FleetSnapshot& snapshot, int rows) {
    const size_t room = rows > 0 ? static_cast<size_t>(rows - 1) : snapshot.running.size() + 1;
    if (room == 0) {
        return {};
    }
    size_t shown = snapshot.running.size();
    if (shown + 1 > room) {
        shown = room >= 2 ? room - 2 : 0;
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < shown; ++i) {
        const RunningDevice& device = snapshot.running[i];
        std::string target = TargetText(device.target);
        target.resize(std::max<size_t>(target.size(), 24), ' ');
        lines.push_back("  " + target + " " + RunningDeviceText(device));
    }
    if (shown < snapshot.running.size() && room >= 2) {
        lines.push_back("  ... and " + std::to_string(snapshot.running.size() - shown) + " more");
    }
    lines.push_back(FleetPanelLine(snapshot, kCutBy));
    return lines;
}

} // namespace

FleetPanel::FleetPanel(std::FILE* out, bool enabled, Snapshots snapshot)
    : m_out(out), m_enabled(enabled && EnableTerminalSequences(out)),
      m_snapshot(std::move(snapshot)) {
    if (!m_enabled) {
        return;
    }
    m_thread = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            Erase();
            Draw();
            m_redraw = false;
            m_wake.wait_for(lock, stop, kRedrawEvery, [this] { return m_redraw; });
        }
        Erase();
    });
    m_resized.emplace([this] {
        {
            std::lock_guard lock(m_mutex);
            m_redraw = true;
        }
        m_wake.notify_all();
    });
}

FleetPanel::~FleetPanel() {
    m_resized.reset();
    m_thread.request_stop();
}

void FleetPanel::Print(std::FILE* stream, const std::string& line) {
    std::lock_guard lock(m_mutex);
    Erase();
    PrintLine(stream, line);
    if (m_enabled && !m_thread.get_stop_token().stop_requested()) {
        Draw();
    }
}

void FleetPanel::Stopping() {
    std::lock_guard lock(m_mutex);
    if (m_enabled) {
        m_redraw = true;
        m_wake.notify_all();
    } else {
        PrintLine(m_out, FleetPanelLine(m_snapshot(), kCutBy));
    }
}

void FleetPanel::Erase() {
    if (m_drawnColumns.empty()) {
        return;
    }
    // A terminal made narrower since may have wrapped the lines drawn: each takes the rows
    // its width needs now.
    const int columns = TerminalSizeOf(m_out).columns;
    int rows = 0;
    for (const int width : m_drawnColumns) {
        rows += RowsTaken(width, columns);
    }
    // Up to the panel's first line, then clear from there to the end of the screen.
    std::fprintf(m_out, "\x1b[%dA\r\x1b[J", rows);
    std::fflush(m_out);
    m_drawnColumns.clear();
}

void FleetPanel::Draw() {
    const TerminalSize size = TerminalSizeOf(m_out);
    const int columns = DrawableColumns(size.columns);
    for (const std::string& line : PanelLines(m_snapshot(), size.rows)) {
        int width = 0;
        std::fprintf(m_out, "%s\n", CutToColumns(line, columns, &width).c_str());
        m_drawnColumns.push_back(width);
    }
    std::fflush(m_out);
}
