// The live view of a fleet run on a terminal's stderr: one line per running
// transfer and an overall line, redrawn a few times a second. The device lines printed on
// stdout meanwhile go through it, so that they land above the panel, not inside it.
#pragma once

#include "fleet/fleet.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class FleetPanel {
public:
    // Draws on out only when enabled; otherwise Print alone does anything.
    FleetPanel(std::FILE* out, bool enabled, const Fleet& fleet);
    // Takes the panel off the screen.
    ~FleetPanel();
    FleetPanel(const FleetPanel&) = delete;
    FleetPanel& operator=(const FleetPanel&) = delete;

    // line (without newline) on stream, with the panel drawn again below it.
    void Print(std::FILE* stream, const std::string& line);

private:
    void Erase();
    void Draw();

    std::FILE* m_out;
    bool m_enabled;
    const Fleet& m_fleet;
    int m_drawnLines = 0;

    // Draws and Print take turns. Lock order: a fleet's ended call (which prints through
    // the panel), then m_mutex, then the fleet's snapshot lock (Draw). The drawing thread is
    // the last member, so that it ends (request_stop, join) before the rest goes.
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};
