#include "tools/devsim/socket_reuse.h"

#include "net/socket_api.h"

// Without it, connections in TIME_WAIT keep the port from being bound for a minute.
void AllowQuickRebind(Socket s) {
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}
