/*
 * Plays a device's boot service on one thread, which accepts a connection, reads header and image,
 * and answers or misbehaves as m_options.behaviour says. Serve hands each connection to
 * ServeConnection, which goes through ReceiveImage and AnswerAndHold and ends in Record, where
 * waiting callers are woken. A success verdict may close the listener, and Serve then calls
 * ComeBack until it is open again. Waits are cut into slices of at most kSliceMs so that
 * m_stopping is noticed soon. The thread uses m_listener without a lock, so it is set before the
 * thread starts and closed by Stop after the join.
 */
#include "tools/devsim/boot_service.h"

#include "net/send_queue.h"
#include "net/socket_api.h"
#include "net/socket_utils.h"
#include "protocol/sha256.h"
#include "tools/devsim/log_line.h"
#include "tools/devsim/socket_reuse.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

constexpr int kSliceMs = 100;      // how often waits look at the stop flag
constexpr int kChunkBytes = 65536; // largest single receive
// Limits both the sending of a verdict and, in LetVerdictOut, the wait for it to be acknowledged.
constexpr int kReplyBudgetMs = 2000;
constexpr int kLingerAfterVerdictMs = 5000;
// A wrong reply magic: the right bytes in the wrong order.
constexpr uint32_t kWrongMagic = 0x03DDCCAA;

std::string PeerText(Socket s) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return "an unknown peer";
    }
    return std::string(inet_ntoa(peer.sin_addr)) + ":" + std::to_string(ntohs(peer.sin_port));
}

// Eight digits with leading zeros: 255 gives 0x000000FF. With the prefix and the terminator that
// takes 11 of the 16 characters.
std::string HexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

UpgradeReply Reply(const BootBehaviour& behaviour) {
    return {behaviour.wrongMagic ? kWrongMagic : UPGRADE_MAGIC, behaviour.status};
}

} // namespace

BootService::BootService(BootServiceOptions options) : m_options(std::move(options)) {}

// Stop joins the thread; destroying a std::thread that is still joinable would end the program.
BootService::~BootService() {
    Stop();
}

bool BootService::Start() {
    m_port = m_options.port;
    // Named before Listen so that its failure lines carry a name, and once more after it, because
    // a requested port 0 has become the real one by then.
    m_name = m_options.address + ":" + std::to_string(m_port);
    m_listener = Listen();
    if (m_listener == kNoSocket) {
        return false;
    }
    m_name = m_options.address + ":" + std::to_string(m_port);
    Log("boot service listening");
    m_thread = std::thread([this] { Serve(); });
    return true;
}

// Serves both Start and ComeBack. It leaves the bound port in m_port, so a device that asked for
// any free port comes back from a restart on the port it had before.
Socket BootService::Listen() {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_port);
    local.sin_addr.s_addr = inet_addr(m_options.address.c_str());
    if (local.sin_addr.s_addr == INADDR_NONE) {
        Log("not an IPv4 address");
        return kNoSocket;
    }
    const Socket s = OpenSocket(SOCK_STREAM);
    if (s == kNoSocket) {
        Log("no socket");
        return kNoSocket;
    }
    AllowQuickRebind(s);
    if (m_options.receiveBufferBytes > 0) {
        // Set before listening so that accepted connections start with it.
        setsockopt(s, SOL_SOCKET, SO_RCVBUF,
                   reinterpret_cast<const char*>(&m_options.receiveBufferBytes),
                   sizeof m_options.receiveBufferBytes);
    }
    socklen_t length = sizeof local;
    // The calls run in this order and stop at the first failure. getsockname overwrites local with
    // the address really bound, which is where the port comes from when 0 was asked for.
    // Connections that arrive while another is being served wait in the listen queue.
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(s, 4) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        Log("cannot listen (address not local or port in use)");
        closesocket(s);
        return kNoSocket;
    }
    // A waiting connection can vanish between WaitSocket and accept; on a blocking listener accept
    // would then hang and Stop would wait for it.
    SetNonBlocking(s, 1);
    m_port = ntohs(local.sin_port);
    return s;
}

