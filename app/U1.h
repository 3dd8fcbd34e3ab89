// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/Form.h"
#include "app/TapMeter.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class Application;
class ClickService;
class FileTempoService;
class LinkService;
class TickCount;
class TimerService;
class TMMTimer;
class TickRelay;
class MediaService;
class MediaPlayer;
class FileSearch;
class FileDialogService;
class OpenDialog;
class QTimer;
class ContextMenu;
class Metronome;
class MetronomeState;
class PlayerFile;
class Panel;
class SpeedButton;
class Label;
class Image;

// The main window: every control, the state the handlers share, and the
// handlers of its controls and timers. What it does beyond them lives in the
// tap meter, the metronome, the player's file and the context menu, which it owns.
class TF1 : public Form {
    Q_OBJECT
public:
    // What the window needs of the system; main() wires in the real services.
    struct Services {
        Application& app;
        TickCount& ticks;
        TimerService& timers;
        MediaService& media;
        FileSearch& files;
        FileDialogService& dialogs;
        ClickService& clicks;
        FileTempoService& fileTempo;
        LinkService& links;
    };

    // Builds the layout, then runs FormCreate. An error while the layout is
    // built escapes to the caller; one in FormCreate is reported and start-up
    // goes on.
    TF1(Services services, std::string firstArgument);
    ~TF1() override;

    SpeedButton* Btn_Open = nullptr;
    SpeedButton* Btn_Play = nullptr;
    SpeedButton* Btn_Stop = nullptr;
    SpeedButton* Btn_Reset = nullptr;
    SpeedButton* Btn_Repeat = nullptr;
    SpeedButton* Btn_Version = nullptr;
    SpeedButton* Btn_Quit = nullptr;
    Panel* Pnl_BPM = nullptr;
    MediaPlayer* MP = nullptr;
    OpenDialog* Dlg_Open = nullptr;
    Panel* Ver_Pnl = nullptr;
    Image* Ver_Img = nullptr;
    Label* Ver_Lbl = nullptr;
    SpeedButton* Ver_Btn = nullptr;
    Panel* Pnl_Flash = nullptr;
    Panel* Flash_Pnl = nullptr;
    // Inside TF1 the name TMMTimer is the tick handler, hence the qualified type.
    ::TMMTimer* TMM = nullptr;
    Panel* Pnl_BPMup = nullptr;
    Panel* Pnl_BPMdown = nullptr;
    Panel* Pnl_BPMset = nullptr;
    QTimer* T = nullptr;
    Label* Label1 = nullptr;
    Label* Label2 = nullptr;
    // The context menu, beside the controls: nothing the controls do depends on it.
    ContextMenu* Mnu_Context = nullptr;

    uint32_t TapStartTick = 0;
    int32_t TapCount = 0;
    int32_t Playing = 0;
    int32_t RepeatOn = 0;
    QString BaseCaption;

    void FormCreate(QObject* Sender);
    void FormKeyDown(QObject* Sender, uint16_t& Key, Qt::KeyboardModifiers Shift);
    void Reset();
    void Stop();
    void Btn_OpenClick(QObject* Sender);
    void Btn_PlayClick(QObject* Sender);
    void Btn_StopClick(QObject* Sender);
    void Btn_ResetClick(QObject* Sender);
    void Btn_RepeatClick(QObject* Sender);
    void Btn_QuitClick(QObject* Sender);
    void Btn_VersionClick(QObject* Sender);
    void Ver_BtnClick(QObject* Sender);
    void Flash();
    void Flash_PnlClick(QObject* Sender);
    // Runs on the timer's thread: hands the beat to the UI thread.
    void TMMTimer(QObject* Sender, uint32_t dwTickCount);
    void Pnl_BPMupClick(QObject* Sender);
    void Pnl_BPMdownClick(QObject* Sender);
    void Pnl_BPMupDblClick(QObject* Sender);
    void Pnl_BPMdownDblClick(QObject* Sender);
    void TTimer(QObject* Sender);
    void Pnl_BPMsetClick(QObject* Sender);
    // A tap at tick `t`, as a press of the space bar then counts (FormKeyDown's
    // own path); also a tap from outside the window, at the tick it was made.
    void Tap(uint32_t t);
    // From the menu or a command: as the arrows would, then as a click on the
    // strip would while it flashes (or to start it).
    void setMetronomeTempo(int32_t tempo, QObject* Sender, bool start);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // One file dragged from a file manager is taken; several, or a folder, are not.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void findControls();
    void bindEvents();
    void setCaptionByRepeat();
    void showFileNameAsTitle();
    void buildHelpers();
    void showMetronomeTempo();
    void playDroppedFile(const std::string& path);

    Services services_;
    TickRelay* beats_ = nullptr; // created before TMM, destroyed after it
    std::string firstArgument_;
    TapMeter taps_{TapCount, TapStartTick};
    // Whether the strip flashes and the tempo, which TMM->Tag and Pnl_BPMset->Tag show.
    std::unique_ptr<MetronomeState> metronomeState_;
    std::unique_ptr<Metronome> metronome_;
    std::unique_ptr<PlayerFile> playerFile_;
};
