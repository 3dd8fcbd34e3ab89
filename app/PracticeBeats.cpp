// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PracticeBeats.h"

#include <algorithm>

// Finds the next point of a beat grid and lays a trainer plan out as a list of tempos, which the
// bar questions rebuild on each call and index by bar / everyBars.
int64_t nextGridBeat(int64_t firstNs, int64_t periodNs, int64_t nowNs)
{
    if (periodNs <= 0)
        return nowNs;
    // Floor division, for a first point on either side of now.
    int64_t k = (nowNs - firstNs) / periodNs;
    // Division truncates toward zero: first 100, period 30, now 50 gives k = -1, a point at 70, so
    // k drops to -2 and the result is 70.
    if (firstNs + k * periodNs > nowNs)
        --k;
    return firstNs + (k + 1) * periodNs;
}

std::vector<int32_t> trainerTempos(const TrainerPlan& plan)
{
    std::vector<int32_t> up{plan.start};
    const int32_t step = std::max(plan.step, 1);
    const int32_t direction = plan.target >= plan.start ? 1 : -1;
    while (up.back() != plan.target) {
        const int32_t next = up.back() + direction * step;
        // The last step is cut short: 96 to 120 by 10 gives 96, 106, 116, 120.
        up.push_back(direction > 0 ? std::min(next, plan.target) : std::max(next, plan.target));
    }
    // Both ends are left out, since the cycle repeats from the start: 100, 110, 120 gains one more
    // 110.
    if (plan.then == TrainerPlan::Then::StepDown)
        for (size_t i = up.size() - 1; i-- > 1;)
            up.push_back(up[i]);
    return up;
}

int32_t trainerTempoAt(const TrainerPlan& plan, int64_t bar)
{
    const std::vector<int32_t> tempos = trainerTempos(plan);
    const int64_t index = std::max<int64_t>(bar, 0) / std::max(plan.everyBars, 1);
    if (plan.then == TrainerPlan::Then::Hold)
        return tempos[size_t(std::min<int64_t>(index, int64_t(tempos.size()) - 1))];
    return tempos[size_t(index % int64_t(tempos.size()))];
}

std::optional<int64_t> nextTrainerChange(const TrainerPlan& plan, int64_t bar)
{
    const int64_t every = std::max(plan.everyBars, 1);
    const int64_t length = int64_t(trainerTempos(plan).size());
    if (length < 2)
        return std::nullopt;
    // With three tempos of 4 bars each, bar 5 gives 8, and from bar 8 on nothing changes.
    if (plan.then == TrainerPlan::Then::Hold && bar / every >= length - 1)
        return std::nullopt;
    return (bar / every + 1) * every;
}

std::string trainerItemText(const TrainerPlan& plan)
{
    return "Speed trainer: " + std::to_string(plan.start) + " \u2192 " + std::to_string(plan.target) +
           " BPM";
}
