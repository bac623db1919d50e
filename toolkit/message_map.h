// Message maps: each class lists the events it handles in one static table of
// (event kind, control or command id, notification code, member). CCmdTarget::DispatchEvent
// walks the class's table, then its base classes' tables, and calls the first entry that matches.
//
//   class CMyDialog : public CDialog { ... DECLARE_MESSAGE_MAP() };
//
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//   ON_BN_CLICKED(IDC_GO, OnGo)
//   ON_NOTIFY(NM_DBLCLK, IDC_LIST, OnDblclkList)
//   ON_WM_DESTROY()
//   END_MESSAGE_MAP()
#pragma once

#include "toolkit/backend.h"
#include "toolkit/win_types.h"

class CCmdTarget;

// Arguments of one event, as the back end delivered it.
struct EventArgs {
    int id;
    int code;
    HWND from;
    LPARAM param;
    LRESULT* result;
};

struct MessageMapEntry {
    backend::EventKind kind;
    int id;   // command or control id; ignored for window messages
    int code; // notification code; ignored for window messages
    void (*call)(CCmdTarget* target, const EventArgs& args);
};

struct MessageMap {
    const MessageMap* (*base)(); // null for the root
    const MessageMapEntry* entries;
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // True when an entry of this object's maps took the event.
    bool DispatchEvent(backend::EventKind kind, const EventArgs& args);

    static const MessageMap* GetThisMessageMap();

protected:
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }
};

// Adapters from the table's one function type to each handler signature. A handler may be a
// member of the class or inherited from a base class.
namespace message_map_detail {
template <class> struct MemberOf;
template <class C, class R, class... A> struct MemberOf<R (C::*)(A...)> { using type = C; };
template <auto M> auto* Target(CCmdTarget* t) {
    return static_cast<typename MemberOf<decltype(M)>::type*>(t);
}

template <auto M> void Call(CCmdTarget* t, const EventArgs&) {
    (Target<M>(t)->*M)();
}
template <auto M> void CallNotify(CCmdTarget* t, const EventArgs& a) {
    NMHDR header{a.from, static_cast<uintptr_t>(a.id), a.code};
    (Target<M>(t)->*M)(&header, a.result);
}
template <auto M> void CallSysCommand(CCmdTarget* t, const EventArgs& a) {
    (Target<M>(t)->*M)(static_cast<UINT>(a.id), a.param);
}
template <auto M> void CallQueryDragIcon(CCmdTarget* t, const EventArgs& a) {
    *a.result = reinterpret_cast<LRESULT>((Target<M>(t)->*M)());
}
} // namespace message_map_detail

#define DECLARE_MESSAGE_MAP()                                                                      \
public:                                                                                            \
    static const MessageMap* GetThisMessageMap();                                                  \
                                                                                                   \
protected:                                                                                         \
    const MessageMap* GetMessageMap() const override {                                             \
        return GetThisMessageMap();                                                                \
    }

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const MessageMap* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBase = baseClass;                                                                 \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { backend::EventKind::Init, 0, 0, nullptr }                                                    \
    }                                                                                              \
    ;                                                                                              \
    static const MessageMap map{&TheBase::GetThisMessageMap, entries};                             \
    return &map;                                                                                   \
    }

#define ON_COMMAND(id, member)                                                                     \
    {backend::EventKind::Command, (id), 0, &message_map_detail::Call<&ThisClass::member>},
#define ON_BN_CLICKED(id, member)                                                                  \
    {backend::EventKind::Command, (id), BN_CLICKED, &message_map_detail::Call<&ThisClass::member>},
#define ON_NOTIFY(code, id, member)                                                                \
    {backend::EventKind::Notify, (id), (code), &message_map_detail::CallNotify<&ThisClass::member>},
#define ON_WM_SYSCOMMAND()                                                                         \
    {backend::EventKind::SysCommand, 0, 0,                                                         \
     &message_map_detail::CallSysCommand<&ThisClass::OnSysCommand>},
#define ON_WM_PAINT()                                                                              \
    {backend::EventKind::Paint, 0, 0, &message_map_detail::Call<&ThisClass::OnPaint>},
#define ON_WM_QUERYDRAGICON()                                                                      \
    {backend::EventKind::QueryDragIcon, 0, 0,                                                      \
     &message_map_detail::CallQueryDragIcon<&ThisClass::OnQueryDragIcon>},
#define ON_WM_DESTROY()                                                                            \
    {backend::EventKind::Destroy, 0, 0, &message_map_detail::Call<&ThisClass::OnDestroy>},
