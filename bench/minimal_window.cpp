// SPDX-License-Identifier: GPL-3.0-or-later
// The floors for start-up figures: the smallest Qt Widgets window with a caption,
// and with "--label" the same window holding one line of text, with the main
// window's flags (title bar only, on top).
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv)
{
    const bool label = argc > 1 && std::strcmp(argv[1], "--label") == 0;
    QApplication app(argc, argv);
    QWidget window(nullptr, label ? Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowStaysOnTopHint
                                  : Qt::WindowFlags());
    window.setWindowTitle(QStringLiteral("Tempivo v0.3 baseline"));
    window.resize(220, 61);
    if (label)
        new QLabel(QStringLiteral("Space Key to Start"), &window);
    window.show();
    return QApplication::exec();
}
