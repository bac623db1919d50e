// The return check of a run: each device that answered success is sought by the discovery
// query through the local address its upgrade connection used, until a reply carries its
// address text and port, or its limit passes. One stream per local address serves every device
// restarting behind it, all on one thread of the watch's own, so that no worker waits out a
// restart and the queries sent do not grow with the number of devices.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A device that just said it restarts answers nothing for a while: the first request of a
// stream goes out a little later than the next ones follow.
inline constexpr std::chrono::milliseconds kReturnFirstQuery{1500};
inline constexpr std::chrono::milliseconds kReturnQueryInterval{2000};

class ReturnWatch {
public:
    using Clock = std::chrono::steady_clock;

    struct Watched {
        size_t index;              // the caller's name for the device
        std::string localAddress;  // dotted, of this PC: the upgrade connection's own end
        std::string address;       // dotted, as its reply carries it
        uint16_t port;             // its boot service's, as its reply carries it
        Clock::time_point verdict; // when it answered success
    };
    struct End {
        enum class Kind { Returned, NoAnswer, NotWaited };
        size_t index;
        Kind kind;
        double seconds = 0; // Returned: from the verdict to the reply
        // NoAnswer: why no query could be sent for it; empty when queries went out.
        std::string problem;
    };
    using Ended = std::function<void(const End&)>;

    // ended is called on the watch's thread as each device's wait ends, one call at a time.
    ReturnWatch(std::chrono::milliseconds limit, Ended ended);
    // Ends the waits left as Cut does, and the thread.
    ~ReturnWatch();
    ReturnWatch(const ReturnWatch&) = delete;
    ReturnWatch& operator=(const ReturnWatch&) = delete;

    void Add(Watched device);
    // The user's second interrupt: every wait ends NotWaited, also those added later.
    void Cut();

private:
    void Run();

    const std::chrono::milliseconds m_limit;
    const Ended m_ended;
    std::mutex m_mutex;
    // Guarded by m_mutex:
    std::condition_variable m_changed;
    std::vector<Watched> m_added; // not yet taken by the thread
    bool m_cut = false;
    bool m_stop = false;
    std::jthread m_thread; // last: started once the members it uses are there
};
