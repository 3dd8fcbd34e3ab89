#include "Resources.h"

#include "Image.h"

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
    load();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(loadPicture(QStringLiteral(":/icons/tempivo-%1.png").arg(size)));
    return icon;
}

} // namespace resources
