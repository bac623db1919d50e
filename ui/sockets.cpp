#include "ui/sockets.h"

#include "net/socket_api.h"

void StartSockets() {
    StartSocketLibrary();
}

void StopSockets() {
    StopSocketLibrary();
}

bool IsDottedAddress(const char* text) {
    in_addr address{};
    return inet_pton(AF_INET, text, &address) == 1;
}
