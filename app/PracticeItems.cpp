// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PracticeItems.h"

#include "platform/desktop/Application.h"
#include "app/Metronome.h"
#include "app/SpeedTrainer.h"
#include "app/SpeedTrainerDialog.h"
#include "app/TapMeter.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

// Builds the practice part of the menu and passes each choice on to the metronome, the tap meter
// or the speed trainer. Every item's handler runs inside the application's guard. Subdivision,
// volume and sound are three fields of one click voice, so their handlers read it, change one
// field and set it again. The trainer's item shows state that can change without a click, so it is
// rewritten when the trainer ends, when the menu is about to show and after each click.
PracticeItems::PracticeItems(QMenu& menu, Application& app, TapMeter& taps, Metronome& metronome,
                             RestartAt restartAt)
    : QObject(&menu), menu_(menu), app_(app), taps_(taps), metronome_(metronome)
{
    menu_.addSeparator();
    Subdivision = addChoices<int>(
        "Mnu_Subdivision", "Subdivision",
        {{"None", 1}, {"2 per beat", 2}, {"3 per beat", 3}, {"4 per beat", 4}}, 1,
        &PracticeItems::subdivisionChosen);
    CountIn = addCheckable("Mnu_CountIn", "Count in one bar", &PracticeItems::countInClicked);
    Trainer = addCheckable("Mnu_SpeedTrainer", "Speed trainer\u2026", &PracticeItems::trainerClicked);
    Volume = addChoices<double>("Mnu_ClickVolume", "Click volume",
                                {{"25 %", 0.25}, {"50 %", 0.5}, {"75 %", 0.75}, {"100 %", 1.0}},
                                1.0, &PracticeItems::volumeChosen);
    Sound = addChoices<ClickVoice::Sound>("Mnu_ClickSound", "Click sound",
                                          {{"Wood", ClickVoice::Sound::Wood},
                                           {"Beep", ClickVoice::Sound::Beep},
                                           {"Cowbell", ClickVoice::Sound::Cowbell}},
                                          ClickVoice::Sound::Wood, &PracticeItems::soundChosen);
    RestartAfterPause = addCheckable("Mnu_RestartAfterPause", "Start again after a pause",
                                     &PracticeItems::restartAfterPauseClicked);
    // The trainer changes tempo through the restart callback, with its own menu item as the
    // sender.
    trainer_ = new SpeedTrainer(
        metronome_, [this, restartAt](int32_t tempo) { restartAt(tempo, Trainer); }, this);
    connect(trainer_, &SpeedTrainer::ended, this, &PracticeItems::writeTrainerItem);
    connect(&menu_, &QMenu::aboutToShow, this, [this] { app_.guard([this] { writeTrainerItem(); }); });
}

QAction* PracticeItems::addCheckable(const char* name, const char* text,
                                     void (PracticeItems::*handler)())
{
    QAction* item = menu_.addAction(QString::fromUtf8(text));
    item->setObjectName(QString::fromUtf8(name));
    item->setCheckable(true);
    // Qt emits triggered when the user picks the item but not on setChecked, so writeTrainerItem
    // can set the check mark without running trainerClicked. The handler is captured by value
    // because the lambda outlives this call.
    connect(item, &QAction::triggered, this,
            [this, handler] { app_.guard([&] { (this->*handler)(); }); });
    return item;
}

template <class T>
QMenu* PracticeItems::addChoices(const char* name, const char* title,
                                 std::initializer_list<std::pair<const char*, T>> values,
                                 T checked, void (PracticeItems::*chosen)(T))
{
    QMenu* choices = menu_.addMenu(QString::fromUtf8(title));
    choices->setObjectName(QString::fromUtf8(name));
    choices->menuAction()->setObjectName(QString::fromUtf8(name) + QStringLiteral("Item"));
    // An action group is exclusive by default, so checking one choice unchecks the others.
    auto* group = new QActionGroup(choices);
    for (const auto& [text, value] : values) {
        QAction* item = choices->addAction(QString::fromUtf8(text));
        item->setCheckable(true);
        // This only marks the starting choice: no handler runs, so the metronome is not told, and
        // `checked` has to match the voice it starts with.
        item->setChecked(value == checked);
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, chosen, value] { app_.guard([&] { (this->*chosen)(value); }); });
    }
    return choices;
}

void PracticeItems::subdivisionChosen(int ticks)
{
    // Working on a copy of the current voice keeps the volume and sound chosen earlier.
    ClickVoice voice = metronome_.clickVoice();
    voice.subdivision = ticks;
    metronome_.setClickVoice(voice);
}

void PracticeItems::volumeChosen(double volume)
{
    ClickVoice voice = metronome_.clickVoice();
    voice.volume = volume;
    metronome_.setClickVoice(voice);
}

void PracticeItems::soundChosen(ClickVoice::Sound sound)
{
    ClickVoice voice = metronome_.clickVoice();
    voice.sound = sound;
    metronome_.setClickVoice(voice);
}

void PracticeItems::countInClicked()
{
    metronome_.setCountIn(CountIn->isChecked());
}

// Checked while it runs, named by its plan; choosing it then stops it, and the
// strip goes on at the tempo reached.
void PracticeItems::writeTrainerItem()
{
    // A trainer has no strip to lead once the metronome is off, so it is stopped here, before its
    // state is read for the check mark and the text.
    if (trainer_->running() && !metronome_.isOn())
        trainer_->stop();
    Trainer->setChecked(trainer_->running());
    Trainer->setText(trainer_->running()
                         ? QString::fromStdString(trainerItemText(trainer_->plan()))
                         : QStringLiteral("Speed trainer\u2026"));
}

void PracticeItems::trainerClicked()
{
    if (trainer_->running()) {
        trainer_->stop();
    } else if (const std::optional<TrainerPlan> plan =
                   SpeedTrainerDialog::ask(metronome_.tempo(), menu_.parentWidget())) {
        trainer_->start(*plan);
    }
    // Qt has already flipped the check mark by the time this handler runs. If the dialog gave no
    // plan, the trainer was not started, and this call takes the mark off again.
    writeTrainerItem();
}

void PracticeItems::restartAfterPauseClicked()
{
    taps_.restartAfterPause(RestartAfterPause->isChecked());
}
