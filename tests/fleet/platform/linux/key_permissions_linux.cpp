/*
 * Adds write permission for others to the path's existing mode with chmod.
 */
#include "tests/fleet/key_permissions.h"

#include <sys/stat.h>

bool LetEveryoneWrite(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 &&
           chmod(path.c_str(), (info.st_mode & 07777) | S_IWOTH) == 0;
}
