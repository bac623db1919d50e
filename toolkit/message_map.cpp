/*
 * Finds the handler for an event by searching the object's own table first and then those of its
 * base classes. The first match ends the search, so a derived entry hides a base entry for the
 * same event.
 */
#include "toolkit/message_map.h"

namespace {

bool Matches(const MessageMapEntry& entry, backend::EventKind kind, const EventArgs& args) {
    if (entry.kind != kind) {
        return false;
    }
    switch (kind) {
    case backend::EventKind::Command:
    case backend::EventKind::Notify:
        return entry.id == args.id && entry.code == args.code;
    default:
        return true; // window messages are matched by kind alone
    }
}

} // namespace

const MessageMap* CCmdTarget::GetThisMessageMap() {
    // A null call marks the end of a table; its Init kind is never compared.
    static const MessageMapEntry entries[] = {{backend::EventKind::Init, 0, 0, nullptr}};
    static const MessageMap map{nullptr, entries};
    return &map;
}

bool CCmdTarget::DispatchEvent(backend::EventKind kind, const EventArgs& args) {
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        // Every table must end with the null entry that END_MESSAGE_MAP adds, or this loop runs
        // past the array.
        for (const MessageMapEntry* entry = map->entries; entry->call; ++entry) {
            if (Matches(*entry, kind, args)) {
                entry->call(this, args);
                return true;
            }
        }
    }
    return false;
}
