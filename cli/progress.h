// What a technician at a terminal sees on stderr during an upgrade: a bar with percent,
// bytes and rate while the image goes out, then an indicator while the device decides. The
// line keeps within the terminal's width and is drawn again at once when that changes.
#pragma once

#include "cli/terminal.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ProgressDisplay {
public:
    // Draws on out only when enabled; otherwise every call does nothing.
    ProgressDisplay(std::FILE* out, bool enabled);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void Sent(uint64_t sent, uint64_t total);
    // Animates until End; the verdict wait blocks the calling thread meanwhile.
    void BeginWaiting();
    // Finishes the current line so that the next output starts on a fresh one.
    void End();

private:
    using Clock = std::chrono::steady_clock;
    // Both with m_mutex held.
    void DrawWaiting(int tick);
    void Show(const std::string& text);

    std::FILE* m_out;
    bool m_enabled;
    bool m_sequences = false; // the terminal follows cursor movement
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
    bool m_started = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_waiting = false;
    bool m_lineOpen = false;
    std::string m_shown; // the open line's text, uncut
    int m_shownColumns = 0;
    std::thread m_waiter;
    // Last, so that it ends first: its calls draw the open line again.
    std::optional<TerminalResizeWatch> m_resized;
};
