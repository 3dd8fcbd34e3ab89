// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/U1.h"

#include "platform/desktop/Application.h"
#include "app/BeatPeriod.h"
#include "platform/desktop/widgets/Colours.h"
#include "platform/desktop/widgets/Image.h"
#include "app/ContextMenu.h"
#include "platform/desktop/KeyCodes.h"
#include "platform/desktop/widgets/Label.h"
#include "resources/Layout.h"
#include "platform/system/Locale.h"
#include "components/MMTimer.h"
#include "platform/sound/MediaPlayer.h"
#include "app/Metronome.h"
#include "app/MetronomeState.h"
#include "platform/desktop/OpenDialog.h"
#include "platform/desktop/widgets/Panel.h"
#include "app/PathNames.h"
#include "app/PlayerFile.h"
#include "app/MidiItems.h"
#include "app/RemoteItems.h"
#include "resources/Resources.h"
#include "platform/desktop/widgets/SpeedButton.h"
#include "app/TapTempo.h"
#include "app/TempoRange.h"
#include "platform/system/TickCount.h"
#include "platform/system/TickRelay.h"
#include "app/WindowLayout.h"

#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <optional>

TF1::TF1(Services services, std::string firstArgument)
    : services_(services), firstArgument_(std::move(firstArgument))
{
    setObjectName(QStringLiteral("F1"));
    setCaption(QString::fromUtf8(layout::WindowCaption));
    setFont(windowFont());
    resources::load(); // the layout's image reads its picture from them
    setWindowIcon(resources::appIcon());
    resize(layout::DesignClientWidth, layout::DesignClientHeight);
    setPositionScreenCenter();
    setAcceptDrops(true);
    // The strip's UI thread wakes at the beat's deadline on the grid TMM's event keeps.
    beats_ = new TickRelay(
        [this] { return services_.timers.eventTiming(TMM != nullptr ? TMM->TimerID() : 0); }, this);
    connect(beats_, &TickRelay::delivered, this, [this] {
        services_.app.guard([this] {
            Flash();
            metronome_->afterBeat();
        });
    });
    loadLayout(*this, {services_.media, services_.dialogs, services_.timers, services_.ticks,
                       [this](QObject* Sender) { services_.app.guard([&] { TTimer(Sender); }); },
                       TNotifyTimeEvent(this, &TF1::TMMTimer)});
    findControls();
    bindEvents();
    buildHelpers();
    services_.app.guard([this] { FormCreate(this); });
}

TF1::~TF1()
{
    // Stop the beat before anything its ticks reach is taken apart.
    delete TMM;
    TMM = nullptr;
    // The tempo value outlives the state it shows.
    Pnl_BPMset->Tag.unbind();
}

// Each field names the control of the same name in the layout.
void TF1::findControls()
{
    Btn_Open = layoutControl<SpeedButton>(*this, "Btn_Open");
    Btn_Play = layoutControl<SpeedButton>(*this, "Btn_Play");
    Btn_Stop = layoutControl<SpeedButton>(*this, "Btn_Stop");
    Btn_Reset = layoutControl<SpeedButton>(*this, "Btn_Reset");
    Btn_Repeat = layoutControl<SpeedButton>(*this, "Btn_Repeat");
    Btn_Version = layoutControl<SpeedButton>(*this, "Btn_Version");
    Btn_Quit = layoutControl<SpeedButton>(*this, "Btn_Quit");
    Pnl_BPM = layoutControl<Panel>(*this, "Pnl_BPM");
    MP = layoutControl<MediaPlayer>(*this, "MP");
    Dlg_Open = layoutControl<OpenDialog>(*this, "Dlg_Open");
    Ver_Pnl = layoutControl<Panel>(*this, "Ver_Pnl");
    Ver_Img = layoutControl<Image>(*this, "Ver_Img");
    Ver_Lbl = layoutControl<Label>(*this, "Ver_Lbl");
    Ver_Btn = layoutControl<SpeedButton>(*this, "Ver_Btn");
    Pnl_Flash = layoutControl<Panel>(*this, "Pnl_Flash");
    Flash_Pnl = layoutControl<Panel>(*this, "Flash_Pnl");
    Pnl_BPMup = layoutControl<Panel>(*this, "Pnl_BPMup");
    Pnl_BPMdown = layoutControl<Panel>(*this, "Pnl_BPMdown");
    Pnl_BPMset = layoutControl<Panel>(*this, "Pnl_BPMset");
    Label1 = layoutControl<Label>(*this, "Label1");
    Label2 = layoutControl<Label>(*this, "Label2");
    TMM = layoutControl<::TMMTimer>(*this, "TMM");
    T = layoutControl<QTimer>(*this, "T");
}

