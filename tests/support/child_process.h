// Runs programs as child processes for end-to-end tests, collects what they printed and tells
// how they ended, so that a failed expectation shows an exit status, a signal or a time limit
// together with the child's stderr (a sanitizer's report, for one).
#pragma once

#include <condition_variable>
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
    // Standard input: the test's own when there is none; otherwise this text, through a pipe,
    // or typed on the terminal when inputTerminal is set (stderr is then that terminal too).
    std::optional<std::string> input;
    bool inputTerminal = false;
    int limitSeconds = 60;
    // Called on a thread of its own once the child runs, e.g. to send it signals; the child
    // is reaped only after it returned.
    std::function<void(pid_t)> whileRunning;
};

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options);

// The last non-empty line of text.
std::string LastLine(const std::string& text);

// Root passes every permission check: for a case that needs one to fail, root runs *program as
// nobody to the files' owner, in a user namespace of its own (unshare --user), with access
// added for others to folder so that it still reaches what it must. Does nothing for others.
void RunAsNobodyWhenRoot(const std::string& folder, std::filesystem::perms access,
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
    // Returns the exit status, or -1 when it did not exit by itself (see End).
    int Stop(int signal, int limitMs);
    const ChildEnd& End() const { return m_end; }
    std::string Err() const;

private:
    void Read(int fd);

    pid_t m_pid = -1;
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