// The flag goes up first so that the thread leaves its loops, and the listener is closed after the
// join, when nobody else uses it. A second call finds no thread and no listener, and logs nothing.
void BootService::Stop() {
    m_stopping = true;
    const bool serving = m_thread.joinable();
    if (serving) {
        m_thread.join();
    }
    if (m_listener != kNoSocket) {
        closesocket(m_listener);
        m_listener = kNoSocket;
    }
    if (serving) {
        Log("boot service stopped");
    }
}

// Compares with the count of all ended sessions, not with the number kept, so count may exceed
// kKeptSessions.
bool BootService::WaitForSessions(size_t count, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_sessionCount >= count; });
}

size_t BootService::SessionCount() const {
    std::lock_guard lock(m_mutex);
    return m_sessionCount;
}

std::vector<BootSession> BootService::Sessions() const {
    std::lock_guard lock(m_mutex);
    return {m_sessions.begin(), m_sessions.end()};
}

void BootService::Serve() {
    while (!m_stopping) {
        if (!m_answering) {
            ComeBack();
            continue;
        }
        // A timeout and an error both lead back to the loop's test of m_stopping.
        if (WaitSocket(m_listener, 0, kSliceMs) <= 0) {
            continue;
        }
        const Socket s = accept(m_listener, nullptr, nullptr);
        if (s != kNoSocket) {
            ServeConnection(s);
        }
    }
}

// A device restarting into a new image answers nothing: with the listener closed its boot
// service refuses connections, and its discovery replies stay unsent (Answering). It goes
// quiet before its verdict leaves, so that whoever reads the verdict finds it restarting.
bool BootService::GoQuietForRestart() {
    const BootBehaviour& behaviour = m_options.behaviour;
    // A restart needs status 0, the right magic, and either restartSeconds or noReturn. With
    // status 5 and restartSeconds 10 the device goes on answering at once.
    if (behaviour.status != 0 || behaviour.wrongMagic ||
        (behaviour.restartSeconds == 0 && !behaviour.noReturn)) {
        return false;
    }
    // Cleared before the listener closes, so Answering does not claim a device whose port already
    // refuses. Serve sees it too and turns to ComeBack instead of waiting on the closed socket.
    m_answering = false;
    closesocket(m_listener);
    m_listener = kNoSocket;
    m_restartEnds =
        std::chrono::steady_clock::now() + std::chrono::seconds(behaviour.restartSeconds);
    return true;
}

std::string BootService::RestartText() const {
    const BootBehaviour& behaviour = m_options.behaviour;
    return behaviour.noReturn ? "restarting, and never answering again"
                              : "restarting for " + std::to_string(behaviour.restartSeconds) + " s";
}

// Does one short step per call and relies on Serve to call it again, so a stop request is seen
// between steps even in a restart of 86400 seconds.
void BootService::ComeBack() {
    if (m_options.behaviour.noReturn) {
        Pause(kSliceMs);
        return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_restartEnds - std::chrono::steady_clock::now());
    if (left.count() > 0) {
        Pause(static_cast<int>(std::min<int64_t>(left.count(), kSliceMs)));
        return;
    }
    // Listening comes before m_answering is set, so that whoever finds the device answering can
    // also connect to it.
    m_listener = Listen();
    if (m_listener == kNoSocket) {
        // Tried again a moment later: the port may be held for an instant.
        m_restartEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMs);
        return;
    }
    m_answering = true;
    Log("answering again");
}

