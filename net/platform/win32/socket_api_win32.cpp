#include "net/socket_api.h"

#include <windows.h>

int StartSocketLibrary() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data);
}

void StopSocketLibrary() {
    WSACleanup();
}

Socket OpenSocket(int type) {
    return socket(AF_INET, type, 0);
}

void SleepMilliseconds(int ms) {
    Sleep(static_cast<DWORD>(ms));
}

int ShutdownSocket(Socket s) {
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
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument; it counts sockets by the sets.
    int result = select(0, writable ? nullptr : &set, writable ? &set : nullptr, nullptr, &limit);
    if (result <= 0) {
        return result;
    }
    return FD_ISSET(s, &set) ? 1 : 0;
}

// Winsock marks a connecting socket writable only once it is connected.
int WaitConnectedSlice(Socket s, int ms) {
    const DWORD start = GetTickCount();
    if (WaitSocket(s, 1, ms) > 0) {
        return 1;
    }
    const DWORD spent = GetTickCount() - start;
    if (spent < static_cast<DWORD>(ms)) {
        Sleep(static_cast<DWORD>(ms) - spent);
    }
    return 0;
}
