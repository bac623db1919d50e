#include "tests/support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// Every descriptor the test opens for a child is closed on exec, so that a child holds only
// its own standard streams and never another child's pipe.
bool OpenPipe(int ends[2]) {
    return pipe2(ends, O_CLOEXEC) == 0;
}

// A pseudo-terminal: the parent reads the master, the child writes to the slave.
bool OpenTerminal(int* master, int* slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) {
        return false;
    }
    *slave = open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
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

// Starts program with the given descriptors as its stdout (when outFd >= 0; closed when
// kClosed) and stderr, and as its standard input when inFd >= 0 (the test's own otherwise).
// The pid, or -1.
constexpr int kClosed = -2;
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, int outFd,
            int errFd, int inFd = -1) {
    std::vector<char*> argv = ArgumentVector(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    }
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    } else if (outFd == kClosed) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Writes text to a child that may have ended without reading it: the write fails then (EPIPE),
// and the SIGPIPE it raises, blocked meanwhile, is taken before it could end the test.
void WriteUnlessGone(int fd, const std::string& text) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    if (write(fd, text.data(), text.size()) < 0 && errno == EPIPE) {
        const timespec none{};
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ChildEnd EndFromStatus(int status, long long ms) {
    ChildEnd end;
    end.ms = ms;
    if (WIFEXITED(status)) {
        end.kind = ChildEnd::Kind::Exited;
        end.code = WEXITSTATUS(status);
    } else {
        end.kind = ChildEnd::Kind::Signalled;
        end.code = WTERMSIG(status);
    }
    return end;
}

// Reaps the child, killing it once the deadline has passed. The pid stays ours until
// waitpid has reported it, so no signal here can reach another process.
ChildEnd Reap(pid_t pid, long long startMs, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            return EndFromStatus(status, NowMs() - startMs);
        }
        if (got < 0 && errno != EINTR) {
            return ChildEnd{};
        }
        if (Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    end.kind = ChildEnd::Kind::Killed;
    end.ms = NowMs() - startMs;
    return end;
}

} // namespace

