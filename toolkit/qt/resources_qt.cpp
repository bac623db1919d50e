// Strings and icons from the application's resource table.
#include "toolkit/backend.h"
#include "toolkit/qt/icon_image.h"
#include "toolkit/resource_table.h"

#include <QCoreApplication>
#include <QIcon>
#include <QObject>

#include <map>

namespace {

// Icons live as long as the application object, so none outlives the Qt libraries' state.
class IconStore : public QObject {
public:
    explicit IconStore(QObject* parent) : QObject(parent) {}
    std::map<int, QIcon> icons;
};

// The store is a child of the application object and is deleted with it. The destroyed signal then
// resets the pointer, so a later call builds a new store instead of using a deleted one.
IconStore* Store() {
    static IconStore* store = nullptr;
    if (!store) {
        store = new IconStore(QCoreApplication::instance());
        QObject::connect(store, &QObject::destroyed, [] { store = nullptr; });
    }
    return store;
}

} // namespace

std::string backend::LoadResourceString(int id) {
    const StringResource* resource = FindStringResource(id);
    return resource ? std::string(resource->text) : std::string();
}

// The returned pointer refers to a map entry, which stays at its address when further icons are
// added, so callers may keep it while the store lives but must not delete it. Failed lookups are
// not remembered and are tried again.
backend::Icon backend::LoadAppIcon(int id) {
    auto& icons = Store()->icons;
    if (auto known = icons.find(id); known != icons.end())
        return &known->second;
    const IconResource* resource = FindIconResource(id);
    if (!resource)
        return nullptr;
    QIcon icon = IconFromIcoData(resource->data, resource->size);
    if (icon.isNull())
        return nullptr;
    return &icons.emplace(id, std::move(icon)).first->second;
}