// Each path closes the socket once and then records the session once: here when the header fails,
// in ReceiveImage when that returns false, otherwise in AnswerAndHold. Recording last means that
// whoever waits for the session finds its connection already closed.
void BootService::ServeConnection(Socket s) {
    SetNonBlocking(s, 1);
    // Cleared before the gauge gets the pointer; a reset seen on the previous connection would
    // otherwise be charged to this one.
    m_resetSeen = false;
    std::string opened = "connection from " + PeerText(s);
    if (m_options.gauge) {
        const int open = m_options.gauge->Opened(s, &m_receiving, &m_resetSeen);
        opened += " (connections open: " + std::to_string(open) +
                  ", at most: " + std::to_string(m_options.gauge->Peak()) + ")";
    }
    Log(opened);
    BootSession session;
    // TCP may deliver the header in pieces: after 3 of 8 bytes the next receive asks for the other
    // 5, so no image byte is taken with it.
    while (session.headerBytes < kUpgradeHeaderSize) {
        const int got =
            ReceiveSome(s, reinterpret_cast<char*>(session.header) + session.headerBytes,
                        kUpgradeHeaderSize - session.headerBytes);
        if (got <= 0) {
            // The gauge's peek may have met the reset first, after which a receive here can look
            // like an ordinary end; m_resetSeen keeps that knowledge. A result of 0 also comes
            // from a stop request.
            session.reset = got < 0 || m_resetSeen;
            break;
        }
        session.headerBytes += got;
    }
    if (session.headerBytes < kUpgradeHeaderSize) {
        Log("connection ended after " + std::to_string(session.headerBytes) + " header bytes");
        EndConnection(s);
        Record(session);
        return;
    }
    session.magicOk = DecodeUpgradeHeader(session.header, &session.length);
    if (!session.magicOk) {
        Log("header with wrong magic, closing");
        EndConnection(s);
        Record(session);
        return;
    }
    Log("header: image of " + std::to_string(session.length) + " bytes");
    if (ReceiveImage(s, &session)) {
        AnswerAndHold(s, &session);
    }
    Record(session);
}

// False when the connection ended (or was reset) before the whole image came; it is closed then.
bool BootService::ReceiveImage(Socket s, BootSession* session) {
    const BootBehaviour& behaviour = m_options.behaviour;
    const uint64_t length = session->length;
    // Half is rounded down: an image of 1001 bytes stalls after 500.
    const uint64_t stallAt = behaviour.stallAfterBytes >= 0
                                 ? static_cast<uint64_t>(behaviour.stallAfterBytes)
                                 : length / 2;
    // A stall, reset or early verdict placed at or beyond the image's length does not happen, so
    // an empty image has none of them.
    bool stallPending = behaviour.stallMs > 0 && stallAt < length;
    const bool resetPending =
        behaviour.resetAfterBytes >= 0 && static_cast<uint64_t>(behaviour.resetAfterBytes) < length;
    const uint64_t resetAt = resetPending ? static_cast<uint64_t>(behaviour.resetAfterBytes) : 0;
    const bool verdictPending = behaviour.verdictAfterBytes >= 0 &&
                                static_cast<uint64_t>(behaviour.verdictAfterBytes) < length;
    const uint64_t verdictAt =
        verdictPending ? static_cast<uint64_t>(behaviour.verdictAfterBytes) : 0;

    std::ofstream store;
    if (!m_options.storeFolder.empty()) {
        // The counter gives every image of this service object its own name, even when a device
        // takes many.
        const std::string name = m_options.address + "-" + std::to_string(m_port) + "-" +
                                 std::to_string(++m_imageCount) + ".bin";
        // Set as soon as the file opens, so a session that breaks off midway still names the file
        // with its partial image.
        session->storedPath = (std::filesystem::path(m_options.storeFolder) / name).string();
        store.open(session->storedPath, std::ios::binary);
        if (!store) {
            Log("cannot write " + session->storedPath);
            session->storedPath.clear();
        }
    }
    Sha256 digest;
    std::vector<char> buffer(kChunkBytes);
    while (session->imageBytes < length) {
        // Every pending event caps wanted so that imageBytes lands exactly on its position, since
        // the tests below use ==. With a reset at 100000 of 200000 bytes, full reads of 65536 and
        // 34464 lead up to it. When events share a position, the reset goes before the verdict and
        // the verdict before the stall.
        uint64_t wanted = std::min<uint64_t>(length - session->imageBytes, kChunkBytes);
        if (resetPending) {
            if (session->imageBytes == resetAt) {
                Log("resetting the connection after " + std::to_string(resetAt) + " image bytes");
                // As a device that crashed or rebooted would.
                EndConnection(s, true);
                return false;
            }
            wanted = std::min(wanted, resetAt - session->imageBytes);
        }
        if (verdictPending) {
            if (session->imageBytes == verdictAt) {
                // As a device that gives its word at once and restarts.
                const bool restarting = GoQuietForRestart();
                session->verdictSent = SendVerdict(s);
                // EndConnection resets the connection just after, and that could discard a verdict
                // still waiting to be sent.
                LetVerdictOut(s);
                Log((session->verdictSent ? "sent " : "could not send the ") + VerdictText() +
                    " after " + std::to_string(verdictAt) + " of " + std::to_string(length) +
                    " image bytes, resetting the connection");
                EndConnection(s, true);
                if (restarting) {
                    Log(RestartText());
                }
                return false;
            }
            wanted = std::min(wanted, verdictAt - session->imageBytes);
        }
        if (stallPending) {
            if (session->imageBytes == stallAt) {
                Log("stalling for " + std::to_string(behaviour.stallMs) + " ms after " +
                    std::to_string(stallAt) + " image bytes");
                Pause(behaviour.stallMs);
                // imageBytes has not moved, so without clearing this the loop would stall at the
                // same byte again and again. The continue then works out wanted afresh without the
                // stall's cap.
                stallPending = false;
                continue;
            }
            wanted = std::min(wanted, stallAt - session->imageBytes);
        }
        // At 1000 bytes per second this asks for 50 bytes and later pauses 50 ms. The minimum of 1
        // matters below 20 bytes per second: a rate of 5 would give 0, and a receive of 0 bytes
        // would be taken for the end of the connection.
        if (behaviour.readRateBytesPerSecond > 0) {
            // Twenty reads a second, each followed by the pause that keeps the rate.
            wanted = std::min<uint64_t>(wanted, std::max(1, behaviour.readRateBytesPerSecond / 20));
        }
        const int got = ReceiveSome(s, buffer.data(), static_cast<int>(wanted));
        if (got <= 0) {
            session->reset = got < 0 || m_resetSeen;
            Log(std::string(session->reset ? "connection reset" : "connection ended") + " after " +
                std::to_string(session->imageBytes) + " of " + std::to_string(length) +
                " image bytes");
            EndConnection(s);
            return false;
        }
        session->imageBytes += static_cast<uint64_t>(got);
        if (m_options.digest) {
            digest.Update(buffer.data(), static_cast<size_t>(got));
        }
        if (store) {
            store.write(buffer.data(), got);
        }
        if (behaviour.readRateBytesPerSecond > 0) {
            // Based on what really came, not on what was asked for: 20 bytes at 1000 per second
            // pause 20 ms.
            Pause(static_cast<int>(static_cast<int64_t>(got) * 1000 /
                                   behaviour.readRateBytesPerSecond));
        }
    }
    session->imageComplete = true;
    std::string line = "image complete: " + std::to_string(length) + " bytes";
    if (m_options.digest) {
        session->sha256 = digest.FinishHex();
        line += ", sha256 " + session->sha256;
    }
    if (store) {
        store.close();
        line += ", stored as " + session->storedPath;
    }
    Log(line);
    return true;
}

