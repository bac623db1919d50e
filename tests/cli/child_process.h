// Runs a program as a child process and collects what it printed, for end-to-end tests.
#pragma once

#include <string>
#include <sys/types.h>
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

// A program left running beside the test (a simulated device), whose stderr is collected.
class BackgroundChild {
public:
    BackgroundChild(const std::string& program, const std::vector<std::string>& arguments);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    // True once stderr holds text, false when limitMs passed or the child ended first.
    bool WaitForText(const std::string& text, int limitMs);
    // Sends the signal and waits for the end: the exit status, or -1 when it did not exit
    // by itself within limitMs (it is killed then).
    int Stop(int signal, int limitMs);
    const std::string& Err() const { return m_err; }

private:
    // Reads what stderr has within limitMs; false at its end.
    bool ReadSome(int limitMs);

    pid_t m_pid = -1;
    int m_errFd = -1;
    std::string m_err;
};
