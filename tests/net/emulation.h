// Where the test runs on an emulation of the platform's sockets that is known to differ
// from the real one.
#pragma once

#include <string>

// Empty on the real platform; otherwise why a socket bound to one local address behaves by
// the host system's rules instead (Wine maps such binds straight onto Linux sockets).
std::string BindEmulationGap();
