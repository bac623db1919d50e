// Running template dialogs, and the window-level primitives around them.
#include "backend.h"
#include "dialog_controls.h"
#include "qt_handles.h"
#include "template_dialog.h"
#include "win_types.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

#include <memory>

namespace {

TemplateDialog* AsDialog(backend::Window window) {
    return dynamic_cast<TemplateDialog*>(AsWidget(window));
}

constexpr int kIconSize = 32;

} // namespace

int backend::RunModalDialog(int templateId, Window owner, DialogEvents* events) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (!dialogTemplate)
        return -1;
    auto dialog = std::make_unique<TemplateDialog>(*dialogTemplate, AsWidget(owner), events);
    Event init{EventKind::Init, dialog.get()};
    if (!dialog->Deliver(init) || init.result != 0)
        dialog->FocusFirstTabStop();
    // exec() shows the dialog centred over its owner (on the screen without one).
    const int result = dialog->Ended() ? dialog->result() : dialog->exec();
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

int backend::GetControlId(Window control) {
    return DialogControlId(AsWidget(control));
}

bool backend::IsMinimized(Window window) {
    return window && AsWidget(window)->isMinimized();
}

void backend::SetIcon(Window dialog, Icon icon, bool) {
    // One Qt icon holds every size; the window manager picks the one it needs.
    if (dialog && icon)
        AsWidget(dialog)->setWindowIcon(*AsIcon(icon));
}

backend::Menu backend::GetSystemMenu(Window dialog) {
    TemplateDialog* running = AsDialog(dialog);
    return running ? running->SystemMenu() : nullptr;
}

void backend::AppendMenuItem(Menu menu, unsigned flags, unsigned id, const std::string& text) {
    if (!menu)
        return;
    if (flags & MF_SEPARATOR) {
        AsMenu(menu)->addSeparator();
        return;
    }
    QAction* action = AsMenu(menu)->addAction(QString::fromUtf8(text));
    action->setData(id);
}

// Minimised windows are drawn by the desktop here, so the dialog is never asked to paint its
// icon and these primitives have nothing to do.
intptr_t backend::SendWindowMessage(Window, unsigned, uintptr_t, intptr_t) {
    return 0;
}

int backend::GetSystemMetric(int index) {
    return index == SM_CXICON || index == SM_CYICON ? kIconSize : 0;
}

void backend::GetClientSize(Window window, int* width, int* height) {
    const QSize size = window ? AsWidget(window)->size() : QSize();
    *width = size.width();
    *height = size.height();
}

backend::PaintContext backend::BeginPaint(Window) {
    return nullptr;
}

void backend::DrawIcon(PaintContext, int, int, Icon) {}

void backend::EndPaint(Window, PaintContext) {}
