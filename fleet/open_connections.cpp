/*
 * Keeps the sockets in use in one list under one mutex, so that an interrupting thread can shut
 * them all down; once m_closing is set, it stays set.
 */
#include "fleet/open_connections.h"

#include "net/socket_api.h"

#include <algorithm>

void OpenConnections::Add(Socket s) {
    std::lock_guard lock(m_mutex);
    if (m_closing) {
        ShutdownSocket(s);
    }
    m_open.push_back(s);
}

bool OpenConnections::Remove(Socket s) {
    std::lock_guard lock(m_mutex);
    m_open.erase(std::remove(m_open.begin(), m_open.end(), s), m_open.end());
    return m_closing;
}

void OpenConnections::CloseAll() {
    std::lock_guard lock(m_mutex);
    m_closing = true;
    for (const Socket s : m_open) {
        ShutdownSocket(s);
    }
}
