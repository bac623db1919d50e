#include "cli/fleet_panel.h"

#include "cli/terminal.h"
#include "report/fleet_progress.h"

#include <chrono>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

} // namespace

FleetPanel::FleetPanel(std::FILE* out, bool enabled, const Fleet& fleet)
    : m_out(out), m_enabled(enabled && EnableTerminalSequences(out)), m_fleet(fleet) {
    if (!m_enabled) {
        return;
    }
    m_thread = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            Erase();
            Draw();
            m_wake.wait_for(lock, stop, kRedrawEvery, [] { return false; });
        }
        Erase();
    });
}

FleetPanel::~FleetPanel() {
    m_thread.request_stop();
}

void FleetPanel::Print(std::FILE* stream, const std::string& line) {
    std::lock_guard lock(m_mutex);
    Erase();
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    if (m_enabled && !m_thread.get_stop_token().stop_requested()) {
        Draw();
    }
}

void FleetPanel::Erase() {
    if (m_drawnLines > 0) {
        // Up to the panel's first line, then clear from there to the end of the screen.
        std::fprintf(m_out, "\x1b[%dA\r\x1b[J", m_drawnLines);
        std::fflush(m_out);
        m_drawnLines = 0;
    }
}

void FleetPanel::Draw() {
    const FleetSnapshot snapshot = m_fleet.Snapshot();
    for (const RunningDevice& device : snapshot.running) {
        std::fprintf(m_out, "  %-24s %s\n", TargetText(device.target).c_str(),
                     RunningDeviceText(device).c_str());
    }
    std::fprintf(m_out, "%s\n", FleetProgressLine(snapshot).c_str());
    std::fflush(m_out);
    m_drawnLines = static_cast<int>(snapshot.running.size()) + 1;
}
