// The user's interrupts (SIGINT and SIGTERM; on a Windows console Ctrl-C, Ctrl-Break and
// closing the console), counted and handed to the program on an ordinary thread, so that it
// can stop in steps: start nothing new on the first, close its connections on the second.
// A hang-up (POSIX SIGHUP: the terminal or the SSH session went away) is no user's decision
// to cut a transfer: at most it counts as the first interrupt, never as a later one.
#pragma once

#include <functional>

class InterruptWatch {
public:
    // Called once per interrupt with the running count (1 for the first, 2 for the second...),
    // in order, one call at a time, never in signal context, and on a thread of its own.
    using Handler = std::function<void(int count)>;

    enum class HangUp {
        FirstInterrupt, // counted when no interrupt came before it; a later one is not
        Ignored,        // never counted: the program goes on as if none came
    };

    // Installs the watch; only one may exist at a time. An interrupt the program was started
    // to ignore (a POSIX job run in the background, a hang-up under nohup) stays ignored.
    InterruptWatch(Handler handler, HangUp hangUp);
    // Puts back what was in place before, except that once a hang-up came further ones stay
    // ignored: the program is then writing its report to whoever is left. No call of the
    // handler runs once this returns.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Interrupts so far.
    int Count() const;
};