// Each handler runs through the error guard and is told which control sent the event.
void TF1::bindEvents()
{
    auto handle = [this](QObject* control, void (TF1::*handler)(QObject*)) {
        return
            [this, control, handler] { services_.app.guard([&] { (this->*handler)(control); }); };
    };
    auto click = [&](QObject* control, void (TF1::*handler)(QObject*)) {
        onClick(control, handle(control, handler));
    };
    click(Btn_Open, &TF1::Btn_OpenClick);
    click(Btn_Play, &TF1::Btn_PlayClick);
    click(Btn_Stop, &TF1::Btn_StopClick);
    click(Btn_Repeat, &TF1::Btn_RepeatClick);
    click(Btn_Reset, &TF1::Btn_ResetClick);
    click(Btn_Quit, &TF1::Btn_QuitClick);
    click(Flash_Pnl, &TF1::Flash_PnlClick);
    click(Label1, &TF1::Flash_PnlClick);
    click(Label2, &TF1::Flash_PnlClick);
    click(Pnl_BPMset, &TF1::Pnl_BPMsetClick);
    click(Pnl_BPMup, &TF1::Pnl_BPMupClick);
    click(Pnl_BPMdown, &TF1::Pnl_BPMdownClick);
    onDoubleClick(Pnl_BPMup, handle(Pnl_BPMup, &TF1::Pnl_BPMupDblClick));
    onDoubleClick(Pnl_BPMdown, handle(Pnl_BPMdown, &TF1::Pnl_BPMdownDblClick));
    click(Btn_Version, &TF1::Btn_VersionClick);
    click(Ver_Btn, &TF1::Ver_BtnClick);
}

// The metronome's state starts as the layout has it, and from then on the two
// Tags show it; whatever changes its tempo, the value's caption follows.
void TF1::buildHelpers()
{
    metronomeState_ = std::make_unique<MetronomeState>(TMM->Tag, Pnl_BPMset->Tag);
    metronomeState_->showThrough(TMM->Tag, Pnl_BPMset->Tag);
    Pnl_BPMset->setValueRange(SlowestTempo, FastestTempo);
    connect(metronomeState_.get(), &MetronomeState::changed, this, &TF1::showMetronomeTempo);
    metronome_ = std::make_unique<Metronome>(*TMM, *metronomeState_, services_.timers,
                                             services_.clicks, services_.links);
    playerFile_ = std::make_unique<PlayerFile>(*MP, services_.fileTempo, taps_);
    Mnu_Context = new ContextMenu(
        this, services_.app, taps_, *metronome_, *playerFile_,
        [this](int32_t tempo, QObject* Sender, bool start) {
            setMetronomeTempo(tempo, Sender, start);
        },
        ContextMenu::MetronomeControls{[this](QObject* Sender) { Flash_PnlClick(Sender); },
                                       [this](QObject* Sender) { Pnl_BPMsetClick(Sender); },
                                       [this](QObject* Sender) { Pnl_BPMupClick(Sender); },
                                       [this](QObject* Sender) { Pnl_BPMdownClick(Sender); }});
    new RemoteItems(*Mnu_Context, services_.app, [this](uint32_t t) { Tap(t); });
    new MidiItems(
        *Mnu_Context, services_.app, *metronome_, [this](uint32_t t) { Tap(t); },
        [this](int32_t tempo, QObject* Sender, bool start) { setMetronomeTempo(tempo, Sender, start); },
        [this](QObject* Sender) { Pnl_BPMsetClick(Sender); });
}

void TF1::setCaptionByRepeat()
{
    setCaption(RepeatOn == 1 ? BaseCaption + QStringLiteral(" [Repeat]") : BaseCaption);
}

void TF1::showFileNameAsTitle()
{
    const std::string name = FileNamePart(MP->FileName);
    services_.app.setTitle(QFile::decodeName(QByteArray::fromStdString(name)));
}

