// The floor for start-up figures: the smallest Qt Widgets window with a caption.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tempivo v0.3 baseline"));
    window.resize(220, 61);
    window.show();
    return QApplication::exec();
}
