// The system menu, offered as the dialog's context menu, and minimised painting, which the
// desktop does here.
#include "toolkit/backend.h"
#include "toolkit/qt/qt_handles.h"
#include "toolkit/qt/template_dialog.h"
#include "toolkit/win_types.h"

#include <QAction>
#include <QMenu>

namespace {

TemplateDialog* AsDialog(backend::Window window) {
    return dynamic_cast<TemplateDialog*>(AsWidget(window));
}

constexpr int kIconSize = 32;

} // namespace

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
