#include "rollout/open_files.h"

#include <filesystem>
#include <string>
#include <sys/resource.h>

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::optional<OpenFiles> CountOpenFiles() {
    rlimit limit{};
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || error) {
        return std::nullopt;
    }
    OpenFiles files{.limit = static_cast<size_t>(limit.rlim_cur)};
    // The limit bounds the numbers of new descriptors: those open above it take no room.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        files.open += std::stoull(name) < files.limit ? 1 : 0;
    }
    // Less the descriptor that reads the folder itself.
    files.open -= files.open > 0 ? 1 : 0;
    return files;
}
