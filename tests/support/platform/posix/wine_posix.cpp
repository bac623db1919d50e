/*
 * Gives a fixed no: nothing is probed at run time.
 */
#include "wine.h"

bool RunsUnderWine() {
    return false;
}
