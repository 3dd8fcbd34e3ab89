// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/OpenDialog.h"

#include <QFile>
#include <QWidget>
#include <sys/stat.h>

namespace {
// Turns "*.wav; *.*" into "*.wav *": empty entries are dropped, the rest trimmed and joined with
// spaces.
QString qtPatterns(const QString& patterns)
{
    QStringList list = patterns.split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : list) {
        pattern = pattern.trimmed();
        if (pattern == QStringLiteral("*.*"))
            pattern = QStringLiteral("*");
    }
    return list.join(u' ');
}
} // namespace

// "Audio (*.wav;*.mp3)|*.wav;*.mp3|All|*.*" gives "Audio (*.wav *.mp3)" and "All (*)".
QStringList qtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Parts are taken in pairs; a last description without patterns is dropped, so an empty filter
    // gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = qtPatterns(parts[i + 1]);
        // Qt reads the patterns from the last brackets of the text.
        const QString ownList = QStringLiteral("(%1)").arg(parts[i + 1].trimmed());
        // The comparison uses the patterns as written, before conversion; a list worded
        // differently stays in the description.
        if (description.endsWith(ownList))
            description.chop(ownList.size());
        filters << QStringLiteral("%1 (%2)").arg(description.trimmed(), patterns);
    }
    return filters;
}

std::string withDefaultExtension(const std::string& path, const QString& extension)
{
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    struct stat info;
    // A dot anywhere counts as an extension, also in ".name". With "mp3", "/a/song" becomes
    // "/a/song.mp3" unless "/a/song" exists.
    if (extension.isEmpty() || name.empty() || name.find('.') != std::string::npos ||
        stat(path.c_str(), &info) == 0)
        return path;
    return path + "." + QFile::encodeName(extension).toStdString();
}

OpenDialog::OpenDialog(const layout::Control& settings, QObject* owner, FileDialogService& service)
    : QObject(owner), Title(QString::fromUtf8(settings.title)),
      Filter(QString::fromUtf8(settings.filter)),
      DefaultExt(QString::fromUtf8(settings.defaultExt)), service_(service)
{
    setObjectName(QString::fromUtf8(settings.name));
}

bool OpenDialog::Execute()
{
    const OpenFileRequest request{Title, qtNameFilters(Filter), DefaultExt,
                                  QFile::decodeName(QByteArray::fromStdString(FileName))};
    // The cast gives null when the parent is not a widget, and the dialog then has no owner.
    const std::optional<QString> chosen =
        service_.openFile(qobject_cast<QWidget*>(parent()), request);
    // Cancelling leaves FileName at the last confirmed path.
    if (!chosen)
        return false;
    FileName = withDefaultExtension(QFile::encodeName(*chosen).toStdString(), DefaultExt);
    return true;
}
