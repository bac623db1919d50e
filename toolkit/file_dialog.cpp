/*
 * Passes the chooser's settings to the back end and keeps the chosen path, with m_path serving
 * first as the suggested name and later as the result.
 */
#include "toolkit/file_dialog.h"

#include "toolkit/backend.h"
#include "toolkit/win_app.h"
#include "toolkit/wnd.h"

// The pointer arguments may be null; CString turns null into an empty text.
CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName,
                         DWORD flags, const char* filter, CWnd* parent)
    : m_open(openFileDialog != FALSE), m_defaultExtension(defaultExtension), m_flags(flags),
      m_filter(filter), m_parent(parent), m_path(fileName) {}

intptr_t CFileDialog::DoModal() {
    CWnd* owner = m_parent ? m_parent : AfxGetMainWnd();
    backend::Window window = owner ? owner->GetSafeHwnd() : nullptr;
    // The back end works on a copy, so cancelling leaves m_path as it was. After IDOK, another
    // DoModal starts from the path chosen before.
    std::string path = m_path.Utf8();
    const bool chosen = m_open ? backend::ChooseFileToOpen(window, m_filter.Utf8(), m_flags, &path)
                               : backend::ChooseFileToSave(window, m_filter.Utf8(), m_flags,
                                                           m_defaultExtension.Utf8(), &path);
    if (!chosen) {
        return IDCANCEL;
    }
    m_path = CString(std::move(path));
    return IDOK;
}
