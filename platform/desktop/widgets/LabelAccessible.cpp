// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabelAccessible.h"

#include "Label.h"

namespace {
QAccessibleInterface* labelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("Label"))
        if (auto* label = qobject_cast<Label*>(object))
            return new LabelAccessible(label);
    return nullptr;
}
} // namespace

LabelAccessible::LabelAccessible(Label* label) : QAccessibleWidget(label) {}

void LabelAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(labelFactory);
        return true;
    }();
    (void)installed;
}

Label* LabelAccessible::label() const
{
    return static_cast<Label*>(widget());
}

bool LabelAccessible::pressable() const
{
    return label()->clickHandled();
}

QAccessible::Role LabelAccessible::role() const
{
    return pressable() ? QAccessible::Button : QAccessible::StaticText;
}

QString LabelAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && label()->accessibleName().isEmpty())
        return label()->text();
    return QAccessibleWidget::text(t);
}

QStringList LabelAccessible::actionNames() const
{
    return pressable() ? QStringList{pressAction()} : QStringList{};
}

// As a click with the mouse: the handler runs on the window's thread, now.
void LabelAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction() && pressable())
        Q_EMIT label()->clicked();
}
