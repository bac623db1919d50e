/*
 * Turns one control template into a configured Qt child widget of the dialog. CreateDialogControl
 * has CreateWidget choose a builder by class name, then applies the id, focus policy, rectangle
 * and enabled and visible states in the same way to whatever was built. User actions travel back
 * through the callbacks in ControlEvents, which the builders copy into the widgets' signal
 * handlers. A builder returns null for a style it does not support, and that null goes on to the
 * caller.
 */
#include "toolkit/qt/dialog_controls.h"

#include "toolkit/qt/dialog_edit.h"
#include "toolkit/qt/icon_image.h"
#include "toolkit/qt/report_list.h"
#include "toolkit/win_types.h"
#include "toolkit/window_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr char kIdProperty[] = "dialogControlId";
// The low bits of a style hold a type number, not separate flags, so they are masked out and
// compared whole. BS_AUTOCHECKBOX is 3, for example, and testing single bits would also find
// BS_DEFPUSHBUTTON, 1, in it.
constexpr DWORD kButtonTypeMask = 0x000F;
constexpr DWORD kStaticTypeMask = 0x001F;
constexpr int kIconSize = 32; // the system's icon size on a static icon control

bool IsClass(const ControlTemplate& control, const char* name) {
    return QString::fromUtf8(control.className).compare(QLatin1String(name), Qt::CaseInsensitive) ==
           0;
}

// The lambdas copy the command callback and the id, so neither the template nor the ControlEvents
// object has to outlive this call. The callback must not be empty, because it is called without a
// check.
QWidget* CreateButton(const ControlTemplate& control, QWidget* dialog,
                      const ControlEvents& events) {
    const DWORD type = control.style & kButtonTypeMask;
    const int id = control.id;
    if (type == BS_AUTOCHECKBOX) {
        auto* box = new QCheckBox(QString::fromUtf8(control.text), dialog);
        QObject::connect(box, &QCheckBox::clicked, box,
                         [command = events.command, id] { command(id, BN_CLICKED); });
        return box;
    }
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)
        return nullptr;
    auto* button = new QPushButton(QString::fromUtf8(control.text), dialog);
    // Enter is the dialog's key, as in a Windows dialog; a button does not take it on its own
    // unless it is the template's default button.
    button->setAutoDefault(false);
    button->setDefault(type == BS_DEFPUSHBUTTON);
    QObject::connect(button, &QPushButton::clicked, button,
                     [command = events.command, id] { command(id, BN_CLICKED); });
    return button;
}

QWidget* CreateStatic(const ControlTemplate& control, QWidget* dialog) {
    auto* label = new QLabel(dialog);
    // When no icon resource has this id, the label is still created, without a picture, so the
    // control keeps its place and id.
    if ((control.style & kStaticTypeMask) == SS_ICON) {
        if (const IconResource* icon = FindIconResource(control.resourceId))
            label->setPixmap(IconFromIcoData(icon->data, icon->size).pixmap(kIconSize, kIconSize));
        return label;
    }
    // With the format fixed to plain text, a template text that looks like markup is shown
    // literally instead of being rendered by QLabel.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(control.text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

QWidget* CreateEdit(const ControlTemplate& control, QWidget* dialog) {
    auto* edit = new DialogEdit(dialog, (control.style & ES_NUMBER) != 0);
    edit->SetProgramText(QString::fromUtf8(control.text));
    edit->setFrame((control.style & WS_BORDER) != 0);
    return edit;
}

QWidget* CreateComboBox(const ControlTemplate& control, QWidget* dialog) {
    // CBS_DROPDOWNLIST is 3, the bits of the simple (1) and drop-down (2) styles together, so both
    // must be present. An editable drop-down gives 2 & 3 = 2 and is refused.
    if ((control.style & CBS_DROPDOWNLIST) != CBS_DROPDOWNLIST)
        return nullptr;
    auto* combo = new QComboBox(dialog);
    combo->setEditable(false);
    return combo;
}

QWidget* CreateListView(const ControlTemplate& control, QWidget* dialog,
                        const ControlEvents& events) {
    if ((control.style & LVS_REPORT) == 0)
        return nullptr;
    auto* list = new ReportList(dialog, control.style);
    // The control's id is copied, while the list pointer refers to the very widget that is given
    // the handler. Both handlers pass that pointer on, so the receiver knows which list was meant.
    list->SetDoubleClickHandler(
        [notify = events.notify, list, id = control.id] { notify(list, id, NM_DBLCLK); });
    list->SetContextMenuHandler(
        [contextMenu = events.contextMenu, list](const QPoint& screenPoint) {
            return contextMenu(list, screenPoint);
        });
    return list;
}

QWidget* CreateWidget(const ControlTemplate& control, QWidget* dialog,
                      const ControlEvents& events) {
    if (IsClass(control, "Button"))
        return CreateButton(control, dialog, events);
    if (IsClass(control, "Static"))
        return CreateStatic(control, dialog);
    if (IsClass(control, "Edit"))
        return CreateEdit(control, dialog);
    if (IsClass(control, "ComboBox"))
        return CreateComboBox(control, dialog);
    if (IsClass(control, "SysListView32"))
        return CreateListView(control, dialog, events);
    return nullptr;
}

// A control without WS_TABSTOP can still take the focus by a click, but Tab passes over it. Labels
// get no focus whatever their style says.
Qt::FocusPolicy FocusPolicyOf(const ControlTemplate& control, const QWidget* widget) {
    if (qobject_cast<const QLabel*>(widget))
        return Qt::NoFocus;
    return (control.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

} // namespace

QWidget* CreateDialogControl(const ControlTemplate& control, QWidget* dialog,
                             const DialogBaseUnits& units, const ControlEvents& events) {
    QWidget* widget = CreateWidget(control, dialog, events);
    if (!widget)
        return nullptr;
    // The id travels with the widget as a dynamic property, which DialogControlId reads back; no
    // separate table has to be kept in step.
    widget->setProperty(kIdProperty, control.id);
    widget->setFocusPolicy(FocusPolicyOf(control, widget));
    // With base units of 7 by 16 pixels, a control 50 units wide and 14 high becomes 88 by 28
    // pixels: 50 * 7 / 4 = 87.5 is rounded up, and 14 * 16 / 8 = 28.
    QRect rect = DialogRectToPixels(units, control.x, control.y, control.cx, control.cy);
    if (qobject_cast<QComboBox*>(widget)) {
        // The template's height includes the dropped-down list; closed, the box is one line.
        rect.setHeight(widget->sizeHint().height());
    } else if (qobject_cast<QLabel*>(widget) && (control.style & kStaticTypeMask) == SS_ICON) {
        rect.setSize({kIconSize, kIconSize});
    }
    widget->setGeometry(rect);
    widget->setEnabled((control.style & WS_DISABLED) == 0);
    // An explicit hide lasts when the dialog is shown later, so a control without WS_VISIBLE stays
    // hidden until something shows it.
    widget->setVisible((control.style & WS_VISIBLE) != 0);
    return widget;
}

// A null pointer, or a widget without the property, gives 0, so 0 cannot be told from a control
// whose template id is 0.
int DialogControlId(const QWidget* control) {
    const QVariant id = control ? control->property(kIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : 0;
}
