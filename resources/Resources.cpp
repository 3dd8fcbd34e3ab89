// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/Resources.h"

#include "platform/desktop/widgets/Image.h"

#include <QString>

// Q_INIT_RESOURCE names a function of the global namespace.
static void loadPictures()
{
    Q_INIT_RESOURCE(tempivo);
}

namespace resources {

void load()
{
    static const bool loaded = (loadPictures(), true);
    (void)loaded;
}

QIcon appIcon()
{
    // Decoded once for the application and its window. Up to 64 pixels: the X
    // server gets every size as uncompressed pixels (_NET_WM_ICON), 350 KB with the
    // 128 and 256 ones, which launchers and switchers take from the icon theme
    // (the installed hicolor icons) anyway.
    static const QIcon icon = [] {
        load();
        QIcon sizes;
        for (int size : {16, 32, 48, 64})
            sizes.addPixmap(loadPicture(QStringLiteral(":/icons/tempivo-%1.png").arg(size)));
        return sizes;
    }();
    return icon;
}

} // namespace resources
