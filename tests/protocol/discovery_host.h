// What the test host's sockets can do, where it differs from the platform being tested.
#pragma once

// True when the Windows build runs under Wine, whose sockets follow Linux here: a socket
// bound to one unicast address hears no group datagrams, though Winsock's do.
bool RunsUnderWine();
