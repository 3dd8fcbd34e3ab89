#pragma once

#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

// Where a window of outer size `outer` goes to be centred on a screen of size
// `screen`: each half rounded toward zero, negative results replaced by 0.
QPoint centredPosition(QSize screen, QSize outer);

// The main window's frame: a title bar without system buttons, a fixed client
// size, always on top of other programs' windows, placed in the middle of the
// primary screen (outer size, frame included) when asked to.
class Form : public QWidget {
    Q_OBJECT
public:
    Form();

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void setClientWidth(int width);
    void setClientHeight(int height);

    // Position := screen centre. Shown windows move at once and come to the front,
    // active; a hidden one is centred when it is shown.
    void setPositionScreenCenter();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void placeInCentre();
    bool moveToCentre();
    void checkCentre();

    bool centrePending_ = false;
    // Until the window manager has framed the window and left it where it was put,
    // the placement is checked again every few milliseconds (for 10 s at most).
    QTimer centreCheck_;
    int centreChecks_ = 0;
    int centredChecks_ = 0;
};
