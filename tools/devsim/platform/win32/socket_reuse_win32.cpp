#include "tools/devsim/socket_reuse.h"

#include "net/socket_api.h"

// Winsock binds over TIME_WAIT connections anyway; exclusive use keeps a second device
// from silently sharing the port.
void AllowQuickRebind(Socket s) {
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}
