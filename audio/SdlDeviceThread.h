// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SdlDevice.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Opens and closes the player's SDL audio devices on a thread of its own, one
// at a time, so that a sound server that does not answer (stopped, or a
// socket nobody reads) never holds up the caller: an open is waited for at
// most a bound, a close not at all. A device whose open was given up is
// closed on the thread once the open ends.
class SdlDeviceThread {
    struct Shared;

public:
    // Hands a device back to the thread, which closes it.
    struct Closer {
        std::shared_ptr<Shared> shared;
        void operator()(SdlDevice* device) const;
    };
    using Device = std::unique_ptr<SdlDevice, Closer>;

    // How long an open may take before the sound server is taken to be
    // absent or hung. Opens took 2-36 ms with four busy loops on two cores
    // and the server at real-time priority, but up to seconds with the server
    // at normal priority or while it restarts; nobody waits for the open but
    // the sound itself, so the bound can be generous.
    static constexpr std::chrono::milliseconds kOpenWait{5000};
    // Between tries of an open the server refused (it may be restarting).
    static constexpr std::chrono::milliseconds kRetryPause{200};
    // How long the end of the player waits for its devices to close.
    static constexpr std::chrono::milliseconds kCloseWait{250};

    SdlDeviceThread();
    // Waits at most kCloseWait for the devices handed back to be closed; one
    // that the sound server holds up is left to the thread, which then ends
    // on its own.
    ~SdlDeviceThread();
    SdlDeviceThread(const SdlDeviceThread&) = delete;
    SdlDeviceThread& operator=(const SdlDeviceThread&) = delete;

    // A paused device at `rate`, opened on the thread, which then closes
    // `replaced`, if given. Opens go before closes, which may take a while,
    // unless the output has room for one device only (SDL's dummy and disk
    // outputs). Throws the open's EMCIDeviceError, or one saying that the
    // sound server does not answer when the open (or a close under way) has
    // taken longer than `wait`.
    Device open(int rate, Device replaced = {}, std::chrono::milliseconds wait = kOpenWait);

    // Receives, on the thread, the device opened, or none and why.
    using Opened = std::function<void(Device device, const std::string& error)>;
    // As open(), without waiting: the device, or the reason there is none,
    // goes to `opened`. An open that fails is tried again, while `wanted`
    // says so, until `wait` has passed since this call: a sound server that is
    // restarting comes back within a second or two.
    void openLater(int rate, Device replaced, std::function<bool()> wanted, Opened opened,
                   std::chrono::milliseconds wait = kOpenWait);

private:
    static std::unique_ptr<SdlDevice> tryOpen(int rate, const std::weak_ptr<Shared>& shared,
                                              std::string& error);

    std::shared_ptr<Shared> shared_;
};
