/*
 * Turns the Wine check into a skip reason, which stays empty where binds behave as expected.
 */
#include "tests/net/emulation.h"

#include "tests/support/wine.h"

std::string BindEmulationGap() {
    if (!RunsUnderWine()) {
        return {};
    }
    return "under Wine a UDP socket bound to an address follows Linux rules: it accepts "
           "addresses that are not this host's and receives no group datagrams";
}
