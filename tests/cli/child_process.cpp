/*
 * Starts programs with posix_spawn and collects what they print through pipes or a
 * pseudo-terminal. RunChild does it in one call: it spawns, drains both streams, then reaps the
 * child. BackgroundChild spreads it over its life: the constructor spawns, WaitForText and Stop
 * gather stderr through ReadSome, and the destructor kills a child still running. An m_pid of -1
 * means no child is left to signal, an m_errFd of -1 that nothing more can be read.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A pseudo-terminal: the parent reads the master, the child writes to the slave.
bool OpenTerminal(int* master, int* slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only after grantpt and unlockpt; O_NOCTTY keeps the terminal from
    // becoming the test's controlling one.
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) {
        return false;
    }
    *slave = open(ptsname(*master), O_RDWR | O_NOCTTY);
    return *slave >= 0;
}

// The null-terminated argument vector posix_spawn wants; it points into the strings given.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     bool stderrTerminal, int limitSeconds) {
    ChildResult result;
    int outPipe[2];
    int errRead = -1;
    int errWrite = -1;
    if (pipe(outPipe) != 0) {
        return result;
    }
    if (stderrTerminal) {
        if (!OpenTerminal(&errRead, &errWrite)) {
            return result;
        }
    } else {
        int errPipe[2];
        if (pipe(errPipe) != 0) {
            return result;
        }
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }

    std::vector<char*> argv = ArgumentVector(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errRead);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write ends, or the reads below would never see the end of the
    // output and the loop would not finish.
    close(outPipe[1]);
    close(errWrite);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errRead);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        // Killing does not leave the loop: what the child wrote before is still collected, and the
        // flag keeps exitStatus at -1.
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        // Waking every 100 ms lets the time limit be noticed while the child prints nothing.
        if (poll(streams, 2, 100) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of a pipe, or EIO from a terminal whose last writer closed.
                close(streams[i].fd);
                // poll ignores a negative descriptor, so the other stream is read on alone.
                streams[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

std::string LastLine(const std::string& text) {
    // For "a\nb\r\n" end is 2, the 'b', and the line break before it is at 1, so "b" is returned.
    // Text of line breaks alone gives an empty string.
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const size_t start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

BackgroundChild::BackgroundChild(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    int errPipe[2];
    if (pipe(errPipe) != 0) {
        return;
    }
    std::vector<char*> argv = ArgumentVector(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    // Only stderr is redirected; stdout stays the test's own. After a failed spawn no write end
    // remains open, so the first read finds the end and WaitForText returns false.
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(errPipe[1]);
    m_errFd = errPipe[0];
}

BackgroundChild::~BackgroundChild() {
    if (m_pid > 0) {
        Stop(SIGKILL, 5000);
    }
    if (m_errFd >= 0) {
        close(m_errFd);
    }
}

// True means the stream is still open, not that text arrived: a wait that runs out returns true as
// well.
bool BackgroundChild::ReadSome(int limitMs) {
    pollfd entry{m_errFd, POLLIN, 0};
    if (m_errFd < 0 || poll(&entry, 1, limitMs) <= 0) {
        return m_errFd >= 0;
    }
    char buffer[4096];
    const ssize_t got = read(m_errFd, buffer, sizeof buffer);
    if (got <= 0) {
        close(m_errFd);
        m_errFd = -1;
        return false;
    }
    m_err.append(buffer, static_cast<size_t>(got));
    return true;
}

bool BackgroundChild::WaitForText(const std::string& text, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The search covers everything collected so far, so text that an earlier call read is found
    // without waiting.
    while (m_err.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) {
            return m_err.find(text) != std::string::npos;
        }
    }
    return true;
}

int BackgroundChild::Stop(int signal, int limitMs) {
    if (m_pid <= 0) {
        return -1;
    }
    kill(m_pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    bool exited = false;
    while (!(exited = waitpid(m_pid, &status, WNOHANG) == m_pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        // Reading while waiting keeps the pipe from filling up, which would block a child that
        // still prints and keep it from exiting.
        ReadSome(50);
    }
    // The child is reaped and its pid may be reused, so a second Stop or the destructor must not
    // signal it.
    m_pid = -1;
    // Goes on to the end of the stream, not just to a quiet moment, so that Err holds the last
    // lines too.
    while (ReadSome(100)) {
    }
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
