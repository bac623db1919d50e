// The live view of a fleet run on a terminal's stderr: one line per running transfer and an
// overall line, redrawn a few times a second and at once when the terminal is resized. It
// keeps within the terminal: each line cut to its width, and no taller than its height less
// the cursor's line, so that nothing of it scrolls out of reach and stays behind. The device
// lines printed on stdout meanwhile go through it, so that they land above the panel, not
// inside it.
#pragma once

#include "cli/terminal.h"
#include "fleet/run_types.h"

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FleetPanel {
public:
    // Draws on out only when enabled; otherwise Print and Stopping alone do anything.
    // snapshot: the run at this moment (Rollout::Snapshot), from the drawing thread.
    using Snapshots = std::function<FleetSnapshot()>;
    FleetPanel(std::FILE* out, bool enabled, Snapshots snapshot);
    // Takes the panel off the screen.
    ~FleetPanel();
    FleetPanel(const FleetPanel&) = delete;
    FleetPanel& operator=(const FleetPanel&) = delete;

    // line (without newline) on stream, with the panel drawn again below it.
    void Print(std::FILE* stream, const std::string& line);
    // Call once the fleet has taken the user's first interrupt: the overall line tells what
    // happens now at once; without a panel, out gets that line once.
    void Stopping();
    // Whether the panel is drawn (out is a terminal that takes its sequences).
    bool Drawn() const { return m_enabled; }

private:
    void Erase();
    void Draw();

    std::FILE* m_out;
    bool m_enabled;
    Snapshots m_snapshot;
    std::vector<int> m_drawnColumns; // of each line on the screen, top first

    // Draws and Print take turns. Lock order: a fleet's ended call (which prints through
    // the panel), then m_mutex, then the fleet's snapshot lock (Draw). The drawing thread and
    // the resize watch come last, so that they end (request_stop, join) before the rest goes;
    // the watch first, since it wakes the thread.
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_redraw = false;
    std::jthread m_thread;
    std::optional<TerminalResizeWatch> m_resized;
};
