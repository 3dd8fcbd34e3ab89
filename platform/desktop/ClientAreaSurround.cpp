// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/ClientAreaSurround.h"

#include <QRegion>

ClientAreaSurround::ClientAreaSurround(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("ClientAreaSurround"));
    // The window's own background role and palette: the form's colour.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    hide();
}

void ClientAreaSurround::cover(QSize window, QSize client)
{
    const QRect whole(QPoint(0, 0), window);
    const QRegion outside = QRegion(whole).subtracted(QRect(QPoint(0, 0), client));
    if (outside.isEmpty()) {
        hide();
        return;
    }
    setGeometry(whole);
    // Masked, it neither paints over the client area nor takes its clicks.
    setMask(outside);
    raise();
    show();
}
