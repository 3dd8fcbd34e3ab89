#include "SpeakerClock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Slow enough to average the observations' jitter away, fast enough to settle
// within seconds.
constexpr double LoopBandwidthHz = 0.1;
// Beyond this the stream has jumped; following it smoothly would take seconds.
constexpr double JumpNs = 10e6;
constexpr int JumpReports = 3;
// No card is this far off; anything more is a bad observation.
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
}

void SpeakerClock::observe(int64_t frame, int64_t speakerNs)
{
    const int64_t frames = frame - baseFrame_;
    if (!known_ || frames <= 0) {
        if (!known_ || frames < 0)
            restart(frame, speakerNs);
        return;
    }
    const double predicted = timeOf(frame);
    const double error = double(speakerNs) - predicted;
    if (std::abs(error) > JumpNs) {
        // One report this far off is a glitch of the report; several are a jump.
        if (++offReports_ >= JumpReports)
            restart(frame, speakerNs);
        return;
    }
    offReports_ = 0;
    // Second-order loop: the phase takes a share of the error, the rate its
    // integral, with coefficients for the time this step covers.
    const double omega =
        std::min(2 * std::numbers::pi * LoopBandwidthHz * double(frames) * nsPerFrame_ / 1e9, 0.3);
    const double b = std::sqrt(2.0) * omega;
    const double c = omega * omega;
    baseNs_ = predicted + b * error;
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
