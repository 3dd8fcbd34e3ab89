#include "U1.h"

#include "Application.h"
#include "BeatPeriod.h"
#include "ClickService.h"
#include "Colours.h"
#include "FileTempoLine.h"
#include "FileTempoService.h"
#include "Image.h"
#include "KeyCodes.h"
#include "Label.h"
#include "Layout.h"
#include "Locale.h"
#include "MMTimer.h"
#include "MediaPlayer.h"
#include "OpenDialog.h"
#include "Panel.h"
#include "PathNames.h"
#include "Resources.h"
#include "SpeedButton.h"
#include "TapTempo.h"
#include "TempoMenuTexts.h"
#include "TickCount.h"
#include "TickRelay.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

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
    beats_ = new TickRelay(this);
    connect(beats_, &TickRelay::delivered, this,
            [this] { services_.app.guard([this] { Flash(); }); });
    buildLayout();
    bindEvents();
    buildMenu();
    services_.app.guard([this] { FormCreate(this); });
}

TF1::~TF1()
{
    // Stop the beat before anything its ticks reach is taken apart.
    delete TMM;
    TMM = nullptr;
}

void TF1::buildLayout()
{
    for (const layout::Control& settings : layout::Controls)
        createControl(settings);
    auto find = [this]<class T>(T*& member, const char* name) {
        member = findChild<T*>(QString::fromUtf8(name));
        Q_ASSERT(member != nullptr);
    };
    find(Btn_Open, "Btn_Open");
    find(Btn_Play, "Btn_Play");
    find(Btn_Stop, "Btn_Stop");
    find(Btn_Reset, "Btn_Reset");
    find(Btn_Repeat, "Btn_Repeat");
    find(Btn_Version, "Btn_Version");
    find(Btn_Quit, "Btn_Quit");
    find(Pnl_BPM, "Pnl_BPM");
    find(MP, "MP");
    find(Dlg_Open, "Dlg_Open");
    find(Ver_Pnl, "Ver_Pnl");
    find(Ver_Img, "Ver_Img");
    find(Ver_Lbl, "Ver_Lbl");
    find(Ver_Btn, "Ver_Btn");
    find(Pnl_Flash, "Pnl_Flash");
    find(Flash_Pnl, "Flash_Pnl");
    find(Pnl_BPMup, "Pnl_BPMup");
    find(Pnl_BPMdown, "Pnl_BPMdown");
    find(Pnl_BPMset, "Pnl_BPMset");
    find(Label1, "Label1");
    find(Label2, "Label2");
    find(TMM, "TMM");
    find(T, "T");
}

QWidget* TF1::createControl(const layout::Control& settings)
{
    QWidget* parent = this;
    if (settings.parent != nullptr)
        parent = findChild<QWidget*>(QString::fromUtf8(settings.parent));
    switch (settings.kind) {
    case layout::Kind::SpeedButton:
        return new SpeedButton(settings, parent);
    case layout::Kind::Panel:
        return new Panel(settings, parent);
    case layout::Kind::Label:
        return new Label(settings, parent);
    case layout::Kind::Image:
        return new Image(settings, parent);
    case layout::Kind::MediaPlayer: {
        auto* player = new MediaPlayer(this, services_.media);
        player->setObjectName(QString::fromUtf8(settings.name));
        break;
    }
    case layout::Kind::OpenDialog:
        new OpenDialog(settings, this, services_.dialogs);
        break;
    case layout::Kind::Timer: {
        // Loading starts the poll; its ticks run on this thread, also inside modal boxes.
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromUtf8(settings.name));
        timer->setInterval(settings.interval);
        connect(timer, &QTimer::timeout, this,
                [this, timer] { services_.app.guard([&] { TTimer(timer); }); });
        timer->start();
        break;
    }
    case layout::Kind::MMTimer: {
        // Loading starts the beat: Interval, then Resolution, then the handler.
        auto* timer = new ::TMMTimer(this, services_.timers, services_.ticks);
        timer->setObjectName(QString::fromUtf8(settings.name));
        timer->setInterval(uint32_t(settings.interval));
        timer->setResolution(uint32_t(settings.resolution));
        timer->setOnTimer(TNotifyTimeEvent(this, &TF1::TMMTimer));
        break;
    }
    }
    return nullptr;
}

