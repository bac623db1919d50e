/*
 * Reads the system's host name into a buffer whose last byte stays zero.
 */
#include "net/host_name.h"

#include "net/socket_api.h"

std::string ThisHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}
