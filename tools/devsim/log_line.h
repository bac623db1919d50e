// The simulated devices' log on standard error: one line per event, each after the local time
// to the millisecond, so that a device's log lines up with what a tool printed meanwhile.
#pragma once

#include <string>

// Writes "HH:MM:SS.mmm text" and a newline as one line, never mixed with another thread's.
void LogLine(const std::string& text);

// Writes text alone on its line, for the lines scripts wait for ("ready").
void LogBareLine(const std::string& text);