template <class Handler> void TF1::onClick(QObject* control, Handler handler)
{
    auto run = [this, control, handler] {
        services_.app.guard([&] { (this->*handler)(control); });
    };
    if (auto* button = qobject_cast<SpeedButton*>(control))
        connect(button, &SpeedButton::clicked, this, run);
    else if (auto* panel = qobject_cast<Panel*>(control))
        connect(panel, &Panel::clicked, this, run);
    else if (auto* label = qobject_cast<Label*>(control))
        connect(label, &Label::clicked, this, run);
}

void TF1::onDoubleClick(Panel* control, void (TF1::*handler)(QObject*))
{
    connect(control, &Panel::doubleClicked, this,
            [this, control, handler] { services_.app.guard([&] { (this->*handler)(control); }); });
}

void TF1::bindEvents()
{
    onClick(Btn_Open, &TF1::Btn_OpenClick);
    onClick(Btn_Play, &TF1::Btn_PlayClick);
    onClick(Btn_Stop, &TF1::Btn_StopClick);
    onClick(Btn_Repeat, &TF1::Btn_RepeatClick);
    onClick(Btn_Reset, &TF1::Btn_ResetClick);
    onClick(Btn_Quit, &TF1::Btn_QuitClick);
    onClick(Flash_Pnl, &TF1::Flash_PnlClick);
    onClick(Label1, &TF1::Flash_PnlClick);
    onClick(Label2, &TF1::Flash_PnlClick);
    onClick(Pnl_BPMset, &TF1::Pnl_BPMsetClick);
    onClick(Pnl_BPMup, &TF1::Pnl_BPMupClick);
    onClick(Pnl_BPMdown, &TF1::Pnl_BPMdownClick);
    onDoubleClick(Pnl_BPMup, &TF1::Pnl_BPMupDblClick);
    onDoubleClick(Pnl_BPMdown, &TF1::Pnl_BPMdownDblClick);
    onClick(Btn_Version, &TF1::Btn_VersionClick);
    onClick(Ver_Btn, &TF1::Ver_BtnClick);
}

QAction* TF1::addMenuItem(const char* name, const char* text, void (TF1::*handler)(QObject*))
{
    QAction* item = Mnu_Context->addAction(QString::fromUtf8(text));
    item->setObjectName(QString::fromUtf8(name));
    connect(item, &QAction::triggered, this,
            [this, item, handler] { services_.app.guard([&] { (this->*handler)(item); }); });
    return item;
}

void TF1::buildMenu()
{
    Mnu_Context = new QMenu(this);
    Mnu_Context->setObjectName(QStringLiteral("Mnu_Context"));
    Mnu_Click = addMenuItem("Mnu_Click", "Click on each beat", &TF1::Mnu_ClickClick);
    Mnu_Click->setCheckable(true);
    Mnu_TappedTempo =
        addMenuItem("Mnu_TappedTempo", "Metronome at tapped tempo", &TF1::Mnu_TappedTempoClick);
    Mnu_CopyTempo = addMenuItem("Mnu_CopyTempo", "Copy tempo", &TF1::Mnu_CopyTempoClick);
    Mnu_Context->addSeparator();
    Mnu_Taps = Mnu_Context->addAction(QString());
    Mnu_Taps->setObjectName(QStringLiteral("Mnu_Taps"));
    Mnu_Taps->setEnabled(false);
    Mnu_FileTempo = Mnu_Context->addAction(QString());
    Mnu_FileTempo->setObjectName(QStringLiteral("Mnu_FileTempo"));
    Mnu_FileTempo->setEnabled(false);
    Mnu_FileMetronome =
        addMenuItem("Mnu_FileMetronome", "Metronome at file tempo", &TF1::Mnu_FileMetronomeClick);
    connect(Mnu_Context, &QMenu::aboutToShow, this,
            [this] { services_.app.guard([this] { Mnu_ContextPopup(Mnu_Context); }); });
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
    const bool menuKey = e->key() == Qt::Key_Menu ||
                         (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier);
    if (menuKey)
        popUpMenu(mapToGlobal(QPoint(0, 0)));
    // The key is not consumed: the window's own key handling still sees it.
    Form::keyPressEvent(e);
}

