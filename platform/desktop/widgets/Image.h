// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/desktop/ControlSettings.h"

#include <QLabel>
#include <QPixmap>
#include <QString>

// Decodes the picture in the file `path` in the format its suffix names. A file
// read without a format is recognised by its contents, for which Qt first loads
// every image-format plugin installed: tens of milliseconds at start-up.
QPixmap loadPicture(const QString& path);

// A picture drawn unscaled at its top-left corner.
class Image : public QLabel {
    Q_OBJECT
public:
    Image(const layout::Control& settings, QWidget* parent);
};
