// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/Image.h"
#include "platform/desktop/widgets/Label.h"
#include "platform/desktop/widgets/Panel.h"
#include "platform/desktop/widgets/SpeedButton.h"
#include "app/U1.h"
#include "tests/widget/WindowServices.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <memory>

// The version panel: opening and closing it, what it covers, what goes on beneath
// it, its tooltip and its pictures.
class TestVersionPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWindowServices> fakes;
    // Declared after the fakes, so that even implicit destruction, which runs in reverse order,
    // takes the form down before the services it was built on.
    std::unique_ptr<TF1> F1;

    // Parks the window at (3, 4), so that a later check for the centred position can pass only if
    // the form moved itself there. The position is polled because a window system may apply a move
    // late.
    void showAwayFromTheCentre()
    {
        F1->show();
        QVERIFY(QTest::qWaitForWindowExposed(F1.get()));
        F1->move(3, 4);
        QTRY_COMPARE(F1->pos(), QPoint(3, 4));
    }
    // Expected top-left corner for a given client size. The frame margins are the outer size minus
    // the client size; they are added back so that the whole window is centred, and the screen's
    // own origin is then added.
    QPoint centreFor(QSize client) const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QSize frame = F1->frameGeometry().size() - F1->size();
        return screen.topLeft() + centredPosition(screen.size(), client + frame);
    }
    // Takes a point in form coordinates. Where no visible child lies there the result is an empty
    // string, which callers can compare without a null check.
    QString objectAt(QPoint at) const
    {
        QWidget* hit = F1->childAt(at);
        return hit != nullptr ? hit->objectName() : QString();
    }