// Right-clicks reach the window from every control: none of them takes the right button.
void TF1::contextMenuEvent(QContextMenuEvent* e)
{
    popUpMenu(e->globalPos());
}

void TF1::popUpMenu(QPoint globalPosition)
{
    // Qt may also turn the Menu key into a context menu event: one menu is enough.
    if (!Mnu_Context->isVisible())
        Mnu_Context->popup(globalPosition);
}

void TF1::FormKeyDown(QObject*, uint16_t& Key, Qt::KeyboardModifiers)
{
    const uint32_t t = services_.ticks.GetTickCount();
    if (Key != VK_SPACE)
        return;
    if (TapCount == -1)
        TapStartTick = t;
    ++TapCount;
    tapSpread_.press(t, TapCount);
    if (TapCount <= 0) {
        Pnl_BPM->setCaption(QStringLiteral("Count Start"));
        return;
    }
    // Read unsigned, the span stays positive for the counter's whole 49.7-day cycle.
    const uint32_t elapsed = t - TapStartTick;
    const auto tempo = averageTempo(elapsed, TapCount);
    if (!tempo)
        return; // every press so far fell on one tick: no tempo yet, keep the text
    Pnl_BPM->setCaption(QString::fromStdString(formatTempo(*tempo, Locale::decimalSeparator())));
}

void TF1::Reset()
{
    TapCount = -1;
    Pnl_BPM->setCaption(QStringLiteral("Space Key to Start"));
}

void TF1::Stop()
{
    Playing = 0;
    MP->Close();
}

void TF1::Btn_OpenClick(QObject*)
{
    if (Dlg_Open->Execute()) {
        MP->FileName = Dlg_Open->FileName;
        measureFileTempo();
    }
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
    try {
        MP->Open();
    } catch (...) {
        measuredFile_.clear();
        services_.fileTempo.clear();
        throw;
    }
    measureFileTempo();
    MP->Play();
}

// Once per file: a replay of the same file keeps its tempo.
void TF1::measureFileTempo()
{
    if (MP->FileName == measuredFile_)
        return;
    measuredFile_ = MP->FileName;
    services_.fileTempo.measure(measuredFile_);
}

void TF1::Btn_StopClick(QObject*)
{
    Stop();
    // Only the flag: the strip keeps its colour and the tempo value its hint.
    TMM->Tag = 0;
    clickOnBeats(false);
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
constexpr int32_t SlowestTempo = 50;
constexpr int32_t FastestTempo = 200;
} // namespace

void TF1::Flash()
{
    if (TMM->Tag != 1)
        return;
    Flash_Pnl->setColor(Flash_Pnl->Color() == QColor(Qt::black) ? Qt::white : Qt::black);
}

void TF1::Flash_PnlClick(QObject*)
{
    Pnl_BPMset->setHint(MetronomeOnHint);
    TMM->Tag = 1;
    TMM->setInterval(BeatPeriod(Pnl_BPMset->Tag));
    Flash();
    clickOnBeats(true);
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
        ++Pnl_BPMset->Tag;
    Pnl_BPMset->setCaption(QString::number(Pnl_BPMset->Tag));
}

void TF1::Pnl_BPMdownClick(QObject*)
{
    if (Pnl_BPMset->Tag != SlowestTempo)
        --Pnl_BPMset->Tag;
    Pnl_BPMset->setCaption(QString::number(Pnl_BPMset->Tag));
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
    clickOnBeats(false);
}

