// How the simulated device's listening socket shares its port with connections still
// closing from an earlier run.
#pragma once

#include "net/socket_utils.h"

// Lets a restarted device bind its port at once while keeping a second device off it.
void AllowQuickRebind(Socket s);
