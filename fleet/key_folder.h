// The platform's side of the trusted keys: where they are kept, the environment, and the key
// folder read through handles that were checked, never through a name opened again, so that
// nobody but the user and the system's administrators can have chosen what is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// /etc/quarix/trusted-keys; on Windows %ProgramData%\Quarix\trusted-keys.
std::string DefaultKeyFolder();

// The value of the environment variable name, as UTF-8; "" when it is not set.
std::string EnvironmentText(const char* name);

// How a cause from the owner and access checks begins.
inline constexpr const char* kRefusedSince = "refused, since ";

// A key folder, open. Every folder from the root down to it, and every folder on the way to
// what an entry links to, must belong to the user or the administrators (root; on Windows
// Administrators, SYSTEM and TrustedInstaller) and be changeable by nobody else; so must each
// file read, which must also be a regular file.
class OpenKeyFolder {
public:
    enum class Opening {
        Opened,
        Missing, // no such folder, or a folder on the way to it does not exist
        Refused, // *cause says why
    };

    OpenKeyFolder();
    ~OpenKeyFolder();
    OpenKeyFolder(const OpenKeyFolder&) = delete;
    OpenKeyFolder& operator=(const OpenKeyFolder&) = delete;

    // Opens the folder at path (UTF-8). *cause completes "trusted keys PATH: ".
    Opening Open(const std::string& path, std::string* cause);

    // The names of the folder's entries, but . and ..; false with *cause when it cannot be
    // listed.
    bool List(std::vector<std::string>* names, std::string* cause) const;

    // At most limit + 1 bytes of the entry name, so that a larger one shows, read from the
    // handle that was checked. False when it is no file to trust: *cause completes
    // "trusted key PATH: ", saying what it is (a FIFO, a folder, a link that leads nowhere) or
    // which check it fails.
    bool Read(const std::string& name, size_t limit, std::string* bytes, std::string* cause) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
