// The boot service of a simulated device: takes one firmware image per connection and
// answers with the 8-byte verdict, or misbehaves in one chosen way so that every failure
// path of the upgrade exchange can be shown on loopback.
#pragma once

#include "net/socket_utils.h"
#include "protocol/upgrade_wire.h"
#include "tools/devsim/connection_gauge.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the device does once the whole image has arrived.
enum class BootVerdict {
    Reply,     // the 8-byte verdict
    NoReply,   // nothing, holding the connection open until the tool closes it
    Close,     // close the connection without a word
    HalfReply, // only the first 4 bytes, then silence with the connection open
};

struct BootBehaviour {
    BootVerdict verdict = BootVerdict::Reply;
    uint32_t status = 0;
    bool wrongMagic = false;
    int replyDelayMs = 0;
    int readRateBytesPerSecond = 0; // 0: as fast as the connection delivers
    int stallMs = 0;
    int64_t stallAfterBytes = -1; // -1: half the image
    int64_t resetAfterBytes = -1; // -1: never reset
    // The verdict as soon as this much of the image came, then a reset; -1: once it is whole.
    int64_t verdictAfterBytes = -1;
    // After a success verdict the device restarts: for this long its boot service refuses
    // connections and it answers no search; 0: it goes on at once.
    int restartSeconds = 0;
    bool noReturn = false; // after a success verdict, it never answers again
};

struct BootServiceOptions {
    std::string address = "127.0.0.1";
    uint16_t port = DEFAULT_DEVICE_PORT; // 0: any free port, see BootService::Port
    std::string storeFolder;             // empty: the image is not kept
    bool digest = true;                  // SHA-256 of each complete image
    // 0 keeps the system's default; a small buffer lets a slow or stalled device push back
    // on the sender at once instead of after megabytes.
    int receiveBufferBytes = 0;
    BootBehaviour behaviour;
    // Shared by the devices whose connections it counts together; null: not counted.
    std::shared_ptr<ConnectionGauge> gauge;
};

// What one connection brought.
struct BootSession {
    int headerBytes = 0; // 0..8 bytes of the header that arrived
    unsigned char header[kUpgradeHeaderSize] = {};
    bool magicOk = false;
    uint32_t length = 0;
    uint64_t imageBytes = 0;
    bool imageComplete = false;
    // The tool reset the connection (a receive failed) instead of ending it in order.
    bool reset = false;
    std::string sha256; // of a complete image, when digests are on
    std::string storedPath;
    bool verdictSent = false; // the whole 8-byte verdict went out
};

class BootService {
public:
    explicit BootService(BootServiceOptions options);
    ~BootService();
    BootService(const BootService&) = delete;
    BootService& operator=(const BootService&) = delete;

    // Binds, listens and serves connections one after another on a thread of its own.
    // False (after a log line) when the address cannot be bound.
    bool Start();
    // Ends the connection in hand, if any, and stops listening.
    void Stop();
    // Tells the service to stop without waiting for it, so that many stop together; Stop
    // (or the destructor) then waits.
    void RequestStop() { m_stopping = true; }
    // The bound port, also when the options asked for any free one.
    uint16_t Port() const { return m_port; }
    // False while the device restarts after a success verdict (and for good with noReturn):
    // then it refuses connections, and its discovery replies are not sent.
    bool Answering() const { return m_answering; }

    // The sessions kept: a device serves upgrade after upgrade for as long as it runs, so only
    // the latest are, and its memory stays the same however many it served.
    static constexpr size_t kKeptSessions = 100;

    // True once `count` connections have ended, false when timeoutMs passed first.
    bool WaitForSessions(size_t count, int timeoutMs) const;
    // The connections ended so far.
    size_t SessionCount() const;
    // The latest kKeptSessions of them at most, oldest first.
    std::vector<BootSession> Sessions() const;

private:
    // The listening socket on the device's address and m_port; kNoSocket after a log line.
    Socket Listen();
    void Serve();
    // Before a verdict goes out: true when it is a success that makes the device restart, which
    // has gone quiet then, its listener closed.
    bool GoQuietForRestart();
    std::string RestartText() const;
    // Waits out the restart, then listens again.
    void ComeBack();
    void ServeConnection(Socket s);
    bool ReceiveImage(Socket s, BootSession* session);
    void AnswerAndHold(Socket s, BootSession* session);
    // Sends the whole 8-byte verdict; whether it went out.
    bool SendVerdict(Socket s);
    void LetVerdictOut(Socket s);
    std::string VerdictText() const;
    int ReceiveSome(Socket s, char* buffer, int count);
    int Receive(Socket s, char* buffer, int count);
    void HoldUntilClosed(Socket s, int limitMs);
    // Closes s in order, or with a reset.
    void EndConnection(Socket s, bool reset = false);
    void Pause(int ms);
    void Record(const BootSession& session);
    void Log(const std::string& text) const;

    BootServiceOptions m_options;
    Socket m_listener = kNoSocket;
    uint16_t m_port = 0;
    std::string m_name;
    int m_imageCount = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_receiving; // held while receiving, for the gauge's look at the connection
    std::atomic<bool> m_resetSeen{false}; // by the gauge's look at the connection in hand
    std::atomic<bool> m_answering{true};
    std::chrono::steady_clock::time_point m_restartEnds; // while not answering, unless noReturn

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<BootSession> m_sessions;
    size_t m_sessionCount = 0;
};
