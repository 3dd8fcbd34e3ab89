// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound/AudioModule.h"
#include "platform/shared/Exception.h"

#include <memory>
#include <stdexcept>

// A service of the sound module, made when it is first opened: the sound
// libraries are large, and the window should not wait for them. Until then
// nothing is loaded and nothing is open, and every other call gives the
// answer of a closed service. A module that cannot be loaded is an open
// error. What the module's code throws comes out as EMCIDeviceError, so the
// error's type belongs to the program, not the module.
//
// The program's click and player take their services through it, each
// call of theirs one `use` (LazyClickService, LazyMediaService).
template <class Service> class LazyService {
public:
    // Makes the service (loading the module) if need be, then opens it with `open`.
    template <class Open> void open(Open&& open)
    {
        if (!service_)
            service_ = AudioModule::instance().make<Service>();
        translated([&] { open(*service_); });
    }

    // What `use` gives on the service once it is made; before, `closed...`
    // (the result's default without one).
    template <class Use, class... Closed> auto use(Use&& use, Closed... closed) const
    {
        return translated([&] {
            if (!service_)
                return decltype(use(*service_))(closed...);
            return use(*service_);
        });
    }

private:
    template <class Call> static auto translated(Call&& call)
    {
        try {
            return call();
        } catch (const std::exception& e) {
            throw EMCIDeviceError(e.what());
        }
    }

    std::unique_ptr<Service> service_;
};
