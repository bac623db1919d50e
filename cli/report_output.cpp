#include "cli/report_output.h"

#include "cli/exit_status.h"
#include "cli/write_failure.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// The devices' lines are printed from the workers' threads.
std::mutex g_mutex;
int g_cause = 0; // the errno of the first failed write on stdout; 0 while none failed

void RememberFailure(int cause) {
    std::lock_guard lock(g_mutex);
    if (g_cause == 0) {
        // stdio may fail without saying why, e.g. on a stream whose buffer it could not get.
        g_cause = cause != 0 ? cause : EIO;
    }
}

} // namespace

void PrintText(std::FILE* stream, const std::string& text) {
    errno = 0;
    const bool written =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    if (!written && stream == stdout) {
        RememberFailure(CauseOfFailedWrite(errno));
    }
}

void PrintLine(std::FILE* stream, const std::string& line) {
    PrintText(stream, line + '\n');
}

int StatusAfterReport(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        RememberFailure(CauseOfFailedWrite(errno));
    }
    std::lock_guard lock(g_mutex);
    if (g_cause == 0) {
        return status;
    }
    std::fprintf(stderr, "quarix-cli: the report could not be written whole: %s\n",
                 std::strerror(g_cause));
    return status == kExitOk ? kExitNotWritten : status;
}
