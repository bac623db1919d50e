#include "net/socket_api.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>

namespace {

thread_local bool t_outOfDescriptors = false;

ConnectState StateOfError(int error) {
    switch (error) {
    case ECONNREFUSED:
        return ConnectState::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return ConnectState::Unreachable;
    default:
        return ConnectState::Pending;
    }
}

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll instead of select: select cannot hold descriptors at or above FD_SETSIZE.
int PollUntil(Socket s, short events, Clock::time_point deadline, short* revents) {
    for (;;) {
        pollfd entry{s, events, 0};
        int result = poll(&entry, 1, MillisecondsLeft(deadline));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        *revents = entry.revents;
        return result;
    }
}

} // namespace

int StartSocketLibrary() {
    return 0;
}
void StopSocketLibrary() {}

Socket OpenSocket(int type) {
    const Socket s = socket(AF_INET, type, 0);
    t_outOfDescriptors = s < 0 && (errno == EMFILE || errno == ENFILE);
    if (s != 0) {
        return s;
    }
    // A process started with standard input closed gets descriptor 0 here, where what reads
    // standard input (a confirmation, a list of targets) would read the socket; move it above.
    const Socket moved = fcntl(s, F_DUPFD, 1);
    t_outOfDescriptors = moved < 0 && (errno == EMFILE || errno == ENFILE);
    close(s);
    return moved;
}

bool OutOfDescriptors() {
    return t_outOfDescriptors;
}

void SleepMilliseconds(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int ShutdownSocket(Socket s) {
    const linger drop{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
    return shutdown(s, SHUT_RDWR);
}

void ResetConnection(Socket s) {
    const linger drop{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
    close(s);
}

int WaitSocket(Socket s, int writable, int ms) {
    const short wanted = writable ? POLLOUT : POLLIN;
    short revents = 0;
    // Look first without a time limit: a socket that is ready already, as in nearly every
    // wait of a bulk transfer, is spared the set-up of the kernel's timeout.
    const auto start = Clock::now();
    int result = PollUntil(s, wanted, start, &revents);
    if (result == 0 && ms > 0) {
        result = PollUntil(s, wanted, start + std::chrono::milliseconds(ms), &revents);
    }
    if (result <= 0) {
        return result;
    }
    // select marks a socket ready on error or hang-up too; so does this wait.
    if (revents & POLLNVAL) {
        return -1;
    }
    return (revents & (wanted | POLLERR | POLLHUP)) ? 1 : 0;
}

ConnectState StartConnect(Socket s, const sockaddr_in& peer) {
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return ConnectState::Connected;
    }
    return StateOfError(errno);
}

ConnectState WaitConnectedSlice(Socket s, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    short revents = 0;
    ConnectState state = ConnectState::Pending;
    if (PollUntil(s, POLLOUT, deadline, &revents) > 0) {
        // A failed connect is reported writable too. Its error status tells a refusal that
        // came later, but it is clear when connect itself failed (no route) and once an
        // earlier slice has read it: only a peer address means connected.
        int error = 0;
        socklen_t length = sizeof error;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
            getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
            return ConnectState::Connected;
        }
        state = StateOfError(error);
    }
    std::this_thread::sleep_until(deadline);
    return state;
}
