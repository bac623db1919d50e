// The standard streams as quarix-cli finds them at start.
#pragma once

// Call first in main, before anything is opened. Each standard descriptor (0 to 2) that is
// closed is opened on the null device, read-only: no file, socket or journal can take its
// number and receive the report, and what is written there fails, so that a report sent to a
// closed stdout counts as not written. On POSIX, a reader that goes away (SIGPIPE) no longer
// ends the program: the write fails instead, and the run goes on.
void PrepareStandardStreams();
