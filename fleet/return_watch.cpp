/*
 * Matches the replies of a network search to the devices waited for and hands the end of each wait
 * to a callback. Add, Cut and the destructor's body only change a queue and two flags under the
 * mutex and wake the thread. The thread moves the queue into a list of its own, so the waits and
 * streams are touched by it alone and need no lock. Each pass keeps one order: take new devices,
 * end the waits that are cut or too old, fit the streams to the waits left, send due queries,
 * report, listen, report again.
 */
#include "fleet/return_watch.h"

#include "protocol/discovery_stream.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace {

// How long one pass listens to each stream: the passes see the deadlines, new devices and
// the user's interrupt.
constexpr int kListenSliceMs = 100;

struct Waiting {
    ReturnWatch::Watched device;
    bool asked = false; // a query went out through its stream since it was added
};

struct Stream {
    explicit Stream(const std::string& localAddress) : discovery(localAddress) {}

    DiscoveryStream discovery;
    ReturnWatch::Clock::time_point nextAsk;
};

std::string NoQueryProblem(const std::string& localAddress) {
    return "no query could be sent through " + localAddress + ": the search socket on UDP port " +
           std::to_string(DISCOVERY_REPLY_PORT) + " cannot be opened there (not an address of " +
           "this PC, or " + kReplyPortTaken + ")";
}

} // namespace

ReturnWatch::ReturnWatch(std::chrono::milliseconds limit, Ended ended)
    : m_limit(limit), m_ended(std::move(ended)), m_thread([this] { Run(); }) {}

// m_cut is set along with m_stop so that the thread does not sit out the limits left: its next
// pass ends every wait NotWaited. The join is in m_thread's own destructor, which runs first among
// the members because it is declared last, so the mutex and the callback outlive the thread. The
// callback may therefore still be called while this destructor runs.
ReturnWatch::~ReturnWatch() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_cut = true;
    }
    m_changed.notify_all();
}

void ReturnWatch::Add(Watched device) {
    {
        std::lock_guard lock(m_mutex);
        m_added.push_back(std::move(device));
    }
    m_changed.notify_all();
}

void ReturnWatch::Cut() {
    {
        std::lock_guard lock(m_mutex);
        m_cut = true;
    }
    m_changed.notify_all();
}

void ReturnWatch::Run() {
    std::vector<Waiting> waiting;
    std::map<std::string, std::unique_ptr<Stream>> streams; // by local address
    for (;;) {
        bool cut = false;
        {
            std::unique_lock lock(m_mutex);
            // Sleeps only while nothing waits and nothing was added; with a device waiting the
            // condition holds at once and the pass goes on.
            m_changed.wait(lock, [&] { return m_stop || !waiting.empty() || !m_added.empty(); });
            for (Watched& device : m_added) {
                waiting.push_back({std::move(device)});
            }
            m_added.clear();
            // Tested after the queue was taken, so that a device added before the stop still gets
            // its End.
            if (m_stop && waiting.empty()) {
                return;
            }
            cut = m_cut;
        }
        const Clock::time_point now = Clock::now();
        std::vector<End> ends;
        std::erase_if(waiting, [&](const Waiting& wait) {
            // The cut is tested before the limit: a device whose time ran out in the same pass is
            // reported NotWaited.
            if (cut) {
                ends.push_back({wait.device.index, End::Kind::NotWaited, 0, {}});
            } else if (now - wait.device.verdict >= m_limit) {
                ends.push_back({wait.device.index, End::Kind::NoAnswer, 0,
                                wait.asked ? "" : NoQueryProblem(wait.device.localAddress)});
            } else {
                return false;
            }
            return true;
        });
        // A stream lives while a device waits behind it; a new one asks first a little later.
        std::erase_if(streams, [&](const auto& entry) {
            return std::none_of(waiting.begin(), waiting.end(), [&](const Waiting& wait) {
                return wait.device.localAddress == entry.first;
            });
        });
        for (const Waiting& wait : waiting) {
            if (!streams.contains(wait.device.localAddress)) {
                auto stream = std::make_unique<Stream>(wait.device.localAddress);
                stream->nextAsk = now + kReturnFirstQuery;
                streams.emplace(wait.device.localAddress, std::move(stream));
            }
        }
        for (auto& [local, stream] : streams) {
            // A port another search holds now may be free at the next request.
            if (now >= stream->nextAsk && stream->discovery.Open()) {
                stream->discovery.Ask();
                // One query serves every device behind this address, also one that joined an
                // existing stream a moment ago.
                for (Waiting& wait : waiting) {
                    wait.asked = wait.asked || wait.device.localAddress == local;
                }
            }
            // Moves on even when Open failed, so that a taken port is tried again after two
            // seconds and not in every pass.
            if (now >= stream->nextAsk) {
                stream->nextAsk = now + kReturnQueryInterval;
            }
        }
        // Called without the mutex held, so that the callback may call Add or Cut without a
        // deadlock, and before the listening, so that these ends do not wait for it.
        for (const End& end : ends) {
            m_ended(end);
        }
        ends.clear();
        if (streams.empty()) {
            continue;
        }
        // The streams are listened to in turn and share the 100 ms: three get 33 ms each. With 20
        // the share would be 5 ms, so the floor of 10 applies and the pass takes about 200 ms.
        const int sliceMs = std::max(10, kListenSliceMs / static_cast<int>(streams.size()));
        for (auto& [address, stream] : streams) {
            const std::string& local = address; // a lambda cannot name a structured binding
            stream->discovery.Listen(sliceMs, [&](const DeviceRecord& record) {
                const Clock::time_point heard = Clock::now();
                // Removing the wait at once means that a second reply from the same device ends
                // nothing. A stream left with no device stays until the next pass, since the map
                // is being walked here.
                std::erase_if(waiting, [&](const Waiting& wait) {
                    if (wait.device.localAddress != local ||
                        wait.device.address != record.address ||
                        static_cast<int32_t>(wait.device.port) != record.port) {
                        return false;
                    }
                    ends.push_back(
                        {wait.device.index,
                         End::Kind::Returned,
                         std::chrono::duration<double>(heard - wait.device.verdict).count(),
                         {}});
                    return true;
                });
            });
        }
        for (const End& end : ends) {
            m_ended(end);
        }
    }
}
