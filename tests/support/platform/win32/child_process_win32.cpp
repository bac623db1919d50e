#include "tests/support/child_process.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <regex>

namespace {

using Clock = std::chrono::steady_clock;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// One argument as the child's C runtime splits its command line: quoted when it holds a space,
// a tab or a quote, with the backslashes before a quote (or the closing one) doubled.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// The program as Windows names it: a path of the build machine (/...) lies on Wine's drive Z:.
std::wstring ProgramPath(const std::string& program) {
    std::wstring path = Widen(program);
    if (!path.empty() && path.front() == L'/') {
        path = L"Z:" + path;
    }
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Closes the handles that are open.
void CloseAll(std::initializer_list<HANDLE> handles) {
    for (const HANDLE handle : handles) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

// A pipe whose child end alone is inherited.
bool OpenPipe(HANDLE* read, HANDLE* write, bool childReads) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(read, write, &inherited, 0)) {
        return false;
    }
    SetHandleInformation(childReads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// The null device, inherited, for reading.
bool OpenNullDevice(HANDLE* read) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    *read = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                        OPEN_EXISTING, 0, nullptr);
    if (*read == INVALID_HANDLE_VALUE) {
        *read = nullptr;
    }
    return *read != nullptr;
}

// The pipes' inheritable ends exist one spawn at a time, so that no child inherits another
// child's pipe and keeps it open past that child's end.
std::mutex g_spawning;

// Starts program with the given standard handles; its process and id, or nullptr.
HANDLE Spawn(const std::string& program, const std::vector<std::string>& arguments, HANDLE in,
             HANDLE out, HANDLE err, DWORD* pid) {
    const std::wstring path = ProgramPath(program);
    std::wstring commandLine = Quoted(path);
    for (const std::string& argument : arguments) {
        commandLine += L" " + Quoted(Widen(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    *pid = process.dwProcessId;
    return process.hProcess;
}

// Waits for the process until the deadline, then ends it.
ChildEnd Reap(HANDLE process, long long startMs, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ChildEnd end;
    if (WaitForSingleObject(process, static_cast<DWORD>(std::max<long long>(0, left))) ==
        WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        end.kind = ChildEnd::Kind::Exited;
        end.code = static_cast<int>(code);
    } else {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        end.kind = ChildEnd::Kind::Killed;
    }
    end.ms = NowMs() - startMs;
    return end;
}

// Appends what a Windows program wrote to *text as a reader in text mode takes it: each line
// ends in "\r\n" there, in "\n" here, so that the cases compare the same texts everywhere.
void AppendText(std::string* text, const char* bytes, size_t size) {
    const size_t from = text->empty() ? 0 : text->size() - 1; // a "\r" the last read ended with
    text->append(bytes, size);
    for (size_t at = text->find("\r\n", from); at != std::string::npos;
         at = text->find("\r\n", at)) {
        text->erase(at, 1);
    }
}

// Reads a pipe to its end into *sink, or to its first line when firstLineOnly: the reader then
// goes away, and what came after that line was never read.
void ReadAll(HANDLE pipe, std::string* sink, bool firstLineOnly) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        AppendText(sink, buffer, got);
        if (const size_t end = sink->find('\n'); firstLineOnly && end != std::string::npos) {
            sink->resize(end + 1);
            break;
        }
    }
    CloseHandle(pipe);
}

BOOL WINAPI TakeInterrupt(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

// Console events go to every process of a console: the test gets one of its own, which its
// children share, and takes the Ctrl-C it sends them.
void ShareAConsoleWithChildren() {
    static const bool shared = [] {
        FreeConsole();
        return AllocConsole() != 0 && SetConsoleCtrlHandler(TakeInterrupt, TRUE) != 0;
    }();
    (void)shared;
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
    case Kind::Signalled:
        return "ended by signal " + std::to_string(code) + after;
    case Kind::Killed:
        break;
    }
    return "outlived its time limit and was killed" + after;
}

// Standard input is a pipe (empty, or holding the input given), standard output and error are
// pipes. Terminals, a full device and a closed stream exist for POSIX processes alone: the
// cases that ask for them skip here (SKIP_WITHOUT_POSIX_PROCESS), and no such child starts.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options) {
    ChildResult result;
    using Output = ChildOptions::Output;
    if (options.stderrTerminal || options.inputTerminal || options.output == Output::Full ||
        options.output == Output::Closed) {
        return result;
    }
    if (options.whileRunning) {
        ShareAConsoleWithChildren();
    }
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    HANDLE inRead = nullptr, inWrite = nullptr;
    DWORD pid = 0;
    HANDLE process = nullptr;
    const long long startMs = NowMs();
    {
        const std::lock_guard lock(g_spawning);
        const bool input =
            options.inputNullDevice ? OpenNullDevice(&inRead) : OpenPipe(&inRead, &inWrite, true);
        if (OpenPipe(&outRead, &outWrite, false) && OpenPipe(&errRead, &errWrite, false) && input) {
            process = Spawn(program, arguments, inRead, outWrite, errWrite, &pid);
        }
        CloseAll({outWrite, errWrite, inRead});
    }
    if (process != nullptr && inWrite != nullptr && options.input) {
        // Small texts: the pipe holds them until the child reads; one that ended first fails
        // the write, which is no matter here.
        DWORD wrote = 0;
        WriteFile(inWrite, options.input->data(), static_cast<DWORD>(options.input->size()), &wrote,
                  nullptr);
    }
    CloseAll({inWrite});
    if (process == nullptr) {
        CloseAll({outRead, errRead});
        return result;
    }
    std::thread outReader(ReadAll, outRead, &result.out, options.output == Output::FirstLineOnly);
    std::thread errReader(ReadAll, errRead, &result.err, false);
    const auto deadline = Clock::now() + std::chrono::seconds(options.limitSeconds);
    if (options.whileRunning) {
        std::thread(options.whileRunning, static_cast<pid_t>(pid)).join();
    }
    result.end = Reap(process, startMs, deadline);
    CloseHandle(process);
    outReader.join();
    errReader.join();
    result.exitStatus = result.end.ExitStatus();
    return result;
}

bool HasPosixProcesses() {
    return false;
}

int ThisProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

bool MakeFifo(const std::string&) {
    return false;
}

void Interrupt(pid_t) {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

void KillAtOnce(pid_t child) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
    if (process != nullptr) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

bool IsRunning(pid_t child) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child));
    if (process == nullptr) {
        return false;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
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

// No user but the test's own reaches the files here.
void RunAsNobodyWhenRoot(const std::filesystem::path&, std::filesystem::perms, std::string*,
                         std::vector<std::string>*) {}

bool NoUserNamespace(const ChildResult&) {
    return false;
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
    HANDLE errRead = nullptr, errWrite = nullptr, inRead = nullptr, inWrite = nullptr;
    HANDLE process = nullptr;
    DWORD pid = 0;
    m_startMs = NowMs();
    {
        const std::lock_guard lock(g_spawning);
        if (OpenPipe(&errRead, &errWrite, false) && OpenPipe(&inRead, &inWrite, true)) {
            process =
                Spawn(program, arguments, inRead, GetStdHandle(STD_OUTPUT_HANDLE), errWrite, &pid);
        }
        CloseAll({errWrite, inRead, inWrite});
    }
    if (process == nullptr) {
        CloseAll({errRead});
        m_errEnded = true;
        return;
    }
    m_pid = static_cast<pid_t>(pid);
    m_process = process;
    m_end.kind = ChildEnd::Kind::Running;
    m_reader = std::thread([this, errRead] { Read(reinterpret_cast<std::intptr_t>(errRead)); });
}

BackgroundChild::~BackgroundChild() {
    Stop(0, 0);
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void BackgroundChild::Read(std::intptr_t stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(stream);
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        const bool read = ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0;
        std::lock_guard lock(m_mutex);
        if (!read) {
            m_errEnded = true;
            m_changed.notify_all();
            break;
        }
        AppendText(&m_err, buffer, got);
        m_changed.notify_all();
    }
    CloseHandle(handle);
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

// No signal reaches a Windows process: it is ended at once (Killed unless it had exited).
int BackgroundChild::Stop(int, int) {
    if (m_process == nullptr) {
        return m_end.ExitStatus();
    }
    m_end = Reap(static_cast<HANDLE>(m_process), m_startMs, Clock::now());
    CloseHandle(m_process);
    m_process = nullptr;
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
