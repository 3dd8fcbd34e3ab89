/*
 * Sets up a label from its layout entry to show one picture at its own size, cropped where it
 * exceeds the bounds.
 */
#include "Image.h"

Image::Image(const layout::Control& settings, QWidget* parent) : QLabel(parent)
{
    setObjectName(QString::fromUtf8(settings.name));
    setGeometry(settings.left, settings.top, settings.width, settings.height);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
    setFocusPolicy(Qt::NoFocus);
    setPixmap(QPixmap(QString::fromUtf8(settings.picture)));
}
