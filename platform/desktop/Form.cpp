// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/Form.h"

#include "platform/desktop/ApplicationAccessible.h"
#include "platform/desktop/X11Hints.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {
// To assistive technology the form is a window (a frame), not a filler.
QAccessibleInterface* formFactory(const QString& className, QObject* object)
{
    // Classes derived from Form match as well if they keep Qt's default lookup, which goes on to
    // the base class names.
    if (className == QLatin1String("Form") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}
} // namespace

Form::Form()
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    ApplicationAccessible::install(); // also links it in, which installs it as the program loads
    static const bool formAccessible = [] {
        QAccessible::installFactory(formFactory);
        return true;
    }();
    (void)formAccessible;
    setFocusPolicy(Qt::StrongFocus);
}

void Form::setClientWidth(int width)
{
    sizeKeeper_.clientSizeSet();
    // A fixed size sets minimum and maximum alike, which is how the keeper still knows the client
    // size while the window is forced to another.
    setFixedSize(width, ClientHeight());
}

void Form::setClientHeight(int height)
{
    sizeKeeper_.clientSizeSet();
    setFixedSize(ClientWidth(), height);
}

void Form::setPositionScreenCenter()
{
    // A hidden form is not shown by this call; the centring waits for showEvent().
    if (!isVisible()) {
        centrePending_ = true;
        return;
    }
    centring_.centre();
    show();
    raise();
    activateWindow();
}

void Form::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Repeated at every show, after the base class has handled the event, as the hints must follow
    // Qt's own.
    X11Hints::titleBarOnlyButClosable(this);
    if (!centrePending_)
        return;
    // Used up by one show, so hiding and showing the form again doesn't move it back to the
    // centre.
    centrePending_ = false;
    centring_.centre();
}

void Form::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    sizeKeeper_.resized();
}

void Form::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The keeper only starts its timer here, so the forced state is left after this event has been
    // handled.
    if (e->type() == QEvent::WindowStateChange)
        sizeKeeper_.stateChanged();
}
