/*
 * Writes lines to standard error, with or without the local time in front, under one mutex that
 * keeps lines from different threads apart.
 */
#include "tools/devsim/log_line.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Also what makes std::localtime's shared result safe: only log lines ask for it.
std::mutex g_logging;

// Called with g_logging held.
void WriteLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace

void LogLine(const std::string& text) {
    // Taken before the lock, so a line that has to wait for another thread still shows when it was
    // logged, even if it then lands after a later one.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::lock_guard lock(g_logging);
    const std::tm* local = std::localtime(&seconds);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", local->tm_hour, local->tm_min,
                  local->tm_sec, static_cast<int>(milliseconds));
    WriteLine(std::string(time) + " " + text);
}

void LogBareLine(const std::string& text) {
    std::lock_guard lock(g_logging);
    WriteLine(text);
}
