/*
 * Fills buffers from the kernel's random source and looks up the name of the user the process acts
 * as.
 */
#include "rollout/run_identity.h"

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

bool SystemRandomBytes(uint8_t* bytes, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(bytes + got, size - got, 0);
        // Interrupted by a signal before a byte came: got is unchanged, so the same request is
        // made again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A call may give fewer bytes than asked: with 10 of 16 got, the next one asks for 6 at
        // offset 10.
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string LoginName() {
    // The user whose rights the run has, also under sudo: the one the devices were upgraded as.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr) {
        return {};
    }
    return found->pw_name;
}
