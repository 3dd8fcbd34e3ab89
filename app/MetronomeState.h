// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <cstdint>

class TagValue;

// The metronome's state, held here and nowhere else: whether the strip flashes
// (1) or not (0), and its tempo in whole BPM. The window's handlers read and
// write it through the Tags of the strip's timer and of the tempo value, which
// are views of it; every change, from wherever it came, is told by `changed`.
class MetronomeState : public QObject {
    Q_OBJECT
public:
    MetronomeState(int32_t running, int32_t tempo) : running_(running), tempo_(tempo) {}

    int32_t running() const { return running_; }
    void setRunning(int32_t running);
    int32_t tempo() const { return tempo_; }
    void setTempo(int32_t tempo);

    // Makes `runningTag` and `tempoTag` views of this state.
    void showThrough(TagValue& runningTag, TagValue& tempoTag);

Q_SIGNALS:
    void changed();

private:
    int32_t running_;
    int32_t tempo_;
};