void BootService::AnswerAndHold(Socket s, BootSession* session) {
    const BootBehaviour& behaviour = m_options.behaviour;
    // The delay runs before GoQuietForRestart, so the device still counts as answering while it
    // waits.
    if (behaviour.replyDelayMs > 0) {
        Log("waiting " + std::to_string(behaviour.replyDelayMs) + " ms before the verdict");
        Pause(behaviour.replyDelayMs);
    }
    const std::string verdict = VerdictText();
    switch (behaviour.verdict) {
    case BootVerdict::Reply: {
        const bool restarting = GoQuietForRestart();
        // Told first: the tool may close and connect again before this thread runs on.
        if (m_options.gauge) {
            m_options.gauge->VerdictDue(s);
        }
        session->verdictSent = SendVerdict(s);
        Log(session->verdictSent ? "sent " + verdict : "could not send the " + verdict);
        if (restarting) {
            Log(RestartText());
        }
        // The tool closes first; a tool that never does is let go after a while.
        HoldUntilClosed(s, kLingerAfterVerdictMs);
        break;
    }
    // Sends 4 of the 8 bytes. GoQuietForRestart is not called here, nor for NoReply and Close, so
    // these verdicts start no restart whatever restartSeconds and noReturn say.
    case BootVerdict::HalfReply: {
        unsigned char reply[kUpgradeReplySize];
        EncodeUpgradeReply(Reply(behaviour), reply);
        SendAll(s, reinterpret_cast<const char*>(reply), kUpgradeReplySize / 2, kReplyBudgetMs);
        Log("sent the first half of the " + verdict + ", then silence");
        HoldUntilClosed(s, -1);
        break;
    }
    case BootVerdict::NoReply:
        Log("holding the connection without a verdict");
        // The limit of -1 means no time limit: the tool's close, a failed wait or receive, or a
        // stop request ends the hold.
        HoldUntilClosed(s, -1);
        break;
    case BootVerdict::Close:
        Log("closing without a verdict");
        break;
    }
    EndConnection(s);
    Log("connection closed");
}

