// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

// What assistive technology sees of a control with click events (a Panel, a
// Label): the action "Press" while a handler runs on its clicks, which does
// what a click does, on the window's thread, at once.
template <class Control> class ClickableAccessible : public QAccessibleWidget {
public:
    ClickableAccessible(Control* control, QAccessible::Role role) : QAccessibleWidget(control, role)
    {
    }

    // Makes every `Control` use `Interface` (once per program).
    template <class Interface> static void install()
    {
        static const bool installed = [] {
            QAccessible::installFactory(&factory<Interface>);
            return true;
        }();
        (void)installed;
    }

    QStringList actionNames() const override
    {
        return pressable() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction() && pressable())
            Q_EMIT control()->clicked();
    }

protected:
    Control* control() const { return static_cast<Control*>(widget()); }
    bool pressable() const { return control()->clickHandled(); }

private:
    template <class Interface>
    static QAccessibleInterface* factory(const QString& className, QObject* object)
    {
        if (className == QLatin1String(Control::staticMetaObject.className()))
            if (auto* control = qobject_cast<Control*>(object))
                return new Interface(control);
        return nullptr;
    }
};
