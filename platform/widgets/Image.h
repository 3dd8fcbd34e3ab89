#pragma once

#include "ControlSettings.h"

#include <QLabel>

// A picture drawn unscaled at its top-left corner.
class Image : public QLabel {
    Q_OBJECT
public:
    Image(const layout::Control& settings, QWidget* parent);
};
