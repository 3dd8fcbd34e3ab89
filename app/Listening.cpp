// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Listening.h"

#include "app/FileBeatGrid.h"
#include "app/HeardLine.h"
#include "app/Metronome.h"
#include "app/TempoMenuTexts.h"
#include "platform/desktop/Application.h"
#include "platform/shared/MonotonicClock.h"
#include "platform/sound/LazyListenService.h"
#include "platform/system/Locale.h"

#include <QAction>
#include <QMenu>
#include <cmath>

namespace {
constexpr int LineEveryMs = 1000;
// The heard tempo is looked at as often as it is heard afresh.
constexpr int FollowEveryMs = 1000;
// The click's beats move with the strip's (a start, a step, a followed beat):
// the listener is told them this often.
constexpr int ClicksEveryMs = 250;
// A beat's length that moved less than this keeps the beats given.
constexpr int64_t SameBeatNs = 100000;
// The metronome asks for the beats every 10 ms while it follows them: after
// this long without asking, it follows something else (a file, a restart).
constexpr int64_t LetGoNs = 500000000;
} // namespace

Listening::Listening(QMenu& menu, Application& app, Metronome& metronome,
                     SetMetronomeTempo setMetronomeTempo, std::unique_ptr<ListenService> listener)
    : QObject(&menu), menu_(menu), app_(app), metronome_(metronome),
      setMetronomeTempo_(std::move(setMetronomeTempo)),
      listener_(listener ? std::move(listener) : std::make_unique<LazyListenService>())
{
    menu_.addSeparator();
    Desktop =
        addItem("Mnu_ListenDesktop", "Listen to the desktop's sound", &Listening::desktopClicked);
    Microphone =
        addItem("Mnu_ListenMicrophone", "Listen to the microphone", &Listening::microphoneClicked);
    Desktop->setCheckable(true);
    Microphone->setCheckable(true);
    HeardLine = menu_.addAction(QString());
    HeardLine->setObjectName(QStringLiteral("Mnu_Heard"));
    HeardLine->setEnabled(false);
    HeardLine->setVisible(false);
    HeardMetronome = addItem("Mnu_HeardMetronome", "Metronome at heard tempo",
                             &Listening::heardMetronomeClicked);
    lineTimer_.setInterval(LineEveryMs);
    connect(&lineTimer_, &QTimer::timeout, this, [this] { app_.guard([this] { writeLines(); }); });
    clickTimer_.setInterval(ClicksEveryMs);
    connect(&clickTimer_, &QTimer::timeout, this, [this] { app_.guard([this] { tellClicks(); }); });
    followTimer_.setInterval(FollowEveryMs);
    connect(&followTimer_, &QTimer::timeout, this,
            [this] { app_.guard([this] { followHeard(); }); });
    connect(&menu_, &QMenu::aboutToShow, this, [this] {
        app_.guard([this] { writeLines(); });
        lineTimer_.start();
    });
    connect(&menu_, &QMenu::aboutToHide, this, [this] { lineTimer_.stop(); });
}

Listening::~Listening()
{
    listener_->stop();
}

QAction* Listening::addItem(const char* name, const char* text, void (Listening::*handler)())
{
    QAction* item = menu_.addAction(QString::fromUtf8(text));
    item->setObjectName(QString::fromUtf8(name));
    connect(item, &QAction::triggered, this,
            [this, handler] { app_.guard([&] { (this->*handler)(); }); });
    return item;
}

void Listening::desktopClicked()
{
    listenTo(Desktop->isChecked() ? std::optional(ListenService::Source::Desktop) : std::nullopt);
}

void Listening::microphoneClicked()
{
    listenTo(Microphone->isChecked() ? std::optional(ListenService::Source::Microphone)
                                     : std::nullopt);
}

