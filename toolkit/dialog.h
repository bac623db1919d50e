// Modal dialogs built from a template resource. A derived class overrides OnInitDialog,
// DoDataExchange and OnOK/OnCancel and lists its handlers in its message map.
#pragma once

#include "toolkit/backend.h"
#include "toolkit/wnd.h"

class CDataExchange;

class CDialog : public CWnd, private backend::DialogEvents {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Runs the dialog until EndDialog; its result, or -1 when it could not be created.
    // The owner is the parent given at construction, else the application's main window.
    virtual intptr_t DoModal();
    void EndDialog(int result);

    // TRUE: read and validate the controls into the members; FALSE: write the members into the
    // controls. FALSE when a field failed; its prompt has been shown and it has the focus.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

protected:
    // Default: write the members into the controls. TRUE puts the focus on the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // Default OK: commit the fields, and end the dialog with IDOK when they are valid.
    virtual void OnOK();
    // Default cancel: end the dialog with IDCANCEL.
    virtual void OnCancel();

    // Default handling of window messages, for handlers that pass a case on.
    void OnSysCommand(UINT id, LPARAM param);
    void OnPaint();
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    bool HandleEvent(backend::Event& event) override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};
