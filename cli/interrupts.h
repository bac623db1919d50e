// The user's interrupts (SIGINT and SIGTERM; on a Windows console Ctrl-C, Ctrl-Break and
// closing the console), counted and handed to the program on an ordinary thread, so that it
// can stop in steps: start nothing new on the first, close its connections on the second.
#pragma once

#include <functional>

class InterruptWatch {
public:
    // Called once per interrupt with the running count (1 for the first, 2 for the second...),
    // in order, one call at a time, never in signal context, and on a thread of its own.
    using Handler = std::function<void(int count)>;

    // Installs the watch; only one may exist at a time. An interrupt the program was started
    // to ignore (a POSIX job run in the background) stays ignored.
    explicit InterruptWatch(Handler handler);
    // Puts back what was in place before; no call of the handler runs once this returns.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Interrupts so far.
    int Count() const;
};
