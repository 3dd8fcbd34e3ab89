#pragma once

#include <QObject>
#include <concepts>
#include <cstdint>

using TObject = QObject;

// A handler bound to an object: the method and the object it runs on, kept
// together so that a tick calls the pair that was assigned. Trivially copyable,
// so it can be published to the timer thread word by word.
struct TNotifyTimeEvent {
    using Method = void (TObject::*)(TObject* Sender, uint32_t dwTickCount);

    TNotifyTimeEvent() = default;
    // TNotifyTimeEvent(this, &TF1::TMMTimer)
    template <std::derived_from<TObject> C>
    TNotifyTimeEvent(C* object, void (C::*method)(TObject* Sender, uint32_t dwTickCount))
        : Data(object), Code(static_cast<Method>(method)) {}

    explicit operator bool() const { return Code != nullptr && Data != nullptr; }
    void operator()(TObject* Sender, uint32_t dwTickCount) const {
        (Data->*Code)(Sender, dwTickCount);
    }
    friend bool operator==(const TNotifyTimeEvent&, const TNotifyTimeEvent&) = default;

    TObject* Data = nullptr;
    Method Code = nullptr;
};
