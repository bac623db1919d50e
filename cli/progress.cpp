#include "cli/progress.h"

#include "report/byte_size.h"

#include <string>

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr auto kWaitTick = std::chrono::milliseconds(250);

} // namespace

ProgressDisplay::ProgressDisplay(std::FILE* out, bool enabled) : m_out(out), m_enabled(enabled) {}

ProgressDisplay::~ProgressDisplay() {
    End();
}

void ProgressDisplay::Sent(uint64_t sent, uint64_t total) {
    if (!m_enabled) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!m_started) {
        m_started = true;
        m_start = now;
    } else if (sent < total && now - m_lastDraw < kRedrawEvery) {
        return;
    }
    m_lastDraw = now;
    const double fraction =
        total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const std::string rate =
        seconds > 0 ? ByteSize(static_cast<double>(sent) / seconds) + "/s" : "";
    std::fprintf(m_out, "\r[%s%s] %3d%%  %s / %s  %-12s", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '-').c_str(), static_cast<int>(fraction * 100),
                 ByteSize(static_cast<double>(sent)).c_str(),
                 ByteSize(static_cast<double>(total)).c_str(), rate.c_str());
    std::fflush(m_out);
    m_lineOpen = true;
}

void ProgressDisplay::BeginWaiting() {
    if (!m_enabled) {
        return;
    }
    End();
    m_waiting = true;
    m_waiter = std::thread([this] {
        std::unique_lock lock(m_mutex);
        for (int tick = 0; m_waiting; ++tick) {
            DrawWaiting(tick);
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
        m_waiter.join();
    }
    if (m_lineOpen) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_lineOpen = false;
    }
}

void ProgressDisplay::DrawWaiting(int tick) {
    static constexpr char kSpinner[] = "|/-\\";
    const int seconds = tick * static_cast<int>(kWaitTick.count()) / 1000;
    std::fprintf(m_out, "\r%c waiting for the device's verdict, %d s", kSpinner[tick % 4], seconds);
    std::fflush(m_out);
    m_lineOpen = true;
}