void TF1::FormCreate(QObject* Sender)
{
    BaseCaption = QString::fromUtf8(layout::WindowCaption);
    setClientWidth(Pnl_Flash->x() + Pnl_Flash->width());
    setClientHeight(Pnl_Flash->y() + Pnl_Flash->height());
    setPositionScreenCenter();
    RepeatOn = 0;
    setCaptionByRepeat();
    MP->FileName.clear();
    Stop();
    Reset();
    if (!firstArgument_.empty()) {
        // Repeat and its caption come first: they stay even when the file cannot be opened.
        RepeatOn = 1;
        setCaptionByRepeat();
        MP->FileName = ExpandLongPath(services_.files, firstArgument_);
        Btn_PlayClick(Sender);
    }
}

void TF1::keyPressEvent(QKeyEvent* e)
{
    uint16_t key = virtualKeyCode(e->key(), e->nativeScanCode());
    services_.app.guard([&] { FormKeyDown(this, key, e->modifiers()); });
    // The key is not consumed: the window's own key handling still sees it.
    Form::keyPressEvent(e);
}

namespace {
// The one regular file a drag carries, as the file system names it; none for
// several files, a folder or anything but a local file.
std::optional<std::string> droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return std::nullopt;
    const QUrl url = data->urls().first();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile())
        return std::nullopt;
    return QFile::encodeName(url.toLocalFile()).toStdString();
}
} // namespace

void TF1::dragEnterEvent(QDragEnterEvent* e)
{
    if (droppedFile(e->mimeData()))
        e->acceptProposedAction();
}

void TF1::dropEvent(QDropEvent* e)
{
    const std::optional<std::string> path = droppedFile(e->mimeData());
    if (!path)
        return;
    e->acceptProposedAction();
    // After the drop has ended: an error box must not keep the file manager's
    // drag waiting for its answer.
    QMetaObject::invokeMethod(
        this, [this, file = *path] { services_.app.guard([&] { playDroppedFile(file); }); },
        Qt::QueuedConnection);
}

// As a file named on the command line: it plays at once, with repeat on.
void TF1::playDroppedFile(const std::string& path)
{
    RepeatOn = 1;
    setCaptionByRepeat();
    playerFile_->choose(path);
    Btn_PlayClick(this);
}

void TF1::FormKeyDown(QObject*, uint16_t& Key, Qt::KeyboardModifiers)
{
    const uint32_t t = services_.ticks.GetTickCount();
    if (Key != VK_SPACE)
        return;
    Tap(t);
}

void TF1::Tap(uint32_t t)
{
    taps_.press(t); // the first press sets TapStartTick; TapCount goes up by one
    if (TapCount <= 0)
        Pnl_BPM->setCaption(QStringLiteral("Count Start"));
    else if (const std::optional<long double> tempo = taps_.tempo())
        Pnl_BPM->setCaption(
            QString::fromStdString(formatTempo(*tempo, Locale::decimalSeparator())));
    // Without one, every press so far fell on one tick: the text stays.
}

void TF1::Reset()
{
    taps_.reset(); // TapCount -1: waiting for the first press
    Pnl_BPM->setCaption(QStringLiteral("Space Key to Start"));
}

void TF1::Stop()
{
    Playing = 0;
    MP->Close();
}

void TF1::Btn_OpenClick(QObject*)
{
    if (Dlg_Open->Execute())
        playerFile_->choose(Dlg_Open->FileName); // MP->FileName, and its tempo measured
    // Also after a cancel: before any file was chosen the title becomes ''.
    showFileNameAsTitle();
}

// Also the poll's replay and the command-line start. An Open that fails leaves
// Playing at 1 with no device open, and its error goes on to the caller.
void TF1::Btn_PlayClick(QObject*)
{
    if (MP->FileName.empty())
        return;
    showFileNameAsTitle();
    if (Playing == 1)
        MP->Close();
    else
        Playing = 1;
    playerFile_->open(); // MP->Open(), and the file's tempo measured
    MP->Play();
}

void TF1::Btn_StopClick(QObject*)
{
    Stop();
    // Only the flag: the strip keeps its colour and the tempo value its hint.
    TMM->Tag = 0;
    metronome_->keepClickWithStrip(false);
}

