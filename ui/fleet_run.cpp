/*
 * Runs the fleet on its own thread and publishes the outcome through atomics that the window's
 * thread reads.
 */
#include "ui/fleet_run.h"

#include <utility>

FleetRun::FleetRun(std::vector<ResolvedTarget> targets, FleetSettings settings)
    : m_fleet(std::move(targets), std::move(settings)) {}

FleetRun::~FleetRun() {
    // The jthread member's own destructor joins afterwards; a run never started has nothing to
    // interrupt.
    if (m_thread.joinable() && !m_finished) {
        m_fleet.Interrupt(2);
    }
}

void FleetRun::Start() {
    m_start = Clock::now();
    m_thread = std::jthread([this] {
        m_reports = m_fleet.Run();
        m_end = (Clock::now() - m_start).count();
        // Set last, so whoever sees it true also sees the reports and end time.
        m_finished = true;
    });
}

double FleetRun::Seconds() const {
    const Clock::duration elapsed =
        m_finished ? Clock::duration(m_end.load()) : Clock::now() - m_start;
    return std::chrono::duration<double>(elapsed).count();
}
