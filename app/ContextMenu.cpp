// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContextMenu.h"

#include "Application.h"
#include "Exception.h"
#include "FileTempoLine.h"
#include "LinkTempo.h"
#include "Locale.h"
#include "Metronome.h"
#include "PlayerFile.h"
#include "TapMeter.h"
#include "TempoMenuTexts.h"

#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>

ContextMenu::ContextMenu(QWidget* window, Application& app, TapMeter& taps, Metronome& metronome,
                         PlayerFile& file, SetMetronomeTempo setMetronomeTempo)
    : QMenu(window), app_(app), taps_(taps), metronome_(metronome), file_(file),
      setMetronomeTempo_(std::move(setMetronomeTempo))
{
    setObjectName(QStringLiteral("Mnu_Context"));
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
    addSeparator();
    Link = addItem("Mnu_Link", "Share tempo with Link", &ContextMenu::linkClicked);
    Link->setCheckable(true);
    LinkLine = addLine("Mnu_LinkLine");
    LinkLine->setVisible(false);
    buildBeatsPerBar();
    RepeatWithoutGap = addItem("Mnu_RepeatWithoutGap", "Repeat without a gap",
                               &ContextMenu::repeatWithoutGapClicked);
    RepeatWithoutGap->setCheckable(true);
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
    CopyTempo->setEnabled(tempoShown);
    TapsLine->setText(QString::fromStdString(tapsLine(taps_.presses(), taps_.spread(), separator)));
    const std::optional<FileTempo> fileTempo = file_.tempo();
    FileLine->setVisible(fileTempo.has_value());
    if (fileTempo)
        FileLine->setText(QString::fromStdString(fileTempoLine(*fileTempo, tapped(), separator)));
    FileMetronome->setEnabled(fileTempo && shownFileTempo(*fileTempo, tapped()));
    writeLinkLine();
}

// Shown only while Link is on; kept up to date while the menu is open.
void ContextMenu::writeLinkLine()
{
    LinkLine->setVisible(metronome_.linkOn());
    if (metronome_.linkOn())
        LinkLine->setText(QString::fromStdString(linkLine(
            metronome_.linkPeers(), metronome_.sessionTempo(), Locale::decimalSeparator())));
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

// The tapped tempo as the meter shows it, to three decimals.
std::optional<double> ContextMenu::tapped() const
{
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

// With Link on, the session takes the tempo to its last shown decimal.
void ContextMenu::tappedTempoClicked()
{
    const std::string separator = Locale::decimalSeparator();
    if (const std::optional<std::string> shown = taps_.shownNumber(separator)) {
        setMetronomeTempo_(metronomeTempo(*shown, separator), TappedTempo);
        if (const std::optional<double> exact = tappedTempo(*shown, separator))
            metronome_.tempoChosen(*exact);
    }
}

void ContextMenu::fileMetronomeClicked()
{
    const std::string separator = Locale::decimalSeparator();
    const std::optional<FileTempo> fileTempo = file_.tempo();
    const std::optional<std::string> shown =
        fileTempo ? fileTempoNumber(*fileTempo, tapped(), separator) : std::nullopt;
    if (shown) {
        setMetronomeTempo_(metronomeTempo(*shown, separator), FileMetronome);
        if (const std::optional<double> exact = shownFileTempo(*fileTempo, tapped()))
            metronome_.tempoChosen(*exact);
    }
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
