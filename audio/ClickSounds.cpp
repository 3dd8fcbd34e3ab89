// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/ClickSounds.h"

#include <cmath>
#include <numbers>

namespace {
struct Shape {
    double hz[2];         // one or two partials, each starting at its peak
    double decaySeconds;  // exponential decay; 0: held, then faded out
    double lengthSeconds; // the beat's; a tick between beats lasts half as long
};

// Wood: a bright 3 kHz tick dying away within 5 ms. Beep: a 1 kHz tone held
// for 20 ms. Cowbell: two inharmonic partials ringing for 60 ms.
Shape shapeOf(ClickVoice::Sound sound)
{
    switch (sound) {
    case ClickVoice::Sound::Beep:
        return {{1000, 0}, 0, 0.030};
    case ClickVoice::Sound::Cowbell:
        return {{540, 800}, 0.015, 0.060};
    case ClickVoice::Sound::Wood:
        break;
    }
    return {{3000, 0}, 0.0012, 0.005};
}

constexpr double FadeSeconds = 0.010; // a held tone's fade to silence
} // namespace

double clickPeak(ClickKind kind)
{
    switch (kind) {
    case ClickKind::Accent:
        return 0.8;
    case ClickKind::Subdivision:
        return 0.5 * std::pow(10.0, -12.0 / 20);
    case ClickKind::Beat:
        break;
    }
    return 0.5;
}

std::vector<float> clickSound(int framesPerSecond, ClickVoice::Sound sound, ClickKind kind)
{
    const Shape shape = shapeOf(sound);
    const double pitch = kind == ClickKind::Accent ? 1.5 : 1.0;
    const double shorter = kind == ClickKind::Subdivision ? 0.5 : 1.0;
    const double length = shape.lengthSeconds * shorter;
    const double decay = shape.decaySeconds * shorter;
    const double fade = std::min(FadeSeconds, length / 2);
    const int partials = shape.hz[1] > 0 ? 2 : 1;
    const double peak = clickPeak(kind) / partials;
    std::vector<float> wave(size_t(length * framesPerSecond));
    for (size_t n = 0; n < wave.size(); ++n) {
        const double t = double(n) / framesPerSecond;
        double tone = 0;
        for (int p = 0; p < partials; ++p)
            tone += std::cos(2 * std::numbers::pi * shape.hz[p] * pitch * t);
        const double envelope =
            decay > 0 ? std::exp(-t / decay)
                      : (t < length - fade
                             ? 1.0
                             : 0.5 + 0.5 * std::cos(std::numbers::pi * (t - length + fade) / fade));
        wave[n] = float(peak * tone * envelope);
    }
    return wave;
}
