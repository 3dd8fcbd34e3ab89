// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>
#include <cstdint>
#include <functional>
#include <optional>

class Application;
class Metronome;
class PlayerFile;
class PracticeItems;
class TapMeter;

// The window's right-click menu: the click on each beat, the metronome at the
// tapped or the file's tempo, the tempo copied; a line on the taps and one on
// the open file's tempo; the tempo shared with Link, with a line on the
// session, and the beats in a bar. Built from the tap meter, the metronome and
// the player's file, and written afresh each time it opens. The click's item
// also tells while its sound output is starting or waiting for the sound
// server. It opens on a right click anywhere in the window, and on the Menu key
// or Shift+F10. The keys shown beside its metronome items work while it is
// open (only then: the window's own keys stay as they are), and the arrow keys
// step through every line, greyed ones too, so the same keys always reach the
// same item whatever is greyed.
class ContextMenu : public QMenu {
    Q_OBJECT
public:
    // The window sets the metronome's tempo as the arrows and the strip would
    // (`Sender` is the menu item); what else the menu needs, it is given here.
    // Sets the metronome's tempo as the arrows would, and restarts the strip
    // from now if it flashes, or if `start`.
    using SetMetronomeTempo = std::function<void(int32_t tempo, QObject* Sender, bool start)>;
    // The handlers of the window's metronome controls, run as a click on the
    // control would run them: the strip, the tempo value and the two arrows.
    struct MetronomeControls {
        std::function<void(QObject*Sender)> start, stop, up, down;
    };
    ContextMenu(QWidget* window, Application& app, TapMeter& taps, Metronome& metronome,
                PlayerFile& file, SetMetronomeTempo setMetronomeTempo, MetronomeControls controls);

    QAction* Click = nullptr;
    QAction* TappedTempo = nullptr;
    QAction* CopyTempo = nullptr;
    QAction* TapsLine = nullptr;
    QAction* FileLine = nullptr;
    QAction* FileMetronome = nullptr;
    QAction* MetronomeOn = nullptr;
    QAction* TempoUp = nullptr;
    QAction* TempoDown = nullptr;
    QAction* Link = nullptr;
    QAction* LinkLine = nullptr;
    QMenu* BeatsPerBar = nullptr;
    QAction* RepeatWithoutGap = nullptr;
    // The items for practice, after all the others.
    PracticeItems* Practice = nullptr;

    // Opens the menu there, unless it is open already.
    void popUpAt(QPoint globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* addItem(const char* name, const char* text, void (ContextMenu::*handler)());
    QAction* addLine(const char* name);
    void addMetronomeItems();
    QAction* itemForKey(const QKeyEvent& key) const;
    void writeLines();
    void writeClickItem();
    void clickClicked();
    void clickStatusChanged();
    void tappedTempoClicked();
    void fileMetronomeClicked();
    void copyTempoClicked();
    void metronomeOnClicked();
    void tempoUpClicked();
    void tempoDownClicked();
    void linkClicked();
    void writeLinkLine();
    void buildBeatsPerBar();
    void repeatWithoutGapClicked();
    std::optional<double> tapped() const;

    Application& app_;
    TapMeter& taps_;
    Metronome& metronome_;
    PlayerFile& file_;
    SetMetronomeTempo setMetronomeTempo_;
    MetronomeControls controls_;
};