// One source at a time; the microphone is opened only while its item is on.
// What the listener reports comes on its thread and is read here.
void Listening::listenTo(std::optional<ListenService::Source> source)
{
    Desktop->setChecked(source == ListenService::Source::Desktop);
    Microphone->setChecked(source == ListenService::Source::Microphone);
    stopFollowing();
    if (!source) {
        clickTimer_.stop();
        listener_->stop();
        writeLines();
        return;
    }
    try {
        listener_->listen(*source, [this] {
            QMetaObject::invokeMethod(
                this, [this] { app_.guard([this] { writeLines(); }); }, Qt::QueuedConnection);
        });
    } catch (...) {
        listenTo(std::nullopt);
        throw;
    }
    tellClicks();
    clickTimer_.start();
    writeLines();
}

void Listening::writeLines()
{
    const bool on = Desktop->isChecked() || Microphone->isChecked();
    const std::string separator = Locale::decimalSeparator();
    const HeardTempo heard = on ? listener_->heard() : HeardTempo{};
    const ListenService::Status status = on ? listener_->status() : ListenService::Status{};
    HeardLine->setVisible(on);
    if (on)
        HeardLine->setText(QString::fromStdString(heardLine(status, heard, separator)));
    const std::optional<std::string> number = status.state == ListenService::State::Listening
                                                  ? heardNumber(heard, separator)
                                                  : std::nullopt;
    HeardMetronome->setEnabled(number.has_value() && heard.periodNs > 0);
    HeardMetronome->setText(QString::fromStdString(
        number ? metronomeItemText("Metronome at heard tempo", *number, separator)
               : "Metronome at heard tempo"));
}

// The strip starts on the heard beats, and keeps to them as they move.
void Listening::heardMetronomeClicked()
{
    const HeardTempo heard = listener_->heard();
    const std::optional<std::string> number = heardNumber(heard, Locale::decimalSeparator());
    if (!number || heard.periodNs <= 0)
        return;
    setMetronomeTempo_(metronomeTempo(*number, Locale::decimalSeparator()), HeardMetronome, true);
    followedPeriodNs_ = 0;
    askedNs_ = monotonicNs();
    followHeard();
    followTimer_.start();
}

// The heard beats are given as the beats of a file whose start is the beat
// heard last: the metronome follows them as it follows a playing file's.
void Listening::followHeard()
{
    const HeardTempo heard = listener_->heard();
    if (monotonicNs() - askedNs_ > LetGoNs || !metronome_.isOn()) {
        stopFollowing();
        return;
    }
    if (heard.kind != HeardTempo::Kind::Heard || heard.periodNs <= 0)
        return; // between songs the beat goes on as it was
    const double level = followedLevel(heard.bpm);
    const int64_t periodNs = int64_t(std::llround(double(heard.periodNs) / level));
    if (followedPeriodNs_ != 0 && std::abs(periodNs - followedPeriodNs_) < SameBeatNs)
        return;
    followedPeriodNs_ = periodNs;
    const double bpm = 60e9 / double(periodNs);
    metronome_.setTempo(metronomeTempo(std::to_string(std::lround(bpm)), "."));
    metronome_.tempoChosen(bpm);
    metronome_.followFile({0.0, double(periodNs) / 1e9}, [this]() -> std::optional<int64_t> {
        askedNs_ = monotonicNs();
        const HeardTempo beat = listener_->heard();
        if (beat.kind != HeardTempo::Kind::Heard || beat.beatNs == 0)
            return std::nullopt;
        return beat.beatNs;
    });
}

// While the click keeps to the heard beats, the sound around it is the
// music's beat itself: leaving it out would hide the beat it follows, so
// the click is left in then.
void Listening::tellClicks()
{
    if (metronome_.clickOn() && metronome_.isOn() && !followTimer_.isActive()) {
        const EventTiming beat = metronome_.beatGrid();
        listener_->ignoreClicks(beat.firstDeadlineNs, beat.periodNs);
    } else {
        listener_->ignoreClicks(0, 0);
    }
}

void Listening::stopFollowing()
{
    followTimer_.stop();
    followedPeriodNs_ = 0;
}
