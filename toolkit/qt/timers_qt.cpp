// Timers of a template dialog, delivered as its Timer events.
#include "toolkit/backend.h"
#include "toolkit/qt/qt_handles.h"
#include "toolkit/qt/template_dialog.h"

bool backend::SetTimer(Window dialog, uintptr_t id, unsigned ms) {
    auto* running = dynamic_cast<TemplateDialog*>(AsWidget(dialog));
    if (!running)
        return false;
    running->StartTimer(id, ms);
    return true;
}

void backend::KillTimer(Window dialog, uintptr_t id) {
    if (auto* running = dynamic_cast<TemplateDialog*>(AsWidget(dialog)))
        running->StopTimer(id);
}
