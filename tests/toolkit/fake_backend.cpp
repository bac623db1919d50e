/*
 * Stands in for the platform under the class library, keeping windows as plain objects in memory.
 * RunModalDialog builds a dialog from the resource table, sends Init, lets the test's operator act
 * on it and sends Destroy, all on the caller's stack with no message loop. The library's calls
 * change the controls, the focus and the list of boxes, which the test reads back. That state is
 * global, so a test sets its operator before showing a dialog and calls Reset between tests.
 */
#include "tests/toolkit/fake_backend.h"

#include "toolkit/resource_table.h"

#include <memory>

namespace {

fake::Operator g_operator;
std::vector<fake::MessageBoxRecord> g_boxes;
// The dialogs now shown, innermost last. Each is held by pointer so that its address, which serves
// as its window handle, stays the same when a nested dialog grows the vector.
std::vector<std::unique_ptr<fake::Dialog>> g_dialogs;
// Points into a shown dialog's controls, so it must be cleared before that dialog goes.
fake::Control* g_focus = nullptr;

// A window handle is an untyped pointer to either a Dialog or a Control. The cast cannot tell
// which, so pass only a control's handle here.
fake::Control* AsControl(backend::Window w) {
    return static_cast<fake::Control*>(w);
}

} // namespace

namespace fake {

// The first control with the id wins; null when there is none. The pointer is good only while the
// dialog is shown.
Control* Dialog::Find(int id) {
    for (Control& c : controls) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Runs the handler before returning. The event's result value is lost with the local event, so a
// test that needs it builds the Event and calls HandleEvent itself.
bool Dialog::Send(backend::EventKind kind, int id, int code, intptr_t param) {
    backend::Event event{kind};
    event.window = this;
    event.id = id;
    event.code = code;
    event.param = param;
    return events->HandleEvent(event);
}

void SetOperator(Operator op) {
    // Stays in force for each dialog shown until it is replaced or Reset.
    g_operator = std::move(op);
}

std::vector<MessageBoxRecord>& MessageBoxes() {
    return g_boxes;
}

int FocusedId() {
    return g_focus ? g_focus->id : 0;
}

// Leaves g_dialogs alone, since RunModalDialog removes its own entry; so call it while no dialog
// is up.
void Reset() {
    g_operator = nullptr;
    g_boxes.clear();
    g_focus = nullptr;
}

} // namespace fake

int backend::RunModalDialog(int templateId, Window, DialogEvents* events) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (!t) {
        // An unknown template fails before any event is sent or the operator runs.
        return -1;
    }
    g_dialogs.push_back(std::make_unique<fake::Dialog>());
    fake::Dialog& dialog = *g_dialogs.back();
    dialog.templateId = templateId;
    dialog.events = events;
    // All controls are added before Init, because handles point into this vector and a later
    // push_back could move them.
    for (size_t i = 0; i < t->controlCount; ++i) {
        dialog.controls.push_back(
            {t->controls[i].id, t->controls[i].className, t->controls[i].text});
    }
    dialog.Send(EventKind::Init);
    // With no operator the dialog closes at once, with result 0 unless a handler ended it during
    // Init.
    if (g_operator) {
        g_operator(dialog);
    }
    // Sent whether or not EndDialog was called, and while the controls still exist, so a handler
    // can still read them.
    dialog.Send(EventKind::Destroy);
    // Copied out because pop_back destroys the dialog.
    int result = dialog.result;
    g_focus = nullptr;
    g_dialogs.pop_back();
    return result;
}

void backend::EndDialog(Window dialog, int result) {
    auto* d = static_cast<fake::Dialog*>(dialog);
    // Only records the end; the operator goes on running and can still send events.
    d->ended = true;
    d->result = result;
}

backend::Window backend::GetDialogItem(Window dialog, int id) {
    // Id -1 finds nothing here, though Find itself would match a control that has it.
    return id == -1 ? nullptr : static_cast<fake::Dialog*>(dialog)->Find(id);
}

std::string backend::GetText(Window window) {
    return AsControl(window)->text;
}

void backend::SetText(Window window, const std::string& text) {
    AsControl(window)->text = text;
    // New text drops the selection, so allSelected holds only if SelectAllText came after the last
    // SetText.
    AsControl(window)->allSelected = false;
}

