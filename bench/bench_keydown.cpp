// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one space-bar press in the main window: clock read, arithmetic, text
// and caption, through the real key-event path, offscreen. Prints figures only.
#include "platform/system/AbletonLinkService.h"
#include "platform/desktop/Application.h"
#include "platform/sound/BackgroundFileTempo.h"
#include "platform/sound/LazyClickService.h"
#include "platform/sound/LazyMediaService.h"
#include "platform/desktop/MessageBoxes.h"
#include "platform/system/PosixFileSearch.h"
#include "platform/system/PosixTimerService.h"
#include "platform/desktop/QtFileDialogService.h"
#include "app/TapTempo.h"
#include "platform/system/TickCount.h"
#include "app/U1.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
// Each read moves the clock on by 487, so the first returns 487 and the handler sees evenly spaced
// time without any real waiting.
class SteppingTicks final : public TickCount {
public:
    uint32_t now = 0;
    uint32_t GetTickCount() override { return now += 487; }
};
// Swallows both kinds of message, so no dialog can stall the run waiting for an answer.
class NoBoxes final : public MessageBoxes {
public:
    void error(QWidget*, const QString&, const QString&) override {}
    void fatal(const QString&, const QString&) override {}
};
using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}
} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is constructed, because Qt picks its platform plugin there; it
    // also replaces any value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    NoBoxes boxes;
    Application app(boxes);
    SteppingTicks ticks;
    PosixTimerService timers;
    LazyMediaService media;
    PosixFileSearch files;
    QtFileDialogService dialogs;
    LazyClickService clicks;
    BackgroundFileTempo fileTempo;
    AbletonLinkService links;
    TF1 window(TF1::Services{app, ticks, timers, media, files, dialogs, clicks, fileTempo, links},
               std::string());
    window.show();
    // Handles the events queued by show() now, so they don't land in the first samples.
    QApplication::processEvents();

    const int presses = 20000;
    std::vector<double> perPress;
    perPress.reserve(presses);
    for (int i = 0; i < presses; ++i) {
        // Built before the clock starts, so constructing the event isn't counted.
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        const auto start = Clock::now();
        // sendEvent returns only after the handlers have run; this loop never processes posted
        // events, so a repaint queued by update() isn't timed.
        QApplication::sendEvent(&window, &space);
        perPress.push_back(microseconds(Clock::now() - start));
    }
    // The baseline: the arithmetic and text alone.
    const auto start = Clock::now();
    // Summing the text lengths and printing a digit of the sum keeps the optimizer from dropping
    // the work.
    size_t sink = 0;
    // Starts at 1 so the count passed is never zero; the largest product, 20000 * 487 = 9740000,
    // fits in uint32_t.
    for (int i = 1; i <= presses; ++i)
        sink += formatTempo(*averageTempo(uint32_t(i) * 487u, i), ".").size();
    const double arithmetic = microseconds(Clock::now() - start) / presses;

    std::sort(perPress.begin(), perPress.end());
    // Needs sorted samples; the index is truncated, so with 20000 samples p99 reads 0.99 * 19999 =
    // 19799.01, element 19799.
    auto pct = [&](double p) { return perPress[size_t(p * (perPress.size() - 1))]; };
    std::printf("space press through the window: p50 %.2f us, p99 %.2f us, max %.2f us "
                "(target < 50 us)\n",
                pct(0.5), pct(0.99), perPress.back());
    // The ratio sets a median press against the baseline's mean.
    std::printf("tempo arithmetic and text alone: %.2f us per press; window path / arithmetic = "
                "%.1fx (%zu)\n",
                arithmetic, pct(0.5) / arithmetic, sink % 10);
    return 0;
}
