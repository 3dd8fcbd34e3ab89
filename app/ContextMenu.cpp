// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ContextMenu.h"

#include "platform/desktop/Application.h"
#include "platform/shared/BeatTimes.h"
#include "platform/shared/Exception.h"
#include "app/FileBeatGrid.h"
#include "app/FileTempoLine.h"
#include "app/LinkSession.h"
#include "app/LinkTempo.h"
#include "app/Listening.h"
#include "platform/system/Locale.h"
#include "app/Metronome.h"
#include "platform/shared/MonotonicClock.h"
#include "app/PlayerFile.h"
#include "app/PracticeItems.h"
#include "app/TapMeter.h"
#include "app/TempoMenuTexts.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {
// The arrow keys stop on greyed lines too: a screen reader reads them (the
// taps, the file's tempo), and the steps to an item never depend on which
// lines are greyed. Skipping them, two steps down from a menu with no taps
// reached "Share tempo with Link" instead of the tapped tempo.
class EveryLineStyle : public QProxyStyle {
public:
    EveryLineStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == QStyle::SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};
} // namespace

ContextMenu::ContextMenu(QWidget* window, Application& app, TapMeter& taps, Metronome& metronome,
                         PlayerFile& file, SetMetronomeTempo setMetronomeTempo,
                         MetronomeControls controls)
    : QMenu(window), app_(app), taps_(taps), metronome_(metronome), file_(file),
      setMetronomeTempo_(std::move(setMetronomeTempo)), controls_(std::move(controls))
{
    setObjectName(QStringLiteral("Mnu_Context"));
    auto* style = new EveryLineStyle;
    style->setParent(this);
    setStyle(style);
    Click = addItem("Mnu_Click", "Click on each beat", &ContextMenu::clickClicked);
    Click->setCheckable(true);
    TappedTempo =
        addItem("Mnu_TappedTempo", "Metronome at tapped tempo", &ContextMenu::tappedTempoClicked);
    CopyTempo = addItem("Mnu_CopyTempo", "Copy tempo", &ContextMenu::copyTempoClicked);
    addSeparator();
    TapsLine = addLine("Mnu_Taps");
    FileLine = addLine("Mnu_FileTempo");
    FileMetronome =
        addItem("Mnu_FileMetronome", "Metronome at file tempo", &ContextMenu::fileMetronomeClicked);
    addMetronomeItems();
    addSeparator();
    Link = addItem("Mnu_Link", "Share tempo with Link", &ContextMenu::linkClicked);
    Link->setCheckable(true);
    LinkLine = addLine("Mnu_LinkLine");
    LinkLine->setVisible(false);
    buildBeatsPerBar();
    RepeatWithoutGap = addItem("Mnu_RepeatWithoutGap", "Repeat without a gap",
                               &ContextMenu::repeatWithoutGapClicked);
    RepeatWithoutGap->setCheckable(true);
    new Listening(*this, app_, metronome_, setMetronomeTempo_);
    Practice = new PracticeItems(*this, app_, taps_, metronome_, [this](int32_t tempo, QObject* Sender) {
        setMetronomeTempo_(tempo, Sender, true);
    });
    metronome_.setSessionChanged([this] { writeLinkLine(); });
    connect(this, &QMenu::aboutToShow, this, [this] { app_.guard([this] { writeLines(); }); });
    window->installEventFilter(this);
}

QAction* ContextMenu::addItem(const char* name, const char* text, void (ContextMenu::*handler)())
{
    QAction* item = addAction(QString::fromUtf8(text));
    item->setObjectName(QString::fromUtf8(name));
    connect(item, &QAction::triggered, this,
            [this, handler] { app_.guard([&] { (this->*handler)(); }); });
    return item;
}

// A line that tells, never does: disabled, so it cannot be chosen.
QAction* ContextMenu::addLine(const char* name)
{
    QAction* line = addAction(QString());
    line->setObjectName(QString::fromUtf8(name));
    line->setEnabled(false);
    return line;
}

// Right clicks reach the window from every control, since none of them takes the
// right button. Keys are looked at, not taken: the window still handles them.
bool ContextMenu::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::ContextMenu) {
        popUpAt(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier))
            popUpAt(window->mapToGlobal(QPoint(0, 0)));
    }
    return false;
}

