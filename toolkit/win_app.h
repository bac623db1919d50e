// The application object and the library's global helpers. A program defines exactly one
// object of a class derived from CWinApp at namespace scope; the back end's entry point then
// calls its InitInstance, in which a dialog-based program spends its whole life.
#pragma once

#include "toolkit/cstring.h"
#include "toolkit/message_map.h"
#include "toolkit/win_types.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    // appName: the title of message boxes; null takes the executable's base name at start-up.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Called once at start-up. The program ends when it returns: there is no message loop of the
    // application's own, every window runs modally inside.
    virtual BOOL InitInstance() = 0;

    HICON LoadIcon(UINT id) const;

    // What the program prints for --help and for --version, answered before any window system
    // starts (so also without a display); null: the argument is left to the platform.
    virtual const char* CommandLineHelp() const { return nullptr; }
    virtual const char* CommandLineVersion() const { return nullptr; }

    // Commands no window took (such as ID_HELP from F1).
    bool RouteCommand(backend::Event& event);

    const char* m_pszAppName;
    CWnd* m_pMainWnd = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    // A handler for ID_HELP, for the application's message map. Neither platform has a viewer for
    // the old help files any more and the program ships none, so asking for help ends in the
    // library's prompt that the viewer failed.
    void OnHelp();

private:
    CString m_appName;
    friend int backend::RunApplication();
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// A message box with the application's title, owned by the main window. Without an icon in
// type, the exclamation icon is shown. Returns the button pressed.
int AfxMessageBox(const char* text, UINT type = MB_OK);
int AfxMessageBox(UINT promptId, UINT type = MB_OK);

// Loads string resource id and replaces %1 (and %2) in it by the given texts.
void AfxFormatString1(CString& result, UINT id, const char* text1);
void AfxFormatString2(CString& result, UINT id, const char* text1, const char* text2);
