#include "Application.h"
#include "MessageBoxes.h"
#include "TickCount.h"
#include "U1.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// Qt aborts with a long message when it finds no display; say it in one line.
bool displayAvailable()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}
} // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fprintf(stderr, "tempivo: no display to show the window on (DISPLAY is not set)\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tempivo"));

    QtMessageBoxes boxes;
    Application app(boxes);
    app.setTitle(QStringLiteral("Tempivo v0.3"));
    SystemTickCount ticks;

    // The command line arrives already split; the first argument is the file to play.
    const std::string firstArgument = argc > 1 ? argv[1] : "";
    std::unique_ptr<TF1> F1;
    try {
        F1 = std::make_unique<TF1>(TF1::Services{app, ticks}, firstArgument);
    } catch (const std::exception& e) {
        return app.ShowFatal(e);
    }
    app.setMainForm(F1.get());
    F1->show();
    const int code = QApplication::exec();
    F1.reset();
    return code;
}
