// Whether a stream goes to a terminal, where progress drawing makes sense, and the terminal's
// size, which the drawing keeps within.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

bool IsTerminal(std::FILE* stream);

// Lets the terminal behind stream follow cursor movement sequences (on a Windows console they
// must be switched on). False when it cannot.
bool EnableTerminalSequences(std::FILE* stream);

// The visible part of the terminal behind stream, in character cells; 0 for what it does not
// tell (not a terminal, or a pseudo-terminal whose size was never set).
struct TerminalSize {
    int columns = 0;
    int rows = 0;
};
TerminalSize TerminalSizeOf(std::FILE* stream);

// Calls resized on a thread of its own after the terminal's size changed (POSIX: SIGWINCH),
// so that what is drawn follows at once. Where the system tells no such change (a Windows
// console), it calls nothing, and the drawing reads the size each time it draws. Only one
// may exist at a time; no call runs once it is destroyed.
class TerminalResizeWatch {
public:
    explicit TerminalResizeWatch(std::function<void()> resized);
    ~TerminalResizeWatch();
    TerminalResizeWatch(const TerminalResizeWatch&) = delete;
    TerminalResizeWatch& operator=(const TerminalResizeWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
