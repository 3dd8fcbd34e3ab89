// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <concepts>
#include <cstdint>
#include <type_traits>

using TObject = QObject;

// A handler bound to an object: the method and the object it runs on, kept
// together so that a tick calls the pair that was assigned. Trivially copyable,
// so it can be published to the timer thread word by word.
struct TNotifyTimeEvent {
    using Method = void (TObject::*)(TObject* Sender, uint32_t dwTickCount);

    TNotifyTimeEvent() = default;
    // TNotifyTimeEvent(this, &TF1::TMMTimer). The class comes from the object
    // alone, so a method inherited from a base binds as well.
    template <std::derived_from<TObject> C>
    TNotifyTimeEvent(
        C* object, std::type_identity_t<void (C::*)(TObject* Sender, uint32_t dwTickCount)> method)
        : Data(object), Code(static_cast<Method>(method))
    {
    }

    explicit operator bool() const { return Code != nullptr && Data != nullptr; }
    void operator()(TObject* Sender, uint32_t dwTickCount) const
    {
        (Data->*Code)(Sender, dwTickCount);
    }
    friend bool operator==(const TNotifyTimeEvent&, const TNotifyTimeEvent&) = default;

    TObject* Data = nullptr;
    Method Code = nullptr;
};
