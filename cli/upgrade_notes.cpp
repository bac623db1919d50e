/*
 * Writes to stderr: Tell puts the command's prefix before a line, and the callback ConsoleNotes
 * returns picks by note kind between that prefix, the bare text and silence.
 */
#include "cli/upgrade_notes.h"

#include <cstdio>

void Tell(const std::string& line) {
    std::fprintf(stderr, "quarix-cli upgrade: %s\n", line.c_str());
}

RolloutNotes ConsoleNotes(bool json) {
    // json is captured by value, so the callback may outlive this call.
    return [json](const RolloutNote& note) {
        switch (note.kind) {
        case RolloutNote::Kind::Image:
            if (!json) {
                std::fprintf(stderr, "%s\n", note.text.c_str());
            }
            break;
        case RolloutNote::Kind::Found:
            std::fprintf(stderr, "%s\n", note.text.c_str());
            break;
        case RolloutNote::Kind::Warning:
            Tell(note.text);
            break;
        }
    };
}
