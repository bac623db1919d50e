#include "cli/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void PrepareStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Opened as the lowest free number, which is fd: those below it are open by now.
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            [[maybe_unused]] const int null = open("/dev/null", O_RDONLY);
        }
    }
    signal(SIGPIPE, SIG_IGN);
}
