// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/Form.h"

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <memory>

// Records how it looks and what lies under a point right after each resize to
// a size its size hints do not allow, before it can ask for its size back.
class RecordingForm : public Form {
public:
    QImage atResize;
    QWidget* underPoint = nullptr;
    QPoint point;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        Form::resizeEvent(e);
        if (!isVisible() || size() == maximumSize())
            return;
        atResize = grab().toImage();
        underPoint = childAt(point);
    }
};

// The window when a window manager forces a size on it: it shows its own client
// area and nothing else, keeps its client size, and asks for it back.
class TestForm : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingForm> form;
    QWidget* control = nullptr;
    QWidget* parked = nullptr;

    static QWidget* block(QWidget* parent, QRect where, QColor colour)
    {
        auto* widget = new QWidget(parent);
        widget->setGeometry(where);
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        return widget;
    }
    // As a window manager does: the window system resizes the window, whatever its
    // size hints say.
    void force(QSize size)
    {
        form->windowHandle()->resize(size);
        QTRY_COMPARE(form->atResize.deviceIndependentSize().toSize(), size);
    }

private slots:
    void init()
    {
        form = std::make_unique<RecordingForm>();
        // A control in the client area and one parked below it, as the version
        // panel is while closed.
        control = block(form.get(), QRect(0, 0, 220, 61), Qt::red);
        parked = block(form.get(), QRect(0, 100, 262, 121), Qt::black);
        form->setClientWidth(220);
        form->setClientHeight(61);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() { form.reset(); }

    void aForcedSizeShowsTheClientAreaWithTheFormsColourAround()
    {
        form->point = QPoint(100, 150); // on the parked control
        force(QSize(500, 300));
        const QImage& shot = form->atResize;
        const qreal ratio = shot.devicePixelRatio();
        const QColor formColour = form->palette().color(QPalette::Window);
        QCOMPARE(shot.pixelColor(QPoint(10, 10) * ratio), QColor(Qt::red));
        for (QPoint outside : {QPoint(100, 150), QPoint(230, 30), QPoint(499, 299)})
            QCOMPARE(shot.pixelColor(outside * ratio), formColour);
        QVERIFY2(form->underPoint != parked, "the parked control takes no click");
        QCOMPARE(form->ClientWidth(), 220);
        QCOMPARE(form->ClientHeight(), 61);
    }

    void itAsksForItsSizeBack()
    {
        force(QSize(500, 300));
        QTRY_COMPARE(form->size(), QSize(220, 61));
        const QImage shot = form->grab().toImage();
        QCOMPARE(shot.size(), QSize(220, 61) * shot.devicePixelRatio());
    }

    void aNewClientSizeWhileForcedIsTheOneSet()
    {
        force(QSize(500, 300));
        form->setClientHeight(121); // the version panel opening
        QCOMPARE(form->minimumSize(), QSize(220, 121));
        QCOMPARE(form->maximumSize(), QSize(220, 121));
        QTRY_COMPARE(form->size(), QSize(220, 121));
    }

    void leavesMaximisedState()
    {
        form->setWindowState(Qt::WindowMaximized);
        QTRY_VERIFY(!(form->windowState() & Qt::WindowMaximized));
        QTRY_COMPARE(form->size(), QSize(220, 61));
    }
};

QTEST_MAIN(TestForm)
#include "tst_form.moc"
