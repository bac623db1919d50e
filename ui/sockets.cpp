#include "sockets.h"

#include "socket_api.h"

void StartSockets() {
    StartSocketLibrary();
}

void StopSockets() {
    StopSocketLibrary();
}
