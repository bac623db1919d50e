// quarix_remote: operates a running Quarix.exe from another process, for the screenshot script.
//
//   quarix_remote wait-window MS            until the upgrade dialog is up
//   quarix_remote expect-text ID TEXT       fails unless control ID shows TEXT
//   quarix_remote set-text ID TEXT          puts TEXT into control ID
//   quarix_remote click ID                  presses a button (returns at once)
//   quarix_remote command ID                sends the dialog command ID, as its menu does
//   quarix_remote wait-rows ID COUNT MS     until the list holds COUNT rows and the dialog is idle
//   quarix_remote wait-enabled ID MS        until control ID is enabled
//   quarix_remote close                     ends the program as Escape does
// A control ID is the upgrade dialog's, or else the fleet window's.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

HWND FindDialog() {
    return FindWindowW(L"#32770", L"Quarix");
}

// Control id of the upgrade dialog, or else of the fleet window.
HWND FindControl(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? control : GetDlgItem(FindWindowW(L"#32770", L"Upgrade Devices"), id);
}

template <class Pred> bool WaitFor(int timeoutMs, Pred pred) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (pred()) {
            return true;
        }
        Sleep(50);
    }
    return false;
}

int Usage() {
    std::fputs("usage: quarix_remote wait-window MS | expect-text ID TEXT | set-text ID TEXT |"
               " click ID | command ID | wait-rows ID COUNT MS | wait-enabled ID MS | close\n",
               stderr);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return Usage();
    }
    std::wstring command = argv[1];
    if (command == L"wait-window" && argc == 3) {
        return WaitFor(_wtoi(argv[2]), [] { return FindDialog() != nullptr; }) ? 0 : 1;
    }
    HWND dialog = FindDialog();
    if (!dialog) {
        std::fputs("quarix_remote: Quarix is not running\n", stderr);
        return 1;
    }
    if (command == L"expect-text" && argc == 4) {
        // GetWindowText does not ask windows of other processes; WM_GETTEXT does.
        wchar_t text[256] = {};
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(FindControl(dialog, _wtoi(argv[2])), WM_GETTEXT, 256,
                            reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &ignored);
        if (std::wcscmp(text, argv[3]) != 0) {
            std::fprintf(stderr, "quarix_remote: control shows \"%ls\", not \"%ls\"\n", text,
                         argv[3]);
            return 1;
        }
        return 0;
    }
    if (command == L"set-text" && argc == 4) {
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutW(FindControl(dialog, _wtoi(argv[2])), WM_SETTEXT, 0,
                                   reinterpret_cast<LPARAM>(argv[3]), SMTO_NORMAL, 5000, &ignored)
                   ? 0
                   : 1;
    }
    if (command == L"click" && argc == 3) {
        PostMessageW(FindControl(dialog, _wtoi(argv[2])), BM_CLICK, 0, 0);
        return 0;
    }
    if (command == L"command" && argc == 3) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(_wtoi(argv[2]), 0), 0);
        return 0;
    }
    if (command == L"wait-enabled" && argc == 4) {
        const int id = _wtoi(argv[2]);
        return WaitFor(_wtoi(argv[3]),
                       [&] {
                           HWND control = FindControl(dialog, id);
                           return control && IsWindowEnabled(control);
                       })
                   ? 0
                   : 1;
    }
    if (command == L"wait-rows" && argc == 5) {
        HWND list = GetDlgItem(dialog, _wtoi(argv[2]));
        int count = _wtoi(argv[3]);
        return WaitFor(_wtoi(argv[4]),
                       [&] {
                           DWORD_PTR rows = 0;
                           // Answered only once the search has returned and the dialog listens
                           // again.
                           return SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL,
                                                      1000, &rows) &&
                                  static_cast<int>(rows) >= count;
                       })
                   ? 0
                   : 1;
    }
    if (command == L"close" && argc == 2) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return 0;
    }
    return Usage();
}
