// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The practice items' arithmetic and texts, apart from any window.

// The first point after `nowNs` of the grid `firstNs` + k × `periodNs` (k any
// integer): the next beat of a running event, or a Link session's next bar line.
int64_t nextGridBeat(int64_t firstNs, int64_t periodNs, int64_t nowNs);

// The speed trainer's plan: from `start` BPM, `step` BPM at a time every
// `everyBars` bars, to `target`; then it holds there, goes back to the start
// and climbs again, or steps back down to the start and climbs again.
struct TrainerPlan {
    enum class Then { Hold, BackToStart, StepDown };
    int32_t start = 0;
    int32_t step = 0;
    int32_t everyBars = 1;
    int32_t target = 0;
    Then then = Then::Hold;
};
// The tempos the plan keeps one after another, `everyBars` bars each (the
// last step stops at the target); for Hold the last one lasts.
std::vector<int32_t> trainerTempos(const TrainerPlan& plan);
// The tempo of bar `bar`, counted from 0 at the trainer's start.
int32_t trainerTempoAt(const TrainerPlan& plan, int64_t bar);
// The next bar after `bar` whose tempo differs: none once the plan holds.
std::optional<int64_t> nextTrainerChange(const TrainerPlan& plan, int64_t bar);
// The menu's item while the trainer runs: "Speed trainer: 96 → 120 BPM".
std::string trainerItemText(const TrainerPlan& plan);
