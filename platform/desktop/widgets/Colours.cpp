// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/Colours.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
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

QString installedFamily(const QString& named)
{
    // Qt finds the same family by itself, but only after asking fontconfig for
    // the missing family's fallbacks, once for each style the window uses: three
    // sorts of every installed font, a tenth of the start-up's work. Looked up
    // here, the fallbacks are never needed.
    static QHash<QString, QString> found;
    auto known = found.constFind(named);
    if (known != found.constEnd())
        return *known;
    QString family = named;
    if (!QFontDatabase::hasFamily(named)) {
        for (const QString& substitute : QFont::substitutes(named)) {
            if (QFontDatabase::hasFamily(substitute)) {
                family = substitute;
                break;
            }
        }
    }
    found.insert(named, family);
    return family;
}

QFont windowFont()
{
    // The family is requested as named; Application maps it to an installed
    // Japanese Gothic through a font substitution.
    QFont font(installedFamily(QStringLiteral("ＭＳ Ｐゴシック")));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

QFont fontOf(const layout::Font& settings)
{
    QFont font = windowFont();
    if (settings.family != nullptr)
        font.setFamily(installedFamily(QString::fromUtf8(settings.family)));
    if (settings.pixelHeight > 0)
        font.setPixelSize(settings.pixelHeight);
    font.setBold(settings.bold);
    font.setItalic(settings.italic);
    return font;
}
