/*
 * Gives the default place of the key folder and the text of an environment variable, and tells
 * from a path's owner and mode bits whether other accounts are kept from writing to it.
 */
#include "fleet/key_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string DefaultKeyFolder() {
    return "/etc/quarix/trusted-keys";
}

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool KeptFromOthers(const std::string& path, std::string* cause) {
    struct stat info {};
    // stat follows a link, so owner and mode are those of its target.
    if (stat(path.c_str(), &info) != 0) {
        *cause = std::strerror(errno);
        return false;
    }
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
        *cause = "it belongs to user " + std::to_string(info.st_uid) +
                 ", neither root nor the "
                 "user running this program";
        return false;
    }
    // Mode 0775 has the group bit 0020 and is refused; 0755 has neither bit and passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        *cause = std::string("others than its owner may write to it (mode ") + mode + ")";
        return false;
    }
    return true;
}
