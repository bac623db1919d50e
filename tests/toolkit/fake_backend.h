// An in-memory back end for testing the portable class library: dialogs are built from the
// resource table, controls hold their text, limit and selection, message boxes are recorded.
#pragma once

#include "toolkit/backend.h"

#include <functional>
#include <string>
#include <vector>

namespace fake {

struct Control {
    int id = 0;
    std::string className;
    std::string text;
    int limit = -1; // -1: none set
    bool allSelected = false;
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    unsigned type;
    backend::Window owner;
};

struct Dialog {
    int templateId = 0;
    backend::DialogEvents* events = nullptr;
    std::vector<Control> controls;
    bool ended = false;
    int result = 0;

    Control* Find(int id);
    // Delivers an event as the platform would; true when the dialog's handlers took it.
    bool Send(backend::EventKind kind, int id = 0, int code = 0, intptr_t param = 0);
};

// Runs while a dialog is shown (after Init), in place of the operator.
using Operator = std::function<void(Dialog&)>;
void SetOperator(Operator op);

std::vector<MessageBoxRecord>& MessageBoxes();
// The id of the control with the focus, 0 when none.
int FocusedId();
void Reset();

} // namespace fake
