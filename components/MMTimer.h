// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/NotifyTimeEvent.h"
#include "platform/shared/SeqLockCell.h"
#include "platform/shared/TagValue.h"
#include "platform/system/TickCount.h"
#include "platform/system/TimerService.h"

#include <QObject>
#include <cstdint>
#include <new>

// A 32-bit boolean: any nonzero value is true.
using LongBool = int32_t;

// Calls OnTimer every Interval milliseconds from the timer service's own thread.
// Interval and Resolution are checked against the timer device's capabilities.
// The component is stopped until a handler is assigned; assigning it (again)
// starts or restarts the event, and Interval or Resolution restart a running
// event only when their value changes. Properties are set on one thread.
class TMMTimer : public QObject {
    Q_OBJECT

public:
    // The owner frees the component; the service and the tick count outlive it.
    TMMTimer(QObject* owner, TimerService& service, TickCount& ticks);
    ~TMMTimer() override;
    // Frees a component made with new, as its owner frees it: the event stops before
    // any destructor runs, so no tick reaches an overriding DoTimer while the
    // overriding class is being taken apart. (An overriding class made on the stack
    // or as a member has no such moment; it sets Enabled to false in its destructor.)
    static void operator delete(TMMTimer* timer, std::destroying_delete_t);
    // The allocation that operator delete frees, and its release when a constructor throws.
    static void* operator new(std::size_t size);
    static void operator delete(void* storage);
    TMMTimer(const TMMTimer&) = delete;
    TMMTimer& operator=(const TMMTimer&) = delete;

    LongBool Enabled() const { return FEnabled; }
    uint32_t Interval() const { return FInterval; }
    uint32_t Resolution() const { return FResolution; }
    TNotifyTimeEvent OnTimer() const { return FOnTimer; }
    uint32_t TimerID() const { return FTimerID; }
    uint32_t PeriodMin() const { return FPeriodMin; }
    uint32_t PeriodMax() const { return FPeriodMax; }

    // Each throws EPropertyError for a value out of range, or EOutOfResources when
    // the event cannot be set (the component is then stopped, the value stored).
    void setEnabled(LongBool V);
    void setInterval(uint32_t V);
    void setResolution(uint32_t V);
    void setOnTimer(const TNotifyTimeEvent& H);

    // For the owner's use; the component never reads it.
    TagValue Tag;

protected:
    // Runs on the timer service's thread at each tick.
    virtual void DoTimer();

private:
    void UpdateTimer();
    static void TimerCallback(uint32_t uTimerID, uint32_t uMsg, uintptr_t dwUser, uintptr_t dw1,
                              uintptr_t dw2);

    TimerService& FService;
    TickCount& FTicks;

    uint32_t FTimerID = 0;
    LongBool FEnabled = 1;
    uint32_t FInterval = 1000;
    uint32_t FResolution = 1000;
    TNotifyTimeEvent FOnTimer;
    uint32_t FPeriodMin = 0;
    uint32_t FPeriodMax = 0;

    // The tick's view of OnTimer, published whole while a tick may be reading it.
    SeqLockCell<TNotifyTimeEvent> FOnTimerForTick;
    // The Resolution that began the running event's period: Interval may change
    // Resolution without a restart, and the period must be ended as it began.
    uint32_t FPeriodBegun = 0;
};
