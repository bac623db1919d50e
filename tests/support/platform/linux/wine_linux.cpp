/*
 * Answers no without any check, as this is the Linux build.
 */
#include "tests/support/wine.h"

bool RunsUnderWine() {
    return false;
}
