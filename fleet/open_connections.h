// The connections of the exchanges running now, so that the user's interrupt can close them
// all at once from another thread.
#pragma once

#include "net/socket_utils.h"

#include <mutex>
#include <vector>

class OpenConnections {
public:
    // s is an exchange's connection from now on; shut down at once when CloseAll came before,
    // so that a connection established after the interrupt is cut as soon as it exists.
    void Add(Socket s);
    // Before the exchange closes s, so that no other thread shuts down a reused handle. True
    // when s was shut down by CloseAll.
    bool Remove(Socket s);
    // Shuts down every connection held and every one added from now on.
    void CloseAll();

private:
    std::mutex m_mutex;
    std::vector<Socket> m_open;
    bool m_closing = false;
};
