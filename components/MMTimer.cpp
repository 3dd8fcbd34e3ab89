// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/MMTimer.h"

#include "platform/shared/Exception.h"
#include "components/MMTimerMessages.h"

TMMTimer::TMMTimer(QObject* owner, TimerService& service, TickCount& ticks)
    : QObject(owner), FService(service), FTicks(ticks)
{
    // The capabilities call's result is not acted on: whatever it fills in stands.
    TIMECAPS caps{};
    // Zeroed beforehand, so if the service fills in nothing both bounds are 0 and the setters
    // accept no value but 0.
    FService.timeGetDevCaps(&caps, sizeof(caps));
    FPeriodMin = caps.wPeriodMin;
    FPeriodMax = caps.wPeriodMax;
}

TMMTimer::~TMMTimer()
{
    // Clearing Enabled sends UpdateTimer down its stopping branch, which cannot throw. After the
    // destroying delete FTimerID is already 0 and this does nothing; for a component on the stack
    // it is what ends the event.
    FEnabled = 0;
    UpdateTimer();
}

void* TMMTimer::operator new(std::size_t size)
{
    return ::operator new(size);
}

void TMMTimer::operator delete(void* storage)
{
    ::operator delete(storage);
}

void TMMTimer::operator delete(TMMTimer* timer, std::destroying_delete_t)
{
    timer->FEnabled = 0;
    timer->UpdateTimer();
    // Taken while the object is still alive: the cast finds the start of the most derived object,
    // which is the address to free.
    void* const storage = dynamic_cast<void*>(timer);
    timer->~TMMTimer();
    ::operator delete(storage);
}

void TMMTimer::setEnabled(LongBool V)
{
    // Compared as truth values, so going from 1 to 2 neither restarts the event nor stores the 2.
    if ((V != 0) == (FEnabled != 0))
        return;
    FEnabled = V;
    UpdateTimer();
}

void TMMTimer::setInterval(uint32_t V)
{
    if (V > FPeriodMax || V < FPeriodMin)
        throw EPropertyError(
            FormatTimerMessage(SIntervalRange, {int32_t(FPeriodMin), int32_t(FPeriodMax)}));
    // Setting Interval also overwrites Resolution, even when Interval stays the same. A finer
    // Resolution must therefore be set after Interval, e.g. 500 and then 10.
    FResolution = V;
    if (V == FInterval)
        return;
    FInterval = V;
    if (FTimerID != 0)
        UpdateTimer();
}

void TMMTimer::setResolution(uint32_t V)
{
    if (V > FPeriodMax || V < FPeriodMin)
        throw EPropertyError(
            FormatTimerMessage(SResolutionRange, {int32_t(FPeriodMin), int32_t(FPeriodMax)}));
    if (V > FInterval)
        throw EPropertyError(FormatTimerMessage(SResolutionOverInterval, {int32_t(FInterval)}));
    if (V == FResolution)
        return;
    FResolution = V;
    if (FTimerID != 0)
        UpdateTimer();
}

void TMMTimer::setOnTimer(const TNotifyTimeEvent& H)
{
    FOnTimer = H;
    // Published before UpdateTimer, so the first tick of a newly started event already finds this
    // handler. An empty one stops the event.
    FOnTimerForTick.store(H);
    UpdateTimer();
}

void TMMTimer::UpdateTimer()
{
    if (FEnabled != 0 && FInterval != 0 && FOnTimer) {
        if (FTimerID != 0) {
            FService.timeKillEvent(FTimerID);
            FService.timeEndPeriod(FPeriodBegun);
        }
        FService.timeBeginPeriod(FResolution);
        FPeriodBegun = FResolution;
        FTimerID = FService.timeSetEvent(FInterval, FResolution, &TMMTimer::TimerCallback,
                                         reinterpret_cast<uintptr_t>(this), TIME_PERIODIC);
        // With FTimerID at 0, later calls have no event to kill and won't end the period twice.
        if (FTimerID == 0) {
            // No event will ever end this period, so it ends here.
            FService.timeEndPeriod(FPeriodBegun);
            throw EOutOfResources(FormatTimerMessage(STimerEventFailed, {}));
        }
    } else if (FTimerID != 0) {
        FService.timeKillEvent(FTimerID);
        FTimerID = 0;
        FService.timeEndPeriod(FPeriodBegun);
    }
}

void TMMTimer::TimerCallback(uint32_t, uint32_t, uintptr_t dwUser, uintptr_t, uintptr_t)
{
    reinterpret_cast<TMMTimer*>(dwUser)->DoTimer();
}

void TMMTimer::DoTimer()
{
    // Testing and calling one local copy keeps the pair consistent if OnTimer is reassigned during
    // the tick.
    const TNotifyTimeEvent handler = FOnTimerForTick.load();
    if (handler)
        handler(this, FTicks.GetTickCount());
}
