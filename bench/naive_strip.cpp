// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline for the strip's visible beat (bench/run-strip): the plainest Qt
// strip there is, a widget the size of the metronome's strip whose colour a
// precise QTimer toggles every 500 ms (120 BPM), painted at the next update.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {
class Strip : public QWidget {
public:
    Strip()
    {
        setWindowTitle(QStringLiteral("naive strip"));
        resize(216, 19);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(500);
        connect(&timer_, &QTimer::timeout, this, [this] {
            black_ = !black_;
            update();
        });
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), black_ ? Qt::black : Qt::white);
    }

private:
    QTimer timer_;
    bool black_ = true;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Strip strip;
    strip.show();
    return QApplication::exec();
}
