// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/widgets/Image.h"

#include <QFileInfo>
#include <QImageReader>

// Loads a picture file and shows it in a label placed by its settings. The suffix alone picks the
// decoder ("a.b.png" gives "png"), so a file whose contents don't match it yields a null pixmap,
// and the label stays blank without an error.
QPixmap loadPicture(const QString& path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

Image::Image(const layout::Control& settings, QWidget* parent) : QLabel(parent)
{
    setObjectName(QString::fromUtf8(settings.name));
    setGeometry(settings.left, settings.top, settings.width, settings.height);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
    setFocusPolicy(Qt::NoFocus);
    setPixmap(loadPicture(QString::fromUtf8(settings.picture)));
    if (settings.accessibleName != nullptr)
        setAccessibleName(QString::fromUtf8(settings.accessibleName));
}