// The click keeps to the strip's own beat: the deadlines of the running event,
// plus the time the strip takes to change on screen after its deadline (the
// tick's way to the UI thread, the paint, the X server: 5-7 ms measured with
// bench/run-click), so that ear and eye meet.
void TF1::clickOnBeats(bool clickNow)
{
    constexpr int64_t StripShowsNs = 5000000;
    if (!Mnu_Click->isChecked())
        return;
    if (TMM->Tag != 1) {
        services_.clicks.stop();
        return;
    }
    const EventTiming beat = services_.timers.eventTiming(TMM->TimerID());
    const int64_t firstBeat = beat.firstDeadlineNs + StripShowsNs;
    if (clickNow)
        services_.clicks.follow(firstBeat, beat.periodNs);
    else
        services_.clicks.join(firstBeat, beat.periodNs);
}

void TF1::Mnu_ContextPopup(QObject*)
{
    const bool tempoShown = shownTempo(Pnl_BPM->Caption().toStdString()).has_value();
    Mnu_TappedTempo->setEnabled(tempoShown);
    Mnu_CopyTempo->setEnabled(tempoShown);
    const std::optional<double> spread =
        TapCount >= 2 ? tapSpread_.deviation() : std::optional<double>();
    Mnu_Taps->setText(
        QString::fromStdString(tapsLine(TapCount + 1, spread, Locale::decimalSeparator())));
    const std::optional<FileTempo> fileTempo = services_.fileTempo.current();
    Mnu_FileTempo->setVisible(fileTempo.has_value());
    if (fileTempo)
        Mnu_FileTempo->setText(QString::fromStdString(
            fileTempoLine(*fileTempo, tapped(), Locale::decimalSeparator())));
    Mnu_FileMetronome->setEnabled(fileTempo && shownFileTempo(*fileTempo, tapped()));
}

std::optional<double> TF1::tapped() const
{
    const std::optional<std::string> shown = shownTempo(Pnl_BPM->Caption().toStdString());
    return shown ? tappedTempo(*shown, Locale::decimalSeparator()) : std::nullopt;
}

// Turned on, the click opens its own output; a refusal is reported once and the
// item stays off, while the strip goes on flashing.
void TF1::Mnu_ClickClick(QObject*)
{
    if (!Mnu_Click->isChecked()) {
        services_.clicks.close();
        return;
    }
    try {
        services_.clicks.open();
    } catch (...) {
        Mnu_Click->setChecked(false);
        throw;
    }
    clickOnBeats(false);
}

void TF1::Mnu_TappedTempoClick(QObject* Sender)
{
    const std::optional<std::string> shown = shownTempo(Pnl_BPM->Caption().toStdString());
    if (shown)
        setMetronomeTempo(*shown, Sender);
}

void TF1::Mnu_FileMetronomeClick(QObject* Sender)
{
    const std::optional<FileTempo> fileTempo = services_.fileTempo.current();
    const std::optional<std::string> shown =
        fileTempo ? fileTempoNumber(*fileTempo, tapped(), Locale::decimalSeparator())
                  : std::nullopt;
    if (shown)
        setMetronomeTempo(*shown, Sender);
}

// As a click on the strip would: a changed period restarts the beat from now.
void TF1::setMetronomeTempo(const std::string& shownNumber, QObject* Sender)
{
    Pnl_BPMset->Tag = metronomeTempo(shownNumber, Locale::decimalSeparator());
    Pnl_BPMset->setCaption(QString::number(Pnl_BPMset->Tag));
    if (TMM->Tag == 1)
        Flash_PnlClick(Sender);
}

void TF1::Mnu_CopyTempoClick(QObject*)
{
    const std::optional<std::string> shown = shownTempo(Pnl_BPM->Caption().toStdString());
    if (shown)
        QGuiApplication::clipboard()->setText(QString::fromStdString(*shown));
}
