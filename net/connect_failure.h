// Why a connection to a device was not made: a value that reports carry, so it needs no socket
// header.
#pragma once

enum class ConnectFailure {
    None,
    NotResolved,  // the address text does not resolve to a device's address (IsDeviceAddress)
    Refused,      // the device refused it: nothing listens on the port
    Unreachable,  // the system has no route to the device
    NoAnswer,     // no answer within the limit
    NoDescriptor, // no socket: the process or the system may open no more files
    NoSocket,     // no socket could be created for another reason
};
