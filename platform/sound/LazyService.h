// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioModule.h"
#include "Exception.h"

#include <memory>
#include <stdexcept>

// A service of the sound module, made when it is first opened: the sound
// libraries are large, and the window should not wait for them. Until then
// nothing is loaded and nothing is open. The click's and the player's
// services are kept this way; a module that cannot be loaded is an open error.
template <class Service> class LazyService {
public:
    // The service, or nothing before the first open.
    Service* loaded() const { return service_.get(); }

    // Makes the service (loading the module) if need be, then opens it with
    // `open`. What the module's code throws is thrown afresh here as
    // EMCIDeviceError, so the error's type belongs to the program, not the module.
    template <class Open> void open(Open&& open)
    {
        if (!service_)
            service_ = AudioModule::instance().make<Service>();
        try {
            open(*service_);
        } catch (const std::exception& e) {
            throw EMCIDeviceError(e.what());
        }
    }

private:
    std::unique_ptr<Service> service_;
};