bool BootService::SendVerdict(Socket s) {
    unsigned char reply[kUpgradeReplySize];
    EncodeUpgradeReply(Reply(m_options.behaviour), reply);
    // A verdict sent in part within the time budget counts as not sent.
    return SendAll(s, reinterpret_cast<const char*>(reply), kUpgradeReplySize, kReplyBudgetMs) ==
           kUpgradeReplySize;
}

// A reset drops what the connection still holds: the verdict goes out first, as far as the
// system tells.
void BootService::LetVerdictOut(Socket s) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyBudgetMs);
    while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
        // Polled each millisecond until nothing is unacknowledged. When the system gives no figure
        // there is nothing to wait for, and the deadline covers a peer that does not acknowledge.
        const std::optional<uint64_t> queued = UnacknowledgedBytes(s, kUpgradeReplySize);
        if (!queued || *queued == 0) {
            return;
        }
        SleepMilliseconds(1);
    }
}

std::string BootService::VerdictText() const {
    const BootBehaviour& behaviour = m_options.behaviour;
    return "verdict status " + std::to_string(behaviour.status) +
           (behaviour.wrongMagic ? " with a wrong magic " + HexWord(kWrongMagic) : "");
}

// One receive of up to count bytes once data is there: its result, or 0 when stopping.
int BootService::ReceiveSome(Socket s, char* buffer, int count) {
    while (!m_stopping) {
        // The wait happens outside m_receiving, so the gauge can look at the connection while this
        // thread is idle; Receive takes the lock just for the recv itself.
        const int ready = WaitSocket(s, 0, kSliceMs);
        if (ready < 0) {
            return ready;
        }
        if (ready > 0) {
            return Receive(s, buffer, count);
        }
    }
    return 0;
}

int BootService::Receive(Socket s, char* buffer, int count) {
    std::lock_guard lock(m_receiving);
    return static_cast<int>(recv(s, buffer, count, 0));
}

// Until the tool closes the connection, the service stops, or limitMs (when >= 0) passes.
void BootService::HoldUntilClosed(Socket s, int limitMs) {
    // With a negative limitMs this deadline is already past, but the loop tests limitMs first and
    // does not consult it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char scratch[256];
    while (limitMs < 0 || std::chrono::steady_clock::now() < deadline) {
        if (m_stopping) {
            return;
        }
        const int ready = WaitSocket(s, 0, kSliceMs);
        // Bytes that still arrive are read and dropped, because the end of the connection shows up
        // only behind them.
        if (ready < 0 || (ready > 0 && Receive(s, scratch, sizeof scratch) <= 0)) {
            return;
        }
    }
}

void BootService::EndConnection(Socket s, bool reset) {
    // The gauge must forget the socket before it is closed: it peeks at every socket on its list,
    // and the system may give a closed socket's number to a new connection.
    if (m_options.gauge) {
        m_options.gauge->Closed(s);
    }
    if (reset) {
        ResetConnection(s);
    } else {
        closesocket(s);
    }
}

// Sleeps in slices: 250 ms become about 100, 100 and 50, with a look at m_stopping before each.
// The lower bound of 1 covers a remainder under a millisecond, which the cast cuts to 0 and which
// would otherwise spin.
void BootService::Pause(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        SleepMilliseconds(static_cast<int>(std::clamp<int64_t>(left.count(), 1, kSliceMs)));
    }
}

void BootService::Record(const BootSession& session) {
    {
        std::lock_guard lock(m_mutex);
        // The oldest session makes room before the new one goes in, so the deque stays within
        // kKeptSessions while the count goes on: after 150 sessions, 100 are kept.
        if (m_sessions.size() == kKeptSessions) {
            m_sessions.pop_front();
        }
        m_sessions.push_back(session);
        ++m_sessionCount;
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // mutex still held here.
    m_changed.notify_all();
}

void BootService::Log(const std::string& text) const {
    LogLine("devsim " + m_name + ": " + text);
}
