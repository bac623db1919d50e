/*
 * Registers the application object and builds start-up, message boxes and text formatting on it.
 * The constructor stores the object in g_app, so it must exist before RunApplication, which fills
 * in a missing name and then calls InitInstance. Message boxes take their title and owner window
 * through the same pointer, and fall back to the executable's name and no owner when it is null.
 */
#include "toolkit/win_app.h"

#include "toolkit/backend.h"
#include "toolkit/prompts.h"
#include "toolkit/wnd.h"

#include <string>

namespace {

CWinApp* g_app = nullptr;

// Works in a single pass, so a %1 inside an inserted text is not expanded again. With text1 "a"
// and text2 null, "%1: %2" becomes "a: %2"; a percent sign at the end or before another character
// is copied as it is.
std::string ReplacePlaceholders(const std::string& pattern, const char* text1, const char* text2) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char* insert = pattern[i + 1] == '1'   ? text1
                                 : pattern[i + 1] == '2' ? text2
                                                         : nullptr;
            if (insert) {
                out += insert;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_appName(appName) {
    // Null records that no name was given, which RunApplication tests later. Otherwise this points
    // into m_appName, so it must be set again whenever m_appName changes.
    m_pszAppName = appName ? m_appName.GetString() : nullptr;
    g_app = this;
}

CWinApp::~CWinApp() {
    g_app = nullptr;
}

HICON CWinApp::LoadIcon(UINT id) const {
    return backend::LoadAppIcon(static_cast<int>(id));
}

bool CWinApp::RouteCommand(backend::Event& event) {
    LRESULT result = 0;
    EventArgs args{event.id, event.code, event.window, event.param, &result};
    return DispatchEvent(event.kind, args);
}

void CWinApp::OnHelp() {
    AfxMessageBox(AFX_IDP_FAILED_TO_LAUNCH_HELP);
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

int AfxMessageBox(const char* text, UINT type) {
    // MB_YESNO (0x04) has no icon bits and becomes 0x34, while a type with MB_ICONERROR (0x10) is
    // left alone.
    if ((type & MB_ICONMASK) == 0) {
        type |= MB_ICONEXCLAMATION;
    }
    std::string caption = g_app && g_app->m_pszAppName ? std::string(g_app->m_pszAppName)
                                                       : backend::ExecutableBaseName();
    CWnd* owner = AfxGetMainWnd();
    return backend::ShowMessageBox(owner ? owner->GetSafeHwnd() : nullptr, text ? text : "",
                                   caption, type);
}

int AfxMessageBox(UINT promptId, UINT type) {
    CString text;
    text.LoadString(promptId);
    return AfxMessageBox(text, type);
}

void AfxFormatString1(CString& result, UINT id, const char* text1) {
    result = CString(
        ReplacePlaceholders(backend::LoadResourceString(static_cast<int>(id)), text1, nullptr));
}

void AfxFormatString2(CString& result, UINT id, const char* text1, const char* text2) {
    result = CString(
        ReplacePlaceholders(backend::LoadResourceString(static_cast<int>(id)), text1, text2));
}

int backend::RunApplication() {
    CWinApp* app = AfxGetApp();
    if (!app) {
        return 1;
    }
    if (!app->m_pszAppName) {
        app->m_appName = CString(backend::ExecutableBaseName());
        app->m_pszAppName = app->m_appName.GetString();
    }
    // The result is not used: the exit code is 0 whether this returns TRUE or FALSE.
    app->InitInstance();
    return 0;
}

const char* backend::CommandLineAnswer(int argc, char** argv) {
    const CWinApp* app = AfxGetApp();
    // argc counts the program name too, so an option is answered only when it is the sole
    // argument.
    if (!app || argc != 2) {
        return nullptr;
    }
    const std::string argument = argv[1];
    if (argument == "--help" || argument == "-h") {
        return app->CommandLineHelp();
    }
    return argument == "--version" ? app->CommandLineVersion() : nullptr;
}
