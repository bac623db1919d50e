// Calls into the user-interface thread from a test's scenario thread. Each call runs a
// function there at the next opportunity (also inside a modal window's event loop) and waits
// for it a bounded time; a call that does not come back in time gives no result and its
// function, run later, touches only what it captured by value.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace gui_thread {

template <class R> struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    std::optional<R> value;
};

struct Nothing {};

// Runs f on the user-interface thread and returns its result, or nothing after timeoutMs.
template <class F>
auto Call(F f, int timeoutMs) -> std::optional<
    std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, Nothing, std::invoke_result_t<F>>> {
    using Result = std::invoke_result_t<F>;
    using Stored = std::conditional_t<std::is_void_v<Result>, Nothing, Result>;
    auto outcome = std::make_shared<Outcome<Stored>>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [outcome, f]() mutable {
            Stored value{};
            if constexpr (std::is_void_v<Result>)
                f();
            else
                value = f();
            std::lock_guard lock(outcome->mutex);
            outcome->value = std::move(value);
            outcome->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(outcome->mutex);
    outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return outcome->value.has_value(); });
    return outcome->value;
}

// Starts f on the user-interface thread and returns once it has begun (true), without waiting
// for it to end: f may open modal windows that the scenario answers afterwards.
template <class F> bool Start(F f, int timeoutMs) {
    auto outcome = std::make_shared<Outcome<Nothing>>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [outcome, f]() mutable {
            {
                std::lock_guard lock(outcome->mutex);
                outcome->started = true;
                outcome->done.notify_all();
            }
            f();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(outcome->mutex);
    return outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return outcome->started; });
}

// Asks check on the user-interface thread every few milliseconds until it holds or
// timeoutMs has passed.
bool WaitFor(const std::function<bool()>& check, int timeoutMs);

} // namespace gui_thread
