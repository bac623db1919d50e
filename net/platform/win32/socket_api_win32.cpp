/*
 * Carries out the socket seam on Winsock, whose library must be started before the other socket
 * calls. A connect passes from StartConnect to repeated WaitConnectedSlice calls, and both turn
 * Winsock's error codes into states through StateOfError. The one thing remembered between calls
 * is a per-thread flag that OpenSocket leaves for OutOfDescriptors.
 */
#include "net/socket_api.h"

#include <windows.h>

namespace {

thread_local bool t_outOfDescriptors = false;

ConnectState StateOfError(int error) {
    switch (error) {
    case WSAECONNREFUSED:
        return ConnectState::Refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
        return ConnectState::Unreachable;
    // WSAEWOULDBLOCK, the normal answer to a non-blocking connect, ends here, as do error 0 and
    // failures without a state of their own, such as WSAETIMEDOUT.
    default:
        return ConnectState::Pending;
    }
}

} // namespace

int StartSocketLibrary() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data);
}

void StopSocketLibrary() {
    WSACleanup();
}

Socket OpenSocket(int type) {
    const Socket s = socket(AF_INET, type, 0);
    // Written on success too, so that an old failure does not linger. The error is read at once,
    // before another Winsock call can replace it.
    t_outOfDescriptors = s == INVALID_SOCKET && WSAGetLastError() == WSAEMFILE;
    return s;
}

bool OutOfDescriptors() {
    return t_outOfDescriptors;
}

void SleepMilliseconds(int ms) {
    Sleep(static_cast<DWORD>(ms));
}

int ShutdownSocket(Socket s) {
    // Linger switched on with zero seconds turns the later closesocket into a reset; shutdown
    // alone would end the connection in the orderly way.
    const linger drop{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&drop), sizeof drop);
    return shutdown(s, SD_BOTH);
}

void ResetConnection(Socket s) {
    const linger drop{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&drop), sizeof drop);
    closesocket(s);
}

int WaitSocket(Socket s, int writable, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The second field is in microseconds and must stay below a million: 2500 ms becomes 2 s and
    // 500000.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument; it counts sockets by the sets.
    int result = select(0, writable ? nullptr : &set, writable ? &set : nullptr, nullptr, &limit);
    if (result <= 0) {
        return result;
    }
    return FD_ISSET(s, &set) ? 1 : 0;
}

ConnectState StartConnect(Socket s, const sockaddr_in& peer) {
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return ConnectState::Connected;
    }
    return StateOfError(WSAGetLastError());
}

// Winsock marks a connecting socket writable only once it is connected, and in the
// exception set once the attempt failed.
ConnectState WaitConnectedSlice(Socket s, int ms) {
    const DWORD start = GetTickCount();
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    ConnectState state = ConnectState::Pending;
    if (select(0, nullptr, &writable, &failed, &limit) > 0) {
        if (FD_ISSET(s, &writable)) {
            return ConnectState::Connected;
        }
        int error = 0;
        int length = sizeof error;
        // With the socket not writable, select woke for the exception set, and the reason is kept
        // in the socket's own error, not in WSAGetLastError.
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0) {
            state = StateOfError(error);
        }
    }
    // The unsigned difference stays right when the tick count wraps to zero. A refusal after 300
    // ms of a 2000 ms slice sleeps the other 1700.
    const DWORD spent = GetTickCount() - start;
    if (spent < static_cast<DWORD>(ms)) {
        Sleep(static_cast<DWORD>(ms) - spent);
    }
    return state;
}
