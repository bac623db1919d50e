#include "toolkit/file_dialog.h"

#include "toolkit/backend.h"
#include "toolkit/win_app.h"
#include "toolkit/wnd.h"

CFileDialog::CFileDialog(BOOL, const char*, const char*, DWORD flags, const char* filter,
                         CWnd* parent)
    : m_flags(flags), m_filter(filter), m_parent(parent) {}

intptr_t CFileDialog::DoModal() {
    CWnd* owner = m_parent ? m_parent : AfxGetMainWnd();
    std::string path;
    if (!backend::ChooseFileToOpen(owner ? owner->GetSafeHwnd() : nullptr, m_filter.Utf8(), m_flags,
                                   &path)) {
        return IDCANCEL;
    }
    m_path = CString(std::move(path));
    return IDOK;
}
