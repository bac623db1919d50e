// Menus from the application's resource table: a loaded menu is a QMenu holding one submenu per
// popup, as a menu resource holds its popups.
#include "toolkit/backend.h"
#include "toolkit/qt/qt_handles.h"
#include "toolkit/qt/template_dialog.h"
#include "toolkit/resource_table.h"
#include "toolkit/win_types.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

// Calls itself for nested popups. Each popup has the menu above it as its parent, so deleting the
// outermost menu frees the whole tree.
void AddItems(QMenu* menu, const MenuItemTemplate* items, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const MenuItemTemplate& item = items[i];
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action;
        if (item.flags & MF_POPUP) {
            auto* popup = new QMenu(QString::fromUtf8(item.text), menu);
            AddItems(popup, item.items, item.itemCount);
            action = menu->addMenu(popup);
        } else {
            action = menu->addAction(QString::fromUtf8(item.text));
            // The command id is kept as the action's data, where FindCommand and TrackPopupMenu
            // look for it.
            action->setData(item.id);
        }
        action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
    }
}

// Searches depth first and returns the first command with this id. A popup is entered but is not
// itself a match. Separators are left out because their unset data reads as 0 and would match id
// 0.
QAction* FindCommand(QMenu* menu, unsigned id) {
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* found = FindCommand(action->menu(), id))
                return found;
        } else if (!action->isSeparator() && action->data().toUInt() == id) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

// The menu has no parent, so the caller owns it and has to release it with DestroyMenu. An unknown
// id gives null.
backend::Menu backend::LoadMenuResource(int id) {
    const MenuTemplate* resource = FindMenuTemplate(id);
    if (!resource)
        return nullptr;
    auto* menu = new QMenu;
    AddItems(menu, resource->items, resource->itemCount);
    return menu;
}

void backend::DestroyMenu(Menu menu) {
    delete AsMenu(menu);
}

// Positions count separators too. A position out of range, or one that holds a plain command,
// gives null. The submenu still belongs to the loaded menu and must not be destroyed separately.
backend::Menu backend::GetSubMenu(Menu menu, int position) {
    const QList<QAction*> actions = menu ? AsMenu(menu)->actions() : QList<QAction*>();
    return position >= 0 && position < actions.size() ? actions[position]->menu() : nullptr;
}

void backend::EnableMenuItem(Menu menu, unsigned id, bool enabled) {
    if (QAction* action = menu ? FindCommand(AsMenu(menu), id) : nullptr)
        action->setEnabled(enabled);
}

void backend::TrackPopupMenu(Menu popup, int x, int y, Window owner) {
    if (!popup)
        return;
    // exec() blocks until the menu closes and returns null when it is dismissed without a choice.
    QAction* chosen = AsMenu(popup)->exec(QPoint(x, y));
    auto* dialog = dynamic_cast<TemplateDialog*>(AsWidget(owner));
    if (!chosen || !dialog)
        return;
    // Posted, as Windows posts the chosen item: the command runs once the menu's caller has
    // returned.
    const int id = chosen->data().toInt();
    // The id was read beforehand because the caller may destroy the menu before the timer fires.
    // With the dialog as context object, the call is dropped if the dialog is deleted first.
    QTimer::singleShot(0, dialog, [dialog = QPointer<TemplateDialog>(dialog), id] {
        if (dialog) {
            backend::Event command{backend::EventKind::Command, dialog.data(), id, 0};
            dialog->Deliver(command);
        }
    });
}
