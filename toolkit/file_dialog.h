// The platform's file chooser. Only choosing a file to open is offered.
#pragma once

#include "toolkit/cstring.h"
#include "toolkit/win_types.h"

class CWnd;

class CFileDialog {
public:
    // openFileDialog must be TRUE. filter: "Name|pattern|...|". defaultExtension and fileName
    // are accepted for the familiar call form and must be null: the chooser starts empty.
    CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr,
                const char* fileName = nullptr, DWORD flags = 0, const char* filter = nullptr,
                CWnd* parent = nullptr);

    // IDOK when a file was chosen, else IDCANCEL.
    intptr_t DoModal();
    CString GetPathName() const { return m_path; }

private:
    DWORD m_flags;
    CString m_filter;
    CWnd* m_parent;
    CString m_path;
};