void backend::SetFocus(Window window) {
    g_focus = AsControl(window);
}

void backend::SelectAllText(Window edit) {
    AsControl(edit)->allSelected = true;
}

void backend::SetTextLimit(Window edit, int units) {
    AsControl(edit)->limit = units;
}

int backend::ShowMessageBox(Window owner, const std::string& text, const std::string& caption,
                            unsigned type) {
    g_boxes.push_back({text, caption, type, owner});
    // The box is answered at once with 1, which is IDOK, so nothing waits for a user.
    return 1;
}

std::string backend::ExecutableBaseName() {
    // Prompts use this as their caption, and a test compares against it.
    return "toolkit_tests";
}

std::string backend::LoadResourceString(int id) {
    const StringResource* s = FindStringResource(id);
    // An id without a string gives an empty text, not a failure.
    return s ? s->text : "";
}

// What the portable library needs beyond these is not exercised by the tests.
backend::Icon backend::LoadAppIcon(int) {
    return nullptr;
}
void backend::UpdateWindow(Window) {}
bool backend::IsChecked(Window) {
    return false;
}
void backend::SetChecked(Window, bool) {}
bool backend::IsMinimized(Window) {
    return false;
}
void backend::SetIcon(Window, Icon, bool) {}
backend::Menu backend::GetSystemMenu(Window) {
    return nullptr;
}
void backend::AppendMenuItem(Menu, unsigned, unsigned, const std::string&) {}
intptr_t backend::SendWindowMessage(Window, unsigned, uintptr_t, intptr_t) {
    return 0;
}
int backend::GetSystemMetric(int) {
    return 0;
}
// Writes the sizes even here, so that a caller does not read unset integers.
void backend::GetClientSize(Window, int* width, int* height) {
    *width = *height = 0;
}
backend::PaintContext backend::BeginPaint(Window) {
    return nullptr;
}
void backend::DrawIcon(PaintContext, int, int, Icon) {}
void backend::EndPaint(Window, PaintContext) {}
void backend::ListSetExtendedStyle(Window, uint32_t) {}
void backend::ListInsertColumn(Window, int, const std::string&, int, int) {}
int backend::ListInsertItem(Window, int, const std::string&) {
    return -1;
}
void backend::ListSetItemText(Window, int, int, const std::string&) {}
void backend::ListSetItemData(Window, int, intptr_t) {}
intptr_t backend::ListGetItemData(Window, int) {
    return 0;
}
int backend::ListGetItemCount(Window) {
    return 0;
}
int backend::ListGetSelectedCount(Window) {
    return 0;
}
// -1 means no further item, so a loop over the selected rows ends at once.
int backend::ListGetNextItem(Window, int, unsigned) {
    return -1;
}
void backend::ListSetItemState(Window, int, unsigned, unsigned) {}
void backend::ListDeleteAllItems(Window) {}
void backend::ListSetItemMark(Window, int, unsigned) {}
void backend::ListEnsureVisible(Window, int) {}
void backend::EnableWindow(Window, bool) {}
void backend::GetScreenRect(Window, int* left, int* top, int* right, int* bottom) {
    *left = *top = *right = *bottom = 0;
}
// Claims success, but no timer ever fires: a test sends the Timer event itself.
bool backend::SetTimer(Window, uintptr_t, unsigned) {
    return true;
}
void backend::KillTimer(Window, uintptr_t) {}
backend::Menu backend::LoadMenuResource(int) {
    return nullptr;
}
void backend::DestroyMenu(Menu) {}
backend::Menu backend::GetSubMenu(Menu, int) {
    return nullptr;
}
void backend::EnableMenuItem(Menu, unsigned, bool) {}
void backend::TrackPopupMenu(Menu, int, int, Window) {}
// Answers as if the user had cancelled, and leaves the path string as it was.
bool backend::ChooseFileToSave(Window, const std::string&, uint32_t, const std::string&,
                               std::string*) {
    return false;
}
int backend::ComboAddString(Window, const std::string&) {
    return -1;
}
void backend::ComboSetCurSel(Window, int) {}
bool backend::ChooseFileToOpen(Window, const std::string&, uint32_t, std::string*) {
    return false;
}