void TF1::Btn_ResetClick(QObject*)
{
    Reset();
}

void TF1::Btn_RepeatClick(QObject*)
{
    RepeatOn = RepeatOn == 0 ? 1 : 0;
    setCaptionByRepeat();
}

void TF1::Btn_QuitClick(QObject*)
{
    Stop();
    Reset();
    close();
}

// The panel lies on top of every other control, so moving it to the corner and
// sizing the client area to it is all it takes to show it; nothing beneath stops.
void TF1::Btn_VersionClick(QObject*)
{
    Ver_Pnl->move(0, 0);
    setClientHeight(Ver_Pnl->height());
    setClientWidth(Ver_Pnl->width());
    setPositionScreenCenter();
}

void TF1::Ver_BtnClick(QObject*)
{
    constexpr int restingTop = 100; // below the compact client area, as the layout has it
    Ver_Pnl->move(Ver_Pnl->x(), restingTop);
    setClientWidth(Pnl_Flash->x() + Pnl_Flash->width());
    setClientHeight(Pnl_Flash->y() + Pnl_Flash->height());
    setPositionScreenCenter();
}

namespace {
const QString MetronomeOffHint = QStringLiteral("設定されたメトロノーム値を表示します");
const QString MetronomeOnHint = QStringLiteral("メトロノームを停止させます");
} // namespace

void TF1::Flash()
{
    if (TMM->Tag != 1 || !metronome_->stripShows()) // a count-in sounds first
        return;
    Flash_Pnl->setColor(Flash_Pnl->Color() == QColor(Qt::black) ? Qt::white : Qt::black);
}

void TF1::Flash_PnlClick(QObject*)
{
    Pnl_BPMset->setHint(MetronomeOnHint);
    TMM->Tag = 1;
    TMM->setInterval(BeatPeriod(Pnl_BPMset->Tag));
    metronome_->keepClickWithStrip(true); // a count-in, if asked for, begins here
    Flash();
}

void TF1::TMMTimer(QObject*, uint32_t)
{
    // The flag is read and the strip painted on the UI thread, in order with the
    // clicks that start and stop the metronome, so no tick outlives a stop.
    beats_->post();
}

void TF1::Pnl_BPMupClick(QObject*)
{
    if (Pnl_BPMset->Tag != FastestTempo)
        ++Pnl_BPMset->Tag; // the caption follows (showMetronomeTempo)
    metronome_->tempoStepped(); // shared with a Link session, if any
}

void TF1::Pnl_BPMdownClick(QObject*)
{
    if (Pnl_BPMset->Tag != SlowestTempo)
        --Pnl_BPMset->Tag;
    metronome_->tempoStepped(); // shared with a Link session, if any
}

void TF1::Pnl_BPMupDblClick(QObject* Sender)
{
    for (int step = 0; step < 10; ++step)
        Pnl_BPMupClick(Sender);
}

void TF1::Pnl_BPMdownDblClick(QObject* Sender)
{
    for (int step = 0; step < 10; ++step)
        Pnl_BPMdownClick(Sender);
}

// The mode is asked only when both flags are 1; the second question is asked whatever
// the first step did, so a device that stopped is always closed, repeat or not.
void TF1::TTimer(QObject* Sender)
{
    if (Playing == 1 && RepeatOn == 1 && MP->Mode() == MediaMode::Stopped)
        Btn_PlayClick(Sender);
    if (MP->Mode() == MediaMode::Stopped)
        Btn_StopClick(Sender);
}

void TF1::Pnl_BPMsetClick(QObject*)
{
    if (TMM->Tag != 1)
        return;
    TMM->Tag = 0;
    Pnl_BPMset->setHint(MetronomeOffHint);
    Flash_Pnl->setColor(Qt::black);
    metronome_->keepClickWithStrip(false);
}

// From the menu: as the arrows would, then as a click on the strip would while
// it flashes (or to start it), so a changed period restarts the beat from now.
void TF1::setMetronomeTempo(int32_t tempo, QObject* Sender, bool start)
{
    metronome_->setTempo(tempo);
    if (metronome_->isOn() || start)
        Flash_PnlClick(Sender);
}

void TF1::showMetronomeTempo()
{
    Pnl_BPMset->setCaption(QString::number(Pnl_BPMset->Tag));
}