private slots:
    // Qt Test runs this before each test function and each data row, so no row inherits an open
    // panel or earlier taps.
    void init()
    {
        fakes = std::make_unique<FakeWindowServices>();
        F1 = std::make_unique<TF1>(fakes->services(), std::string());
        fakes->app.setMainForm(F1.get());
    }
    void cleanup()
    {
        F1.reset();
        fakes.reset();
    }

    void versionAndCloseButtonsOpenAndCloseItCentred()
    {
        showAwayFromTheCentre();
        QTest::mouseClick(F1->Btn_Version, Qt::LeftButton);
        QCOMPARE(F1->size(), QSize(262, 121));
        QCOMPARE(F1->minimumSize(), QSize(262, 121));
        QCOMPARE(F1->maximumSize(), QSize(262, 121));
        QCOMPARE(F1->Ver_Pnl->geometry(), QRect(0, 0, 262, 121));
        QCOMPARE(F1->pos(), centreFor(QSize(262, 121)));
        // Activation arrives through the event loop, so it is polled.
        QTRY_VERIFY(F1->isActiveWindow());

        // Moved off centre again, otherwise the position check after closing could pass on the
        // centring done by opening.
        F1->move(40, 2);
        QTRY_COMPARE(F1->pos(), QPoint(40, 2));
        QTest::mouseClick(F1->Ver_Btn, Qt::LeftButton);
        QCOMPARE(F1->size(), QSize(220, 61));
        QCOMPARE(F1->minimumSize(), QSize(220, 61));
        QCOMPARE(F1->maximumSize(), QSize(220, 61));
        // The closed panel keeps its size but starts at y = 100, below the 61-pixel client area,
        // so it is out of view.
        QCOMPARE(F1->Ver_Pnl->geometry(), QRect(0, 100, 262, 121));
        QCOMPARE(F1->pos(), centreFor(QSize(220, 61)));
        QVERIFY(F1->isActiveWindow());
        QVERIFY(fakes->boxes.errors.isEmpty());
    }

    void sizesComeFromTheControls()
    {
        // Larger fonts may scale the layout: the window follows the controls' bounds.
        F1->Ver_Pnl->resize(300, 140);
        F1->Btn_VersionClick(F1->Btn_Version);
        QCOMPARE(F1->size(), QSize(300, 140));
        F1->Pnl_Flash->setGeometry(0, 40, 230, 25);
        F1->Ver_BtnClick(F1->Ver_Btn);
        // The closed size is the right and bottom edge of Pnl_Flash: 0 + 230 wide and 40 + 25 = 65
        // high.
        QCOMPARE(F1->size(), QSize(230, 65));
    }

    void shownPanelCoversEverything_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("control");
        QTest::newRow("top-left bevel") << QPoint(0, 0) << "Ver_Pnl";
        QTest::newRow("logo over Btn_Open") << QPoint(5, 5) << "Ver_Img";
        QTest::newRow("logo over Btn_Version") << QPoint(196, 29) << "Ver_Img";
        QTest::newRow("logo over the strip's value") << QPoint(100, 50) << "Ver_Img";
        QTest::newRow("label") << QPoint(20, 95) << "Ver_Lbl";
        QTest::newRow("black between label and Close") << QPoint(150, 100) << "Ver_Pnl";
        QTest::newRow("Close") << QPoint(232, 101) << "Ver_Btn";
        // The last pixel inside the 262 x 121 panel, as coordinates start at 0.
        QTest::newRow("bottom-right bevel") << QPoint(261, 120) << "Ver_Pnl";
    }
    void shownPanelCoversEverything()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, control);
        F1->Btn_VersionClick(F1->Btn_Version);
        QCOMPARE(objectAt(at), control);
        F1->Ver_BtnClick(F1->Ver_Btn);
        // Points beyond the small window, such as (232, 101), find no child and give an empty
        // name, which also passes.
        QVERIFY(!objectAt(at).startsWith(QStringLiteral("Ver_")));
    }

    void onlyCloseShowsATooltip_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("logo") << QPoint(100, 40) << "";
        QTest::newRow("logo over Btn_Version") << QPoint(196, 29) << "";
        QTest::newRow("label") << QPoint(20, 95) << "";
        QTest::newRow("panel") << QPoint(150, 100) << "";
        QTest::newRow("Close") << QPoint(232, 101) << "バージョン表示を閉じます";
    }
    void onlyCloseShowsATooltip()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, tooltip);
        showAwayFromTheCentre();
        F1->Btn_VersionClick(F1->Btn_Version);
        QWidget* target = F1->childAt(at);
        QVERIFY(target != nullptr);
        // Sent as the platform sends it: an ignored tooltip event goes on to the parent.
        QHelpEvent event(QEvent::ToolTip, target->mapFrom(F1.get(), at), F1->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        // An invisible tooltip counts as empty text, which is what the rows with an empty string
        // expect.
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tooltip);
        // The tooltip is application-wide rather than part of the form, so it is dismissed here
        // and not left to cleanup.
        QToolTip::hideText();
    }

    // One tap comes before the panel opens and one while it covers the form. The 500 ticks between
    // them give 60000 / 500 = 120 BPM, so opening must neither reset the measurement nor keep the
    // key from the form.
    void everythingBeneathGoesOn()
    {
        showAwayFromTheCentre();
        fakes->ticks.now = 1000;
        QTest::keyClick(F1.get(), Qt::Key_Space);
        F1->Btn_VersionClick(F1->Btn_Version);
        fakes->ticks.now = 1500;
        QTest::keyClick(F1.get(), Qt::Key_Space);
        QCOMPARE(F1->Pnl_BPM->Caption(), QStringLiteral("120.000 BPM"));
        QCOMPARE(F1->TapCount, 1);
        QCOMPARE(F1->Caption(), QStringLiteral("Tempivo v0.3"));
        QCOMPARE(fakes->app.Title(), QStringLiteral("Tempivo v0.3"));
        QCOMPARE(F1->Pnl_BPMset->Caption(), QStringLiteral("120"));

        F1->Ver_BtnClick(F1->Ver_Btn);
        // Closing uncovers the readout again, with the value measured while it was hidden.
        QCOMPARE(objectAt(QPoint(100, 5)), QStringLiteral("Pnl_BPM"));
        QCOMPARE(F1->Pnl_BPM->Caption(), QStringLiteral("120.000 BPM"));
    }

    void logoAndIconAreCompiledIn()
    {
        QCOMPARE(F1->Ver_Img->pixmap().size(), QSize(260, 80));
        const QImage logo(QStringLiteral(":/logo.png"));
        QCOMPARE(logo.format(), QImage::Format_Indexed8);
        QVERIFY(logo.colorCount() <= 256);
        const QImage icon(QStringLiteral(":/icons/tempivo-16.png"));
        QCOMPARE(icon.size(), QSize(16, 16));
        // A colour count of 0 would mean an image without a palette, so the lower bound matters as
        // much as the upper one.
        QVERIFY(icon.colorCount() > 0 && icon.colorCount() <= 16);
        QVERIFY(F1->windowIcon().availableSizes().contains(QSize(16, 16)));
    }
};

// Supplies a main function with a QApplication, which widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestVersionPanel)
#include "tst_versionpanel.moc"
