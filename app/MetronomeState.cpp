// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MetronomeState.h"

#include "platform/shared/TagValue.h"

// Holds the two metronome values and emits `changed` only when a set differs from the stored one,
// storing first so slots read the new value.
void MetronomeState::setRunning(int32_t running)
{
    if (running == running_)
        return;
    running_ = running;
    Q_EMIT changed();
}

void MetronomeState::setTempo(int32_t tempo)
{
    if (tempo == tempo_)
        return;
    tempo_ = tempo;
    Q_EMIT changed();
}

void MetronomeState::showThrough(TagValue& runningTag, TagValue& tempoTag)
{
    // Writes go through the setters, so they emit `changed` too.
    runningTag.bind([this] { return running_; }, [this](int32_t on) { setRunning(on); });
    tempoTag.bind([this] { return tempo_; }, [this](int32_t bpm) { setTempo(bpm); });
}