// The strip, the tempo value and the arrows, for the keyboard: each with its key.
void ContextMenu::addMetronomeItems()
{
    addSeparator();
    MetronomeOn = addItem("Mnu_MetronomeOn", "Metronome on", &ContextMenu::metronomeOnClicked);
    MetronomeOn->setCheckable(true);
    MetronomeOn->setShortcut(QKeySequence(Qt::Key_M));
    TempoUp = addItem("Mnu_TempoUp", "Tempo up", &ContextMenu::tempoUpClicked);
    TempoUp->setShortcut(QKeySequence(Qt::Key_Plus));
    TempoDown = addItem("Mnu_TempoDown", "Tempo down", &ContextMenu::tempoDownClicked);
    TempoDown->setShortcut(QKeySequence(Qt::Key_Minus));
    // Shown beside the items, taken only by keyPressEvent, while the menu is open.
    for (QAction* item : {MetronomeOn, TempoUp, TempoDown}) {
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setShortcutVisibleInContextMenu(true);
    }
}

// "+" comes with Shift on most layouts, and from the keypad: only Ctrl, Alt
// and Meta make it another key.
QAction* ContextMenu::itemForKey(const QKeyEvent& key) const
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return nullptr;
    for (QAction* item : {MetronomeOn, TempoUp, TempoDown})
        if (item->isVisible() && item->isEnabled() && item->shortcut()[0].key() == key.key())
            return item;
    return nullptr;
}

// An item's key chooses it as Return would: the menu closes, then the item runs.
void ContextMenu::keyPressEvent(QKeyEvent* event)
{
    QAction* item = itemForKey(*event);
    if (item == nullptr) {
        QMenu::keyPressEvent(event);
        return;
    }
    setActiveAction(item);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QMenu::keyPressEvent(&enter);
}

void ContextMenu::popUpAt(QPoint globalPosition)
{
    // Qt may also turn the Menu key into a context menu event: one menu is enough.
    if (!isVisible())
        popup(globalPosition);
}

void ContextMenu::writeLines()
{
    const std::string separator = Locale::decimalSeparator();
    const bool tempoShown = taps_.tempo().has_value();
    TappedTempo->setEnabled(tempoShown);
    const std::optional<std::string> shown = taps_.shownNumber(separator);
    TappedTempo->setText(QString::fromStdString(
        shown ? metronomeItemText("Metronome at tapped tempo", *shown, separator)
              : "Metronome at tapped tempo"));
    CopyTempo->setEnabled(tempoShown);
    TapsLine->setText(QString::fromStdString(tapsLine(taps_.presses(), taps_.spread(), separator)));
    const std::optional<FileTempo> fileTempo = file_.tempo();
    FileLine->setVisible(fileTempo.has_value());
    if (fileTempo)
        FileLine->setText(QString::fromStdString(fileTempoLine(*fileTempo, tapped(), separator)));
    FileMetronome->setEnabled(fileTempo && shownFileTempo(*fileTempo, tapped()));
    const std::optional<std::string> fileNumber =
        fileTempo ? fileTempoNumber(*fileTempo, tapped(), separator) : std::nullopt;
    FileMetronome->setText(QString::fromStdString(
        fileNumber ? metronomeItemText("Metronome at file tempo", *fileNumber, separator)
                   : "Metronome at file tempo"));
    MetronomeOn->setChecked(metronome_.isOn());
    writeLinkLine();
}

// Shown only while Link is on; kept up to date while the menu is open.
void ContextMenu::writeLinkLine()
{
    LinkLine->setVisible(metronome_.linkOn());
    if (!metronome_.linkOn())
        return;
    const LinkSession& session = metronome_.link();
    LinkLine->setText(QString::fromStdString(
        linkLine(session.peers(), session.sessionTempo(), Locale::decimalSeparator())));
}

// "1" to "7", one checked, each setting the metronome's bar.
void ContextMenu::buildBeatsPerBar()
{
    BeatsPerBar = addMenu(QStringLiteral("Beats per bar"));
    BeatsPerBar->setObjectName(QStringLiteral("Mnu_BeatsPerBar"));
    BeatsPerBar->menuAction()->setObjectName(QStringLiteral("Mnu_BeatsPerBarItem"));
    auto* beats = new QActionGroup(BeatsPerBar);
    for (int n = 1; n <= 7; ++n) {
        QAction* item = BeatsPerBar->addAction(QString::number(n));
        item->setObjectName(QStringLiteral("Mnu_Beats%1").arg(n));
        item->setCheckable(true);
        item->setChecked(n == metronome_.beatsPerBar());
        beats->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, n] { app_.guard([&] { metronome_.setBeatsPerBar(n); }); });
    }
}

// The tapped tempo as the meter shows it, to three decimals, when the taps
// were made to the file: taps made to other music do not steer its tempo.
std::optional<double> ContextMenu::tapped() const
{
    if (!file_.tapsBelong())
        return std::nullopt;
    const std::string separator = Locale::decimalSeparator();
    const std::optional<std::string> shown = taps_.shownNumber(separator);
    return shown ? tappedTempo(*shown, separator) : std::nullopt;
}

