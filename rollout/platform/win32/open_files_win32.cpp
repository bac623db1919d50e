#include "rollout/open_files.h"

// Winsock sockets are not counted against the C runtime's limit of open files.
void RaiseOpenFileLimit() {}

std::optional<OpenFiles> CountOpenFiles() {
    return std::nullopt;
}
