// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SpeedTrainerDialog.h"

#include "app/TempoRange.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

namespace {
// Builds the speed trainer's form and reads it back as a TrainerPlan. The two helpers make the
// number fields and the labelled rows, the constructor puts them together, and ask() runs the
// dialog and calls plan() once it is accepted. The spin boxes hold each number within its range,
// so plan() checks nothing itself.
QSpinBox* spinBox(QWidget* parent, const char* name, int from, int to, int value, const char* unit)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    // The range goes in before the value: a new QSpinBox stops at 99 and would cut a tempo of 120.
    box->setRange(from, to);
    box->setValue(std::clamp(value, from, to));
    box->setSuffix(QString::fromUtf8(unit));
    return box;
}

void addRow(QFormLayout* form, const char* label, QWidget* field, const char* accessibleName)
{
    auto* text = new QLabel(QString::fromUtf8(label), field->parentWidget());
    // The buddy makes the label's & key move the focus to the field.
    text->setBuddy(field);
    field->setAccessibleName(QString::fromUtf8(accessibleName));
    form->addRow(text, field);
}
} // namespace

SpeedTrainerDialog::SpeedTrainerDialog(int32_t currentTempo, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Dlg_SpeedTrainer"));
    setWindowTitle(QStringLiteral("Speed trainer"));
    Start = spinBox(this, "Trainer_Start", SlowestTempo, FastestTempo, currentTempo, " BPM");
    Step = spinBox(this, "Trainer_Step", 1, 50, 4, " BPM");
    EveryBars = spinBox(this, "Trainer_EveryBars", 1, 64, 2, " bars");
    // Suggests 24 BPM above the current tempo, clamped by spinBox: 120 gives 144, while 190 gives
    // 214 and shows the fastest tempo, 200.
    Target = spinBox(this, "Trainer_Target", SlowestTempo, FastestTempo, currentTempo + 24, " BPM");
    Then = new QComboBox(this);
    Then->setObjectName(QStringLiteral("Trainer_Then"));
    // plan() casts the index of the chosen entry to TrainerPlan::Then, so the order here must
    // match that enum's.
    Then->addItems({QStringLiteral("Hold the target"), QStringLiteral("Go back to the start"),
                    QStringLiteral("Step back down")});
    auto* form = new QFormLayout(this);
    addRow(form, "&From:", Start, "Start tempo");
    addRow(form, "&Step:", Step, "Tempo step");
    addRow(form, "&Every:", EveryBars, "Bars between steps");
    addRow(form, "&To:", Target, "Target tempo");
    addRow(form, "T&hen:", Then, "At the target");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the text changes; the button keeps its Ok role and still emits accepted.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Start"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Trainer_StartButton"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Start->setFocus();
}

TrainerPlan SpeedTrainerDialog::plan() const
{
    // The values are matched by position, so this order must follow TrainerPlan's fields.
    return {Start->value(), Step->value(), EveryBars->value(), Target->value(),
            TrainerPlan::Then(Then->currentIndex())};
}

std::optional<TrainerPlan> SpeedTrainerDialog::ask(int32_t currentTempo, QWidget* parent)
{
    // The dialog lives on the stack and its fields go with it, so the plan is copied out before
    // returning.
    SpeedTrainerDialog dialog(currentTempo, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.plan();
}
