// stdout carries quarix-cli's report: status lines, device lines, JSON, help. A write that
// fails there (a reader that went away, a full disk, a closed stdout) does not end the run:
// the devices keep their transfers, and the end of the run says that the report is not whole.
#pragma once

#include <cstdio>
#include <string>

// text on stream, flushed at once. A failure on stdout is remembered with its cause; on
// stderr there is nowhere left to tell of one.
void PrintText(std::FILE* stream, const std::string& text);
// line and a newline, as PrintText.
void PrintLine(std::FILE* stream, const std::string& line);

// The exit status of a program whose run ended with status. When the report could not be
// written whole, stderr says so with the cause, and a status that would have said success
// says that instead.
int StatusAfterReport(int status);
