// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PracticeBeats.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QSpinBox;

// Asks for the speed trainer's plan with the desktop's own widgets: from a
// tempo (the metronome's), up by so many BPM every so many bars, to a target,
// and what then. Every field has a label with a key and an accessible name;
// Return starts, Escape cancels.
class SpeedTrainerDialog : public QDialog {
    Q_OBJECT
public:
    SpeedTrainerDialog(int32_t currentTempo, QWidget* parent);

    TrainerPlan plan() const;
    // Shows it and waits: the plan, or nothing when cancelled.
    static std::optional<TrainerPlan> ask(int32_t currentTempo, QWidget* parent);

    QSpinBox* Start = nullptr;
    QSpinBox* Step = nullptr;
    QSpinBox* EveryBars = nullptr;
    QSpinBox* Target = nullptr;
    QComboBox* Then = nullptr;
};
