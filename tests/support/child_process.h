// Runs programs as child processes for end-to-end tests, collects what they printed and tells
// how they ended, so that a failed expectation shows an exit status, a signal or a time limit
// together with the child's stderr (a sanitizer's report, for one).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// How a child process ended.
struct ChildEnd {
    enum class Kind {
        NotStarted, // no process (pipes or spawn failed)
        Running,    // not waited for yet
        Exited,     // code is the exit status
        Signalled,  // code is the signal that ended it
        Killed,     // it outlived its time limit and was killed
    };
    Kind kind = Kind::NotStarted;
    int code = 0;
    long long ms = 0; // from the start to the end

    // The exit status, or -1 when the child did not exit by itself.
    int ExitStatus() const { return kind == Kind::Exited ? code : -1; }
    // "exited with status 3 after 2104 ms", "ended by signal SIGKILL (Killed) after 1211 ms", ...
    std::string Describe() const;
};

struct ChildResult {
    int exitStatus = -1; // end.ExitStatus()
    ChildEnd end;
    std::string out;
    std::string err;
};

// How the child ended, then its stdout and stderr; SCOPED_TRACE(result) puts this into every
// failure that follows.
std::ostream& operator<<(std::ostream& stream, const ChildResult& result);

// Runs program with arguments; stdout and stderr are pipes, or stderr a terminal when
// stderrTerminal is set. Killed after limitSeconds.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     bool stderrTerminal = false, int limitSeconds = 60);

struct ChildOptions {
    // Standard output: a pipe read to its end; one whose reader goes away after the first line
    // (as `| head -1` does); /dev/full; or closed.
    enum class Output { Pipe, FirstLineOnly, Full, Closed };
    Output output = Output::Pipe;
    bool stderrTerminal = false;
    // Standard input: the test's own when there is none (on Windows an empty pipe); otherwise
    // this text, through a pipe, or typed on the terminal when inputTerminal is set (stderr is
    // then that terminal too). inputNullDevice gives the null device instead (/dev/null, NUL),
    // as a scheduled job has.
    std::optional<std::string> input;
    bool inputTerminal = false;
    bool inputNullDevice = false;
    int limitSeconds = 60;
    // Called on a thread of its own once the child runs, e.g. to Interrupt it; the child is
    // reaped only after it returned.
    std::function<void(pid_t)> whileRunning;
};

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options);

// Interrupts the child as Ctrl-C at its terminal does: SIGINT; on Windows a Ctrl-C to the
// console that the test shares with the children it runs with whileRunning.
void Interrupt(pid_t child);
// Ends the child at once, as a crash or a power cut would: SIGKILL; on Windows TerminateProcess.
void KillAtOnce(pid_t child);
// Whether the child has not ended yet (from whileRunning, while it is not reaped).
bool IsRunning(pid_t child);

// Whether this system's children have what only a POSIX process has: signals sent by number,
// pseudo-terminals, full or closed descriptors, FIFOs and device files, /bin/sh and its tools,
// other users. RunChild starts no child that asks for them where they are missing.
bool HasPosixProcesses();
// The id of this test process, as other processes name it.
int ThisProcessId();
// Makes a FIFO at path (UTF-8); false where the system has none.
bool MakeFifo(const std::string& path);
// Skips a case that needs what only a POSIX process has, naming it, where that is missing.
#define SKIP_WITHOUT_POSIX_PROCESS(what)                                                           \
    if (HasPosixProcesses()) {                                                                     \
    } else                                                                                         \
        GTEST_SKIP() << "needs " << (what)                                                         \
                     << ", which only a POSIX process has; the Linux build runs this case"

// The last non-empty line of text.
std::string LastLine(const std::string& text);

// Root passes every permission check: for a case that needs one to fail, root runs *program as
// nobody to the files' owner, in a user namespace of its own (unshare --user), with access
// added for others to folder so that it still reaches what it must. Does nothing for others.
void RunAsNobodyWhenRoot(const std::filesystem::path& folder, std::filesystem::perms access,
                         std::string* program, std::vector<std::string>* arguments);
// Whether the child could not be run as nobody: the case then has no such user to be.
bool NoUserNamespace(const ChildResult& result);

// The most connections the simulated devices of a quarix-devsim log had open at once.
int PeakConnections(const std::string& log);

// A program left running beside the test (a simulated device). Its stderr is read all the
// time, so that a child that logs much never blocks on a full pipe.
class BackgroundChild {
public:
    BackgroundChild(const std::string& program, const std::vector<std::string>& arguments);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    // True once stderr holds text, false when limitMs passed or the child ended first.
    bool WaitForText(const std::string& text, int limitMs);
    // Sends the signal and waits for the end; a child still there after limitMs is killed.
    // Returns the exit status, or -1 when it did not exit by itself (see End). No signal
    // reaches a Windows process: there the child is ended at once.
    int Stop(int signal, int limitMs);
    const ChildEnd& End() const { return m_end; }
    std::string Err() const;

private:
    void Read(std::intptr_t stream); // a descriptor, or a Windows handle

    pid_t m_pid = -1;
    void* m_process = nullptr; // Windows: the process's handle
    long long m_startMs = 0;
    ChildEnd m_end;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_err;
    bool m_errEnded = false;
};

// How the child ended (or that it still runs), then its stderr.
std::ostream& operator<<(std::ostream& stream, const BackgroundChild& child);
