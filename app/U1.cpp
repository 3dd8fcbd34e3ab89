#include "U1.h"

#include "Application.h"
#include "Colours.h"
#include "Image.h"
#include "KeyCodes.h"
#include "Label.h"
#include "Layout.h"
#include "Locale.h"
#include "Panel.h"
#include "Resources.h"
#include "SpeedButton.h"
#include "TapTempo.h"
#include "TickCount.h"

#include <QKeyEvent>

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
    buildLayout();
    bindEvents();
    services_.app.guard([this] { FormCreate(this); });
}

TF1::~TF1() = default;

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
    case layout::Kind::MediaPlayer:
    case layout::Kind::OpenDialog:
    case layout::Kind::MMTimer:
    case layout::Kind::Timer:
        break;
    }
    return nullptr;
}

template <class Handler> void TF1::onClick(QObject* control, Handler handler)
{
    auto run = [this, control, handler] { services_.app.guard([&] { (this->*handler)(control); }); };
    if (auto* button = qobject_cast<SpeedButton*>(control))
        connect(button, &SpeedButton::clicked, this, run);
    else if (auto* panel = qobject_cast<Panel*>(control))
        connect(panel, &Panel::clicked, this, run);
    else if (auto* label = qobject_cast<Label*>(control))
        connect(label, &Label::clicked, this, run);
}

void TF1::bindEvents()
{
    onClick(Btn_Reset, &TF1::Btn_ResetClick);
    onClick(Btn_Quit, &TF1::Btn_QuitClick);
    onClick(Btn_Version, &TF1::Btn_VersionClick);
    onClick(Ver_Btn, &TF1::Ver_BtnClick);
}

void TF1::setCaptionByRepeat()
{
    setCaption(RepeatOn == 1 ? BaseCaption + QStringLiteral(" [Repeat]") : BaseCaption);
}

void TF1::FormCreate(QObject*)
{
    BaseCaption = QString::fromUtf8(layout::WindowCaption);
    setClientWidth(Pnl_Flash->x() + Pnl_Flash->width());
    setClientHeight(Pnl_Flash->y() + Pnl_Flash->height());
    setPositionScreenCenter();
    RepeatOn = 0;
    setCaptionByRepeat();
    Reset();
}

void TF1::keyPressEvent(QKeyEvent* e)
{
    uint16_t key = virtualKeyCode(e->key());
    services_.app.guard([&] { FormKeyDown(this, key, e->modifiers()); });
    // The key is not consumed: the window's own key handling still sees it.
    Form::keyPressEvent(e);
}

void TF1::FormKeyDown(QObject*, uint16_t& Key, Qt::KeyboardModifiers)
{
    const uint32_t t = services_.ticks.GetTickCount();
    if (Key != VK_SPACE)
        return;
    if (TapCount == -1)
        TapStartTick = t;
    ++TapCount;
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

void TF1::Btn_ResetClick(QObject*)
{
    Reset();
}

void TF1::Btn_QuitClick(QObject*)
{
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
