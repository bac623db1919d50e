// One fleet run behind a window: the engine's workers run on a thread of their own, so the
// window's thread stays free to repaint and answer, and looks at the run from its timer.
#pragma once

#include "fleet/fleet.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class FleetRun {
public:
    FleetRun(std::vector<ResolvedTarget> targets, FleetSettings settings);
    // A run still going is cut short (its connections closed) and waited for, so no worker
    // or connection outlives the window.
    ~FleetRun();
    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    void Start();
    // The engine's Poll: the running devices and those that ended since the last call.
    FleetSnapshot Poll() { return m_fleet.Poll(); }
    // The user's interrupts, counted: 1 starts no further device, 2 closes the connections.
    void Interrupt(int count) { m_fleet.Interrupt(count); }
    bool Finished() const { return m_finished; }
    // Every device's report in target order, once Finished.
    const std::vector<DeviceReport>& Reports() const { return m_reports; }
    // From Start to the end of the run (or to now while it goes).
    double Seconds() const;

private:
    using Clock = std::chrono::steady_clock;

    Fleet m_fleet;
    std::vector<DeviceReport> m_reports;
    std::atomic<bool> m_finished{false};
    Clock::time_point m_start;
    std::atomic<Clock::rep> m_end{0};
    std::jthread m_thread; // last: joined before the members it uses go
};
