/*
 * No gap to report here: the empty string says so.
 */
#include "emulation.h"

std::string BindEmulationGap() {
    return {};
}
