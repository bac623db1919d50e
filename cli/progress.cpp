/*
 * Draws one status line in place: a bar fed by Sent, then a spinner that a second thread redraws
 * until End stops and joins it. Both go through Show, which remembers the text and its width so
 * that the next drawing, or a resize, can replace it. The caller, the spinner's thread and the
 * resize watch may all draw, so m_mutex guards the line's state.
 */
#include "cli/progress.h"

#include "cli/terminal_lines.h"
#include "report/byte_size.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr auto kWaitTick = std::chrono::milliseconds(250);

} // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, bool enabled) : m_out(out), m_enabled(enabled) {
    if (!m_enabled) {
        return;
    }
    m_sequences = EnableTerminalSequences(out);
    // Runs on the watch's thread, hence the lock; once End has closed the line there is nothing to
    // redraw.
    m_resized.emplace([this] {
        std::lock_guard lock(m_mutex);
        if (m_lineOpen) {
            Show(m_shown);
        }
    });
}

ProgressDisplay::~ProgressDisplay() {
    m_resized.reset();
    End();
}

void ProgressDisplay::Sent(uint64_t sent, uint64_t total) {
    if (!m_enabled) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // The first call starts the clock and draws. Later ones within 100 ms of the last drawing are
    // dropped, unless sent has reached total, so that the bar still ends full.
    if (!m_started) {
        m_started = true;
        m_start = now;
    } else if (sent < total && now - m_lastDraw < kRedrawEvery) {
        return;
    }
    m_lastDraw = now;
    // 50 of 200 bytes give 0.25: 7 of the 30 cells (7.5 cut down) and 25%. A total of 0 counts as
    // complete instead of dividing by zero.
    const double fraction =
        total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const std::string rate =
        seconds > 0 ? ByteSize(static_cast<double>(sent) / seconds) + "/s" : "";
    char text[200];
    std::snprintf(text, sizeof text, "[%s%s] %3d%%  %s / %s  %s", std::string(filled, '#').c_str(),
                  std::string(kBarWidth - filled, '-').c_str(), static_cast<int>(fraction * 100),
                  ByteSize(static_cast<double>(sent)).c_str(),
                  ByteSize(static_cast<double>(total)).c_str(), rate.c_str());
    std::lock_guard lock(m_mutex);
    Show(text);
}

void ProgressDisplay::BeginWaiting() {
    if (!m_enabled) {
        return;
    }
    // Joins a spinner thread that still runs, since assigning over a joinable std::thread
    // terminates the program, and closes the bar's line.
    End();
    m_waiting = true;
    m_waiter = std::thread([this] {
        std::unique_lock lock(m_mutex);
        for (int tick = 0; m_waiting; ++tick) {
            DrawWaiting(tick);
            // The wait gives up the lock, so a resize can draw and End can clear m_waiting; the
            // predicate then ends it without sitting out the tick.
            m_wake.wait_for(lock, kWaitTick, [this] { return !m_waiting; });
        }
    });
}

void ProgressDisplay::End() {
    if (m_waiter.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_waiting = false;
        }
        m_wake.notify_all();
        // Joined with the lock released: the thread needs it to wake up and leave its loop.
        m_waiter.join();
    }
    std::lock_guard lock(m_mutex);
    if (m_lineOpen) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_lineOpen = false;
        m_shownColumns = 0;
    }
}

void ProgressDisplay::DrawWaiting(int tick) {
    static constexpr char kSpinner[] = "|/-\\";
    // Counted in ticks, not read from a clock: tick 9 shows 9 * 250 / 1000 = 2 s.
    const int seconds = tick * static_cast<int>(kWaitTick.count()) / 1000;
    Show(std::string(1, kSpinner[tick % 4]) + " waiting for the device's verdict, " +
         std::to_string(seconds) + " s");
}

void ProgressDisplay::Show(const std::string& text) {
    const int columns = TerminalSizeOf(m_out).columns;
    const int drawable = DrawableColumns(columns);
    int width = 0;
    const std::string cut = CutToColumns(text, drawable, &width);
    std::string line;
    if (m_sequences) {
        // A terminal made narrower since may have wrapped the open line: back to its first
        // row, and clear what is left of the longer line drawn before.
        const int rows = RowsTaken(m_shownColumns, columns);
        line = (rows > 1 ? "\x1b[" + std::to_string(rows - 1) + "A" : std::string()) + "\r" + cut +
               "\x1b[J";
    } else {
        // Blanks over what is left of a longer line drawn before, within the width.
        const int before = drawable > 0 ? std::min(m_shownColumns, drawable) : m_shownColumns;
        // After a line of 50 columns, a text of 42 is followed by 8 blanks.
        line = "\r" + cut + std::string(static_cast<size_t>(std::max(before - width, 0)), ' ');
        width = std::max(width, before);
    }
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
    m_shown = text;
    m_shownColumns = width;
    m_lineOpen = true;
}
