// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/Application.h"

#include "platform/shared/Exception.h"

#include <QCoreApplication>
#include <QFont>
#include <QWidget>
#include <new>
#include <stdexcept>

QString errorBoxText(const QString& message)
{
    if (message.isEmpty())
        return message;
    const char16_t last = message.back().unicode();
    // Compares the code, not the kind of character: "Stop!" stays as it is ('!' is 0x21), as does
    // a text ending in a space or line break, while "Why?" becomes "Why?." ('?' is 0x3F).
    if (last <= u'.')
        return message;
    return message + u'.';
}

QString errorKind(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return QString::fromLatin1(own->kind());
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return QStringLiteral("EOutOfMemory");
    return QStringLiteral("Exception");
}

Application::Application(MessageBoxes& boxes) : boxes_(boxes)
{
    // The window font is asked for by its Windows name; the Japanese Gothic
    // installed here stands in for it.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                                QStringLiteral("IPAGothic")});
}

QString Application::Title() const
{
    // Counts UTF-16 units. If the 255th is the first half of a surrogate pair, the cut moves to
    // 254 so that no half character remains.
    int length = std::min<int>(title_.size(), 255);
    if (length > 0 && length < title_.size() && title_.at(length - 1).isHighSurrogate())
        --length;
    return title_.left(length);
}

void Application::setTitle(const QString& title)
{
    // Stored uncut, and the icon text gets it uncut too; only Title() shortens it.
    title_ = title;
    if (mainForm_)
        mainForm_->setWindowIconText(title_);
}

void Application::setMainForm(QWidget* form)
{
    mainForm_ = form;
    // Title and form may be set in either order: whichever comes second passes the title on.
    if (mainForm_)
        mainForm_->setWindowIconText(title_);
}

void Application::ShowException(const std::exception& e)
{
    // The QPointer turns null once the form is destroyed; then, or while the form is hidden, the
    // box has no owner.
    QWidget* owner = mainForm_ && mainForm_->isVisible() ? mainForm_.data() : nullptr;
    boxes_.error(owner, Title(), errorBoxText(QString::fromUtf8(e.what())));
}

int Application::ShowFatal(const std::exception& e)
{
    const QString program = QCoreApplication::applicationFilePath();
    // One arg() call with three strings fills the markers in a single pass, so a "%1" inside the
    // path or message stays plain text.
    const QString text = QStringLiteral("Exception %1 in module %2.\n%3")
                             .arg(errorKind(e), program, errorBoxText(QString::fromUtf8(e.what())));
    boxes_.fatal(QStringLiteral("アプリケーション エラー"), text);
    return 1;
}