// The item says what the click's output is doing while it cannot click yet.
void ContextMenu::writeClickItem()
{
    const char* text = "Click on each beat";
    switch (metronome_.clickStatus().state) {
    case ClickService::State::Opening:
        text = "Click on each beat (starting…)";
        break;
    case ClickService::State::Reconnecting:
        text = "Click on each beat (no sound server, trying again…)";
        break;
    default:
        break;
    }
    Click->setText(QString::fromUtf8(text));
}

// The output opens on a thread of its own and reports there; the news is read
// here, on the window's thread, so the window never waits for the sound server.
void ContextMenu::clickClicked()
{
    try {
        metronome_.switchClick(Click->isChecked(), [this] {
            QMetaObject::invokeMethod(
                this, [this] { app_.guard([this] { clickStatusChanged(); }); },
                Qt::QueuedConnection);
        });
    } catch (...) {
        Click->setChecked(false);
        writeClickItem();
        throw;
    }
    writeClickItem();
}

// A refusal is reported once and the item turns itself off, while the strip
// goes on flashing. Stale news (from an output closed since) reads the status
// as it is now, so it changes nothing.
void ContextMenu::clickStatusChanged()
{
    const ClickService::Status status = metronome_.clickStatus();
    writeClickItem();
    if (status.state != ClickService::State::Failed)
        return;
    Click->setChecked(false);
    metronome_.switchClick(false);
    writeClickItem();
    throw EMCIDeviceError(status.error);
}

// Should the Link library refuse, the refusal is reported and the item is off.
void ContextMenu::linkClicked()
{
    try {
        metronome_.shareWithLink(Link->isChecked());
    } catch (...) {
        Link->setChecked(metronome_.linkOn());
        writeLinkLine();
        throw;
    }
    writeLinkLine();
}

// A flashing strip restarts on the taps' beat. With Link on, the session
// takes the tempo to its last shown decimal, and keeps its beat.
void ContextMenu::tappedTempoClicked()
{
    const std::string separator = Locale::decimalSeparator();
    const std::optional<std::string> shown = taps_.shownNumber(separator);
    if (!shown)
        return;
    setMetronomeTempo_(metronomeTempo(*shown, separator), TappedTempo, false);
    const std::optional<double> exact = tappedTempo(*shown, separator);
    if (!exact)
        return;
    metronome_.tempoChosen(*exact);
    if (const std::optional<int64_t> beat = taps_.lastBeatNs(monotonicNs()))
        metronome_.continueFrom(*beat);
}

void ContextMenu::fileMetronomeClicked()
{
    const std::string separator = Locale::decimalSeparator();
    const std::optional<FileTempo> fileTempo = file_.tempo();
    const std::optional<std::string> shown =
        fileTempo ? fileTempoNumber(*fileTempo, tapped(), separator) : std::nullopt;
    if (!shown)
        return;
    // While the file plays, the strip starts on its beats; one whose sound is
    // still on its way is followed from its first beat at the speaker.
    const bool plays = file_.passStartNs().has_value() || file_.isOpen();
    setMetronomeTempo_(metronomeTempo(*shown, separator), FileMetronome, plays);
    const std::optional<double> exact = shownFileTempo(*fileTempo, tapped());
    if (!exact)
        return;
    metronome_.tempoChosen(*exact);
    if (plays && !fileTempo->beats.empty()) {
        // The beats at the tempo shown (taps may have moved it by a simple
        // ratio), at the octave the metronome keeps.
        const double level = *exact / fileTempo->bpm * followedLevel(*exact);
        metronome_.followFile(beatsAtRatio(fileTempo->beats, level),
                              [this] { return file_.passStartNs(); });
    }
}

// Checked as the strip flashes: unchecking stops it as a click on the tempo
// value does, checking starts it as a click on the strip does.
void ContextMenu::metronomeOnClicked()
{
    if (metronome_.isOn())
        controls_.stop(MetronomeOn);
    else
        controls_.start(MetronomeOn);
    MetronomeOn->setChecked(metronome_.isOn());
}

void ContextMenu::tempoUpClicked()
{
    controls_.up(TempoUp);
}

void ContextMenu::tempoDownClicked()
{
    controls_.down(TempoDown);
}

void ContextMenu::copyTempoClicked()
{
    if (const std::optional<std::string> shown = taps_.shownNumber(Locale::decimalSeparator()))
        QGuiApplication::clipboard()->setText(QString::fromStdString(*shown));
}

void ContextMenu::repeatWithoutGapClicked()
{
    file_.repeatWithoutGap(RepeatWithoutGap->isChecked());
}
