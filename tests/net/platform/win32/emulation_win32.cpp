/*
 * Detects Wine by wine_get_version, which its ntdll exports and that of Windows does not; an empty
 * string means no gap.
 */
#include "emulation.h"

#include <windows.h>

std::string BindEmulationGap() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
        return {};
    }
    return "under Wine a UDP socket bound to an address follows Linux rules: it accepts "
           "addresses that are not this host's and receives no group datagrams";
}