std::string ChildEnd::Describe() const {
    const std::string after = " after " + std::to_string(ms) + " ms";
    switch (kind) {
    case Kind::NotStarted:
        return "could not be started";
    case Kind::Running:
        return "still running";
    case Kind::Exited:
        return "exited with status " + std::to_string(code) + after;
    case Kind::Signalled: {
        const char* name = sigabbrev_np(code);
        return "ended by signal " + (name ? "SIG" + std::string(name) : std::to_string(code)) +
               " (" + strsignal(code) + ")" + after;
    }
    case Kind::Killed:
        break;
    }
    return "outlived its time limit and was killed" + after;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options) {
    ChildResult result;
    using Output = ChildOptions::Output;
    int outPipe[2] = {-1, -1};
    int errRead = -1;
    int errWrite = -1;
    int inPipe[2] = {-1, -1};
    if (options.output == Output::Full) {
        outPipe[1] = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else if (options.output != Output::Closed && !OpenPipe(outPipe)) {
        return result;
    }
    const bool terminal = options.stderrTerminal || options.inputTerminal;
    bool opened = false;
    if (terminal) {
        opened = OpenTerminal(&errRead, &errWrite);
    } else {
        int errPipe[2];
        opened = OpenPipe(errPipe);
        errRead = opened ? errPipe[0] : -1;
        errWrite = opened ? errPipe[1] : -1;
    }
    int inFd = -1;
    if (opened && options.inputNullDevice) {
        inPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        opened = inPipe[0] >= 0;
        inFd = inPipe[0];
    } else if (opened && options.input && options.inputTerminal) {
        inFd = errWrite;
    } else if (opened && options.input) {
        opened = OpenPipe(inPipe);
        inFd = inPipe[0];
    }
    const long long startMs = NowMs();
    const int outFd = options.output == Output::Closed ? kClosed : outPipe[1];
    const pid_t pid = opened && outFd != -1 ? Spawn(program, arguments, outFd, errWrite, inFd) : -1;
    for (const int fd : {outPipe[1], errWrite, inPipe[0]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (pid >= 0 && options.input && !options.inputNullDevice) {
        // Small texts: the pipe or the terminal holds them until the child reads.
        const int to = options.inputTerminal ? errRead : inPipe[1];
        WriteUnlessGone(to, *options.input);
    }
    if (inPipe[1] >= 0) {
        close(inPipe[1]);
    }
    if (pid < 0) {
        for (const int fd : {outPipe[0], errRead}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return result;
    }
    std::thread helper;
    if (options.whileRunning) {
        helper = std::thread(options.whileRunning, pid);
    }

    const auto deadline = Clock::now() + std::chrono::seconds(options.limitSeconds);
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errRead, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = outPipe[0] >= 0 ? 2 : 1;
    while (open > 0 && Clock::now() < deadline) {
        const int ready = poll(streams, 2, 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            }
            const size_t firstLine = i == 0 && options.output == Output::FirstLineOnly
                                         ? result.out.find('\n')
                                         : std::string::npos;
            if (firstLine != std::string::npos) {
                // The reader goes away; what came after the first line was never read.
                result.out.resize(firstLine + 1);
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            } else if (got <= 0 && (got == 0 || errno != EINTR)) {
                // End of a pipe, or EIO from a terminal whose last writer closed.
                close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    if (helper.joinable()) {
        helper.join();
    }
    result.end = Reap(pid, startMs, deadline);
    result.exitStatus = result.end.ExitStatus();
    // Read ends are closed only after the child has gone: it never writes into a closed pipe
    // but where the test asked for one.
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) {
            close(stream.fd);
        }
    }
    return result;
}

void Interrupt(pid_t child) {
    kill(child, SIGINT);
}

void KillAtOnce(pid_t child) {
    kill(child, SIGKILL);
}

// A child that ended but is not reaped yet (a zombie, state Z) still takes signals: its state
// tells instead.
bool IsRunning(pid_t child) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && line.size() > name + 2 && line[name + 2] != 'Z';
}

bool HasPosixProcesses() {
    return true;
}

int ThisProcessId() {
    return static_cast<int>(getpid());
}

bool MakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0;
}

std::string LastLine(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const size_t start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

void RunAsNobodyWhenRoot(const std::filesystem::path& folder, std::filesystem::perms access,
                         std::string* program, std::vector<std::string>* arguments) {
    if (geteuid() != 0) {
        return;
    }
    std::filesystem::permissions(folder, access, std::filesystem::perm_options::add);
    arguments->insert(arguments->begin(), {"--user", *program});
    *program = "/usr/bin/unshare";
}

bool NoUserNamespace(const ChildResult& result) {
    return result.err.rfind("unshare:", 0) == 0;
}

int PeakConnections(const std::string& log) {
    int peak = 0;
    const std::regex most("at most: ([0-9]+)");
    for (auto match = std::sregex_iterator(log.begin(), log.end(), most);
         match != std::sregex_iterator(); ++match) {
        peak = std::max(peak, std::stoi((*match)[1].str()));
    }
    return peak;
}

BackgroundChild::BackgroundChild(const std::string& program,
                                 const std::vector<std::string>& arguments) {
    int errPipe[2];
    if (!OpenPipe(errPipe)) {
        m_errEnded = true;
        return;
    }
    m_startMs = NowMs();
    m_pid = Spawn(program, arguments, -1, errPipe[1]);
    close(errPipe[1]);
    if (m_pid < 0) {
        close(errPipe[0]);
        m_errEnded = true;
        return;
    }
    m_end.kind = ChildEnd::Kind::Running;
    m_reader = std::thread([this, fd = errPipe[0]] { Read(fd); });
}

BackgroundChild::~BackgroundChild() {
    if (m_pid > 0) {
        Stop(SIGKILL, 5000);
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void BackgroundChild::Read(std::intptr_t stream) {
    const int fd = static_cast<int>(stream);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        std::lock_guard lock(m_mutex);
        if (got <= 0) {
            m_errEnded = true;
            m_changed.notify_all();
            break;
        }
        m_err.append(buffer, static_cast<size_t>(got));
        m_changed.notify_all();
    }
    close(fd);
}

std::string BackgroundChild::Err() const {
    std::lock_guard lock(m_mutex);
    return m_err;
}

bool BackgroundChild::WaitForText(const std::string& text, int limitMs) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
        return m_errEnded || m_err.find(text) != std::string::npos;
    }) && m_err.find(text) != std::string::npos;
}

int BackgroundChild::Stop(int signal, int limitMs) {
    if (m_pid <= 0) {
        return m_end.ExitStatus();
    }
    kill(m_pid, signal);
    m_end = Reap(m_pid, m_startMs, Clock::now() + std::chrono::milliseconds(limitMs));
    m_pid = -1;
    // The child has gone, so its stderr ends: everything it wrote is in Err() now.
    if (m_reader.joinable()) {
        m_reader.join();
    }
    return m_end.ExitStatus();
}

std::ostream& operator<<(std::ostream& stream, const BackgroundChild& child) {
    return stream << "the background child " << child.End().Describe() << "\n--- its stderr:\n"
                  << child.Err() << "\n---";
}
