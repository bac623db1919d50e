/*
 * The error handed in is already the cause here, so it comes back unchanged.
 */
#include "cli/write_failure.h"

int CauseOfFailedWrite(int error) {
    return error;
}
