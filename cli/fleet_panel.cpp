#include "cli/fleet_panel.h"

#include "cli/terminal.h"
#include "report/byte_size.h"

#include <chrono>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

std::string DeviceState(const RunningDevice& device) {
    char text[160];
    switch (device.step) {
    case RunningDevice::Step::Connecting:
        return "connecting";
    case RunningDevice::Step::Sending: {
        const double fraction = device.total == 0 ? 0.0
                                                  : static_cast<double>(device.sent) /
                                                        static_cast<double>(device.total);
        const std::string rate =
            device.stepSeconds > 0
                ? ByteSize(static_cast<double>(device.sent) / device.stepSeconds) + "/s"
                : "";
        std::snprintf(text, sizeof text, "%3d%%  %s / %s  %s", static_cast<int>(fraction * 100),
                      ByteSize(static_cast<double>(device.sent)).c_str(),
                      ByteSize(static_cast<double>(device.total)).c_str(), rate.c_str());
        return text;
    }
    case RunningDevice::Step::Waiting:
        std::snprintf(text, sizeof text, "waiting for the device's verdict, %d s",
                      static_cast<int>(device.stepSeconds));
        return text;
    }
    return {};
}

} // namespace

FleetPanel::FleetPanel(std::FILE* out, bool enabled, const Fleet& fleet)
    : m_out(out), m_enabled(enabled && EnableTerminalSequences(out)), m_fleet(fleet) {
    if (!m_enabled) {
        return;
    }
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            Erase();
            Draw();
            m_wake.wait_for(lock, kRedrawEvery, [this] { return m_stopping; });
        }
        Erase();
    });
}

FleetPanel::~FleetPanel() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void FleetPanel::Print(std::FILE* stream, const std::string& line) {
    std::lock_guard lock(m_mutex);
    Erase();
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    if (m_enabled && !m_stopping) {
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
    const std::vector<RunningDevice> running = m_fleet.Running();
    for (const RunningDevice& device : running) {
        std::fprintf(m_out, "  %-24s %s\n", TargetText(device.target).c_str(),
                     DeviceState(device).c_str());
    }
    std::fprintf(m_out, "%d of %d devices done, %zu running\n", m_fleet.EndedCount(),
                 m_fleet.Count(), running.size());
    std::fflush(m_out);
    m_drawnLines = static_cast<int>(running.size()) + 1;
}
