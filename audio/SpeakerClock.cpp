// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/SpeakerClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Long enough for the fit to find the card's rate to a few ppm.
constexpr double FitSeconds = 5;
// Narrow enough that the reports' jitter no longer moves a click by a sample.
constexpr double LoopBandwidthHz = 0.02;
// Reports this far off the line are glitches, or, several in a row, a jump;
// following one smoothly would take seconds.
constexpr double JumpNs = 2e6;
constexpr int JumpReports = 3;
// No card is this far off; anything more is a bad report.
constexpr double MostRateError = 0.005;
} // namespace

SpeakerClock::SpeakerClock(double framesPerSecond)
    : nominalNsPerFrame_(1e9 / framesPerSecond), nsPerFrame_(nominalNsPerFrame_)
{
}

void SpeakerClock::restart(int64_t frame, int64_t speakerNs)
{
    baseFrame_ = frame;
    baseNs_ = double(speakerNs);
    nsPerFrame_ = nominalNsPerFrame_;
    known_ = true;
    offReports_ = 0;
    firstFrame_ = frame;
    firstNs_ = speakerNs;
    fitting_ = true;
    n_ = sx_ = sy_ = sxx_ = sxy_ = 0;
    fit(frame, speakerNs);
}

void SpeakerClock::observe(int64_t frame, int64_t speakerNs)
{
    if (!known_ || frame < baseFrame_) {
        restart(frame, speakerNs);
        return;
    }
    if (frame == baseFrame_)
        return;
    const double error = double(speakerNs) - timeOf(frame);
    if (std::abs(error) > JumpNs) {
        // One report this far off is a glitch of the report; several are a jump.
        if (++offReports_ >= JumpReports)
            restart(frame, speakerNs);
        return;
    }
    offReports_ = 0;
    if (fitting_)
        fit(frame, speakerNs);
    else
        follow(frame, error);
}

void SpeakerClock::fit(int64_t frame, int64_t speakerNs)
{
    const double x = double(frame - firstFrame_);
    const double y = double(speakerNs - firstNs_);
    n_ += 1;
    sx_ += x;
    sy_ += y;
    sxx_ += x * x;
    sxy_ += x * y;
    const double spread = n_ * sxx_ - sx_ * sx_;
    if (n_ >= 2 && spread > 0)
        nsPerFrame_ =
            std::clamp((n_ * sxy_ - sx_ * sy_) / spread, nominalNsPerFrame_ * (1 - MostRateError),
                       nominalNsPerFrame_ * (1 + MostRateError));
    // The line through the reports' centre with that slope, read at this frame.
    baseFrame_ = frame;
    baseNs_ = double(firstNs_) + sy_ / n_ + (x - sx_ / n_) * nsPerFrame_;
    fitting_ = x * nsPerFrame_ < FitSeconds * 1e9;
}

// Second-order loop: the phase takes a share of the error, the rate its
// integral, with coefficients for the time this step covers.
void SpeakerClock::follow(int64_t frame, double error)
{
    const int64_t frames = frame - baseFrame_;
    const double omega =
        std::min(2 * std::numbers::pi * LoopBandwidthHz * double(frames) * nsPerFrame_ / 1e9, 0.3);
    const double b = std::sqrt(2.0) * omega;
    const double c = omega * omega;
    baseNs_ = timeOf(frame) + b * error;
    baseFrame_ = frame;
    nsPerFrame_ += c * error / double(frames);
    nsPerFrame_ = std::clamp(nsPerFrame_, nominalNsPerFrame_ * (1 - MostRateError),
                             nominalNsPerFrame_ * (1 + MostRateError));
}

double SpeakerClock::timeOf(int64_t frame) const
{
    return baseNs_ + double(frame - baseFrame_) * nsPerFrame_;
}

double SpeakerClock::frameAt(int64_t ns) const
{
    return double(baseFrame_) + (double(ns) - baseNs_) / nsPerFrame_;
}
