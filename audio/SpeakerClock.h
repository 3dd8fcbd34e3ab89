// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// When each frame of an output stream reaches the speaker, on CLOCK_MONOTONIC.
// Fed with noisy reports ("frame f is heard at t"), it keeps a smooth line
// through them that follows both the offset and the sound card's own rate, so
// a card whose clock runs fast or slow against the system's leaves no growing
// offset. The first seconds fit the line to every report (least squares);
// from then on a narrow delay-locked loop follows it. A jump (an underrun, a
// server that moved the stream) starts the line again once a few reports in a
// row agree on it.
class SpeakerClock {
public:
    explicit SpeakerClock(double framesPerSecond);

    void observe(int64_t frame, int64_t speakerNs);
    bool known() const { return known_; }
    // The moment `frame` is heard, and the (fractional) frame heard at `ns`.
    double timeOf(int64_t frame) const;
    double frameAt(int64_t ns) const;
    // The card's rate as measured against CLOCK_MONOTONIC.
    double nsPerFrame() const { return nsPerFrame_; }

private:
    void restart(int64_t frame, int64_t speakerNs);
    void fit(int64_t frame, int64_t speakerNs);
    void follow(int64_t frame, double error);

    double nominalNsPerFrame_;
    double nsPerFrame_;
    int64_t baseFrame_ = 0;
    double baseNs_ = 0;
    bool known_ = false;
    int offReports_ = 0; // reports in a row far off the line
    // The fit's sums, over reports relative to the first since the start.
    int64_t firstFrame_ = 0;
    int64_t firstNs_ = 0;
    bool fitting_ = false;
    double n_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
};
