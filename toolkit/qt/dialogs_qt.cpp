// Running template dialogs, and the window-level primitives around them.
#include "toolkit/backend.h"
#include "toolkit/qt/qt_handles.h"
#include "toolkit/qt/template_dialog.h"

#include <QIcon>

#include <memory>

namespace {

// Gives null for a null handle and for a window that is not a TemplateDialog; the callers test for
// that and then do nothing or return null.
TemplateDialog* AsDialog(backend::Window window) {
    return dynamic_cast<TemplateDialog*>(AsWidget(window));
}

} // namespace

int backend::RunModalDialog(int templateId, Window owner, DialogEvents* events) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (!dialogTemplate)
        return -1;
    auto dialog = std::make_unique<TemplateDialog>(*dialogTemplate, AsWidget(owner), events);
    // Init is delivered before the dialog is shown. A handler that returns result 0 has placed the
    // focus itself; otherwise the first tab stop gets it. The handler may also end the dialog
    // here, in which case exec() is skipped and the stored result is used.
    Event init{EventKind::Init, dialog.get()};
    if (!dialog->Deliver(init) || init.result != 0)
        dialog->FocusFirstTabStop();
    // exec() shows the dialog centred over its owner (on the screen without one).
    const int result = dialog->Ended() ? dialog->result() : dialog->exec();
    // Destroy goes out while the dialog and its controls still exist; the unique_ptr deletes them
    // only on return. The result has been read by then.
    Event destroy{EventKind::Destroy, dialog.get()};
    dialog->Deliver(destroy);
    return result;
}

void backend::EndDialog(Window dialog, int result) {
    if (TemplateDialog* running = AsDialog(dialog))
        running->End(result);
}

backend::Window backend::GetDialogItem(Window dialog, int id) {
    TemplateDialog* running = AsDialog(dialog);
    return running ? running->Control(id) : nullptr;
}

bool backend::IsMinimized(Window window) {
    return window && AsWidget(window)->isMinimized();
}

void backend::EnableWindow(Window window, bool enabled) {
    if (window)
        AsWidget(window)->setEnabled(enabled);
}

// Right and bottom lie one past the last pixel: left 10 and width 100 give 110, where
// QRect::right() would say 109. A null window leaves the default QRect, whose width and height are
// 0, so four zeros come back.
void backend::GetScreenRect(Window window, int* left, int* top, int* right, int* bottom) {
    QRect frame;
    if (QWidget* widget = AsWidget(window))
        frame = widget->isWindow() ? widget->frameGeometry()
                                   : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *left = frame.left();
    *top = frame.top();
    *right = frame.left() + frame.width();
    *bottom = frame.top() + frame.height();
}

void backend::SetIcon(Window dialog, Icon icon, bool) {
    // One Qt icon holds every size; the window manager picks the one it needs.
    if (dialog && icon)
        AsWidget(dialog)->setWindowIcon(*AsIcon(icon));
}
