// The platform's file chooser, for a file to open or a name to save under.
#pragma once

#include "toolkit/cstring.h"
#include "toolkit/win_types.h"

class CWnd;

class CFileDialog {
public:
    // filter: "Name|pattern|...|". defaultExtension (without the dot) is added to a name typed
    // without one when saving; fileName is the name the chooser starts with.
    CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr,
                const char* fileName = nullptr, DWORD flags = 0, const char* filter = nullptr,
                CWnd* parent = nullptr);

    // IDOK when a file was chosen, else IDCANCEL.
    intptr_t DoModal();
    CString GetPathName() const { return m_path; }

private:
    bool m_open;
    CString m_defaultExtension;
    DWORD m_flags;
    CString m_filter;
    CWnd* m_parent;
    CString m_path;
};
