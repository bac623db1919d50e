/*
 * Passes both calls straight on, without counting or checking them.
 */
#include "ui/sockets.h"

#include "net/socket_api.h"

void StartSockets() {
    StartSocketLibrary();
}

void StopSockets() {
    StopSocketLibrary();
}
