// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SdlDevice.h"

#include <chrono>
#include <memory>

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

    // Some ten times what an open takes with four busy loops on two cores
    // (2-36 ms, the server at real-time priority), and short enough that the
    // window answers within a second when the server does not: the error box
    // that follows takes a few hundred milliseconds of its own to appear on
    // such a machine.
    static constexpr std::chrono::milliseconds kOpenWait{300};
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

private:
    std::shared_ptr<Shared> shared_;
};
