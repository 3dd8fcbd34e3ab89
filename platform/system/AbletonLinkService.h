// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/system/LinkService.h"

#include <memory>

// The Link service over Ableton's Link library. The library's peer (its
// sockets, its threads) exists only between join() and leave(). Link keeps
// time on CLOCK_MONOTONIC_RAW; every time given or taken here is moved onto
// CLOCK_MONOTONIC, the clock of the program's beats.
class AbletonLinkService final : public LinkService {
public:
    AbletonLinkService();
    ~AbletonLinkService() override;
    AbletonLinkService(const AbletonLinkService&) = delete;
    AbletonLinkService& operator=(const AbletonLinkService&) = delete;

    void join(double bpm) override;
    void leave() override;
    bool joined() const override;
    int peers() const override;
    LinkBeat beat(double quantum) const override;
    void setTempo(double bpm) override;
    void startBarAt(int64_t ns, double quantum) override;
    void setChanged(std::function<void()> changed) override;

private:
    struct Peer;
    std::unique_ptr<Peer> peer_;
    std::function<void()> changed_;
};
