/*
 * Polls a condition on the user-interface thread through Call, giving each attempt only the time
 * still left, so that one deadline bounds the whole wait.
 */
#include "tests/ui/qt/gui_thread.h"

#include <thread>

bool gui_thread::WaitFor(const std::function<bool()>& check, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A zero or negative timeoutMs ends here before check is asked even once.
        if (left.count() <= 0)
            return false;
        if (Call(check, static_cast<int>(left.count())).value_or(false))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
