// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/Application.h"
#include "platform/shared/Exception.h"
#include "tests/fakes/FakeMessageBoxes.h"
#include "platform/desktop/Form.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

// Error texts, the title as error boxes read it, and the centring formula.
class TestApplication : public QObject {
    Q_OBJECT
private slots:
    // Each row pins one case of the rule for the last character: a full stop is added unless the
    // text already ends in ".", "!", ")" or a space. Empty text has no last character and stays
    // empty.
    void errorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("letter gets a stop") << "File not found"
                                            << "File not found.";
        QTest::newRow("digit gets a stop") << "code 7"
                                           << "code 7.";
        // Punctuation alone does not prevent the stop: a colon still gets one.
        QTest::newRow("colon gets a stop") << "reason:"
                                           << "reason:.";
        QTest::newRow("full stop stays") << "Done."
                                         << "Done.";
        QTest::newRow("bang stays") << "Oops!"
                                    << "Oops!";
        QTest::newRow("paren stays") << "range (1 - 2)"
                                     << "range (1 - 2)";
        QTest::newRow("space stays") << "trailing "
                                     << "trailing ";
        QTest::newRow("Japanese gets a stop") << "タイマ・イベントＩＤを取得できません"
                                              << "タイマ・イベントＩＤを取得できません.";
        // Only the ASCII parenthesis counts as an ending; its full-width form is treated like a
        // letter.
        QTest::newRow("full-width paren gets a stop") << "（1 ～ 2）"
                                                      << "（1 ～ 2）.";
    }
    void errorText()
    {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(errorBoxText(message), text);
    }

    // The title is cut when it is set, so Title() and the caption of a later error box both hold
    // the same 255 of the 300 characters.
    void errorBoxCaptionIsTitleCutTo255()
    {
        FakeMessageBoxes boxes;
        Application app(boxes);
        app.setTitle(QString(300, u'x'));
        QCOMPARE(app.Title().size(), 255);
        app.guard([] { throw EMCIDeviceError("No such file"); });
        QCOMPARE(boxes.errors.size(), 1);
        QCOMPARE(boxes.errors[0].caption, QString(255, u'x'));
        QCOMPARE(boxes.errors[0].text, QStringLiteral("No such file."));
    }

    void guardReportsAndCarriesOn()
    {
        FakeMessageBoxes boxes;
        Application app(boxes);
        bool after = false;
        // A plain standard exception must be caught as well, not only the program's own types; if
        // it escaped guard(), the test would end here.
        app.guard([] { throw std::runtime_error("plain"); });
        app.guard([&] { after = true; });
        QVERIFY(after);
        // Still one box: the second guard() call threw nothing and so reported nothing.
        QCOMPARE(boxes.errors.size(), 1);
        QCOMPARE(boxes.errors[0].text, QStringLiteral("plain."));
    }

    // The real box: owned by the main window once it shows (kept above it,
    // tied to it by window managers and screen readers), by none before.
    void errorBoxOwnedByTheShownMainWindow_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("window shown") << true;
        QTest::newRow("before the window shows") << false;
    }
    // The box is modal, so guard() does not return while it is open. A timer started beforehand
    // fires inside the box's own event loop, reads its owner there and closes it.
    void errorBoxOwnedByTheShownMainWindow()
    {
        QFETCH(bool, shown);
        QtMessageBoxes boxes;
        Application app(boxes);
        Form form;
        app.setMainForm(&form);
        if (shown) {
            form.show();
            // show() returns before the window system has put the window up, so wait until it is
            // really exposed.
            QVERIFY(QTest::qWaitForWindowExposed(&form));
        }
        QWidget* parent = &form; // anything but what the box has
        QWindow* transientParent = form.windowHandle();
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No box yet, or one not visible yet: leave the timer running and look again 10 ms
            // later.
            if (box == nullptr || !box->isVisible())
                return;
            parent = box->parentWidget();
            transientParent = box->windowHandle()->transientParent();
            look.stop();
            // Ends the modal loop, which lets the guard() call below return.
            box->accept();
        });
        look.start();
        app.guard([] { throw EMCIDeviceError("No such file"); });
        // The timer stops only after the box's owner has been read, so this proves that a box was
        // seen.
        QVERIFY(!look.isActive());
        QCOMPARE(parent, shown ? &form : nullptr);
        QCOMPARE(transientParent, shown ? form.windowHandle() : nullptr);
    }

    void fatalBoxNamesKindProgramAndMessage()
    {
        FakeMessageBoxes boxes;
        Application app(boxes);
        QCOMPARE(app.ShowFatal(EOutOfResources("no timer")), 1);
        QCOMPARE(boxes.fatals.size(), 1);
        QCOMPARE(boxes.fatals[0].caption, QStringLiteral("アプリケーション エラー"));
        const QString text = boxes.fatals[0].text;
        QVERIFY2(text.contains(u"EOutOfResources"), qPrintable(text));
        // Checked by parts, since the program's path differs from one build folder to another.
        QVERIFY2(text.contains(QCoreApplication::applicationFilePath()), qPrintable(text));
        QVERIFY2(text.contains(u"no timer."), qPrintable(text));
    }

    void centring_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("position");
        // Half of what is left over: (1280 - 222) / 2 = 529 and (800 - 82) / 2 = 359.
        QTest::newRow("even") << QSize(1280, 800) << QSize(222, 82) << QPoint(529, 359);
        // 1057 / 2 = 528.5 and 717 / 2 = 358.5 lose their fraction.
        QTest::newRow("odd rounds toward zero")
            << QSize(1280, 800) << QSize(223, 83) << QPoint(528, 358);
        // The halves would be -11 and -16; both are held at 0, which keeps the top left corner on
        // the screen.
        QTest::newRow("larger than screen") << QSize(200, 50) << QSize(222, 82) << QPoint(0, 0);
    }
    void centring()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, outer);
        QFETCH(QPoint, position);
        QCOMPARE(centredPosition(screen, outer), position);
    }
};

// Supplies main(): it creates the application object that widgets need, then runs the private
// slots, feeding each test the rows of the slot with the same name plus "_data".
QTEST_MAIN(TestApplication)
#include "tst_application.moc"
