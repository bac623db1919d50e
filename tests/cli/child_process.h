// Runs a program as a child process and collects what it printed, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
    int exitStatus = -1; // -1 when it did not exit normally (signal, time limit)
    std::string out;
    std::string err;
};

// Runs program with arguments; stdout and stderr are pipes, or stderr a terminal when
// stderrTerminal is set. Killed after limitSeconds.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     bool stderrTerminal = false, int limitSeconds = 60);

// The last non-empty line of text.
std::string LastLine(const std::string& text);
