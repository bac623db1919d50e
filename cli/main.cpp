/*
 * Sets up the streams and open-file limit before the command runs, then settles its exit status.
 */
#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/report_output.h"
#include "cli/standard_streams.h"
#include "rollout/open_files.h"

int main(int argc, char** argv) {
    PrepareStandardStreams();
    RaiseOpenFileLimit();
    return StatusAfterReport(RunQuarixCli(Utf8Arguments(argc, argv)));
}
