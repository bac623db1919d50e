/*
 * Answers the Wine question with a constant, since Wine runs Windows programs, not POSIX builds.
 */
#include "discovery_host.h"

bool RunsUnderWine() {
    return false;
}
