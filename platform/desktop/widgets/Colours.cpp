#include "Colours.h"

#include <QApplication>
#include <QPalette>

QColor colourOf(layout::Colour colour)
{
    switch (colour) {
    case layout::Colour::Black:
        return QColor(0, 0, 0);
    case layout::Colour::White:
        return QColor(255, 255, 255);
    case layout::Colour::WindowText:
        return QApplication::palette().color(QPalette::WindowText);
    case layout::Colour::ButtonFace:
        break;
    }
    return QApplication::palette().color(QPalette::Button);
}

QFont windowFont()
{
    // The family is requested as named; Application maps it to an installed
    // Japanese Gothic through a font substitution.
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

QFont fontOf(const layout::Font& settings)
{
    QFont font = windowFont();
    if (settings.family != nullptr)
        font.setFamily(QString::fromUtf8(settings.family));
    if (settings.pixelHeight > 0)
        font.setPixelSize(settings.pixelHeight);
    font.setBold(settings.bold);
    font.setItalic(settings.italic);
    return font;
}
