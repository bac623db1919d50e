/*
 * Finds the user's local application data folder, makes the journal's folder in it and gives the
 * path of the journal, which is not itself created here.
 */
#include "rollout/user_journal.h"

#include "utf16/last_error_text.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

bool UserJournalPath(std::string* path, std::string* error) {
    PWSTR local = nullptr;
    const HRESULT found =
        SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(found) || local == nullptr) {
        // The shell's string is the caller's to free even when the call failed; CoTaskMemFree
        // accepts null.
        CoTaskMemFree(local);
        *error = "no folder for the journal: the user's local application data folder is unknown";
        return false;
    }
    // Copied into a string of its own, since local is freed next.
    const std::wstring folder = std::wstring(local) + L"\\Quarix";
    CoTaskMemFree(local);
    // Its access is inherited from the user's own local application data folder.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = Narrow(folder) + ": " + LastErrorText();
        return false;
    }
    // ERROR_ALREADY_EXISTS also comes when a plain file has the name, so the attributes decide.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *error = Narrow(folder) + ": not a folder";
        return false;
    }
    *path = Narrow(folder + L"\\journal.jsonl");
    return true;
}
