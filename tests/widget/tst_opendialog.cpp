// SPDX-License-Identifier: GPL-3.0-or-later
// The open-file dialog Dlg_Open: its filter and default extension, the path it
// keeps, and Qt's own dialog driven as a user would.

#include "tests/fakes/FakeFileDialogService.h"
#include "resources/Layout.h"
#include "platform/desktop/OpenDialog.h"
#include "platform/desktop/QtFileDialogService.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {
// Checks the open-file dialog at three levels: the plain functions that convert filters and add an
// extension, OpenDialog on a fake service, and QtFileDialogService with Qt's widget dialog on
// screen. This lookup supplies the layout row the first two levels and one dialog test are built
// from, and it needs a row of that name to exist, because the search result is dereferenced
// directly. The on-screen tests share one order of calls: whenDialogOpens() queues the user's
// actions, then openFile() blocks until those actions close the dialog.
const layout::Control& dialogRow()
{
    return *std::find_if(layout::Controls.begin(), layout::Controls.end(),
                         [](const layout::Control& c) { return QByteArray(c.name) == "Dlg_Open"; });
}

// Runs `user` on Qt's dialog once it is open and modal.
void whenDialogOpens(std::function<void(QFileDialog*)> user)
{
    // openFile() does not return while the dialog is up, so the action has to be queued
    // beforehand; the zero timer fires once the dialog's own event loop runs. `user` is captured
    // by copy because this function has returned by then.
    QTimer::singleShot(0, [user] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        user(dialog);
    });
}

void typeAndConfirm(QFileDialog* dialog, const QString& text)
{
    // The line edit is found by the object name it has inside Qt's own dialog; a native dialog
    // would have no such child.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit != nullptr);
    // A dialog that refuses the name stays open, perhaps under a box saying why: end
    // them all then, so the test fails instead of waiting.
    QTimer::singleShot(2000, dialog, [] {
        // Message boxes are QDialogs too, so a box on top is closed along with the file dialog.
        // The timer is tied to `dialog`, so it lapses if the dialog is destroyed within the two
        // seconds.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* open = qobject_cast<QDialog*>(window); open && open->isVisible())
                open->reject();
    });
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}
} // namespace

// The data-driven tests cover the conversions, and the tests named after Qt's dialog run a modal
// one. systemConfig is a member, so the folder exists for as long as the process may look into it.
class TestOpenDialog : public QObject {
    Q_OBJECT

    // The system-wide settings folder: Qt finds it once per process.
    QTemporaryDir systemConfig;

private slots:
    // Runs once before the first test, so the variable is in place before a dialog makes Qt look
    // for its settings.
    void initTestCase() { qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemConfig.path())); }

    void filtersInQtsForm_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the player's three")
            << QString::fromUtf8(dialogRow().filter)
            << QStringList{"Microsoft Wave Format (*.wav)", "Standard Midi File (*.mid)",
                           "All Files (*)"};
        // The filter text is a list of description and pattern pairs split at "|". Within a
        // pattern, ";" becomes the space Qt expects, and upper and lower case are kept.
        QTest::newRow("several patterns, no list in the text")
            << "Pictures|*.png;*.JPG" << QStringList{"Pictures (*.png *.JPG)"};
        // Three parts make one full pair and a remainder; the remainder has no pattern and yields
        // no entry.
        QTest::newRow("a description without its pattern is dropped")
            << "Wave|*.wav|Left over" << QStringList{"Wave (*.wav)"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void filtersInQtsForm()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(qtNameFilters(filter), expected);
    }

    void defaultExtensionForATypedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The extension is added when the file does not exist and its name has no dot. Both
        // conditions count: "song" becomes "song.wav", while "README", which exists, stays as it
        // is.
        QTest::newRow("missing, no extension") << "song"
                                               << "song.wav";
        QTest::newRow("missing, with one") << "song.mid"
                                           << "song.mid";
        QTest::newRow("an existing file without one") << "README"
                                                      << "README";
        // The dot is looked for in the last part of the path, so the one in "sub.d" does not count
        // as an extension.
        QTest::newRow("only the folder has a dot") << "sub.d/song"
                                                   << "sub.d/song.wav";
        QTest::newRow("a leading dot counts") << ".song"
                                              << ".song";
    }
    void defaultExtensionForATypedName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub.d"));
        QFile existing(dir.filePath("README"));
        // Opening for writing creates the file, which makes README the existing one among the
        // names.
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // The function under test takes the path as file system bytes, so the QString is encoded
        // first.
        const std::string path = QFile::encodeName(dir.filePath(name)).toStdString();
        QCOMPARE(QString::fromStdString(withDefaultExtension(path, "wav")), dir.filePath(expected));
        // With an empty default extension the path comes back unchanged, also for the missing
        // names.
        QCOMPARE(withDefaultExtension(path, ""), path);
    }

    void keepsAndPreselectsTheLastConfirmedPath()
    {
        QWidget window;
        FakeFileDialogService service;
        OpenDialog dialog(dialogRow(), &window, service);
        QCOMPARE(dialog.objectName(), QStringLiteral("Dlg_Open"));
        QVERIFY(dialog.FileName.empty());

        // One answer is used up per Execute(): a cancel, a file, and a cancel again.
        service.answers = {std::nullopt, QStringLiteral("/music/ソング.wav"), std::nullopt};
        QVERIFY(!dialog.Execute());
        // A cancel returns false and leaves FileName alone: still empty here, and still the
        // confirmed song after the third call.
        QVERIFY(dialog.FileName.empty());
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.FileName, std::string("/music/ソング.wav"));
        QVERIFY(!dialog.Execute());
        QCOMPARE(dialog.FileName, std::string("/music/ソング.wav"));

        QCOMPARE(service.requests.size(), 3);
        QCOMPARE(service.requests[0].selectedFile, QString());
        // The path confirmed by the second call is offered as the selection in the third.
        QCOMPARE(service.requests[2].selectedFile, QStringLiteral("/music/ソング.wav"));
        const OpenFileRequest& asked = service.requests[0];
        QCOMPARE(asked.title, QStringLiteral("Play File Select"));
        QCOMPARE(asked.nameFilters.first(), QStringLiteral("Microsoft Wave Format (*.wav)"));
        QCOMPARE(asked.defaultSuffix, QStringLiteral("wav"));
        QCOMPARE(service.owners[0], &window);
    }

    // Qt's dialog would show the places and the history another run or another Qt
    // program left in QtProject.conf, and write its own there when it closes. Where
    // the user has none, it reads the system-wide one (in XDG_CONFIG_DIRS).
    void qtsDialogNeitherReadsNorWritesQtsSettings_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("the user's") << "config";
        QTest::newRow("the system's") << "system";
    }
    void qtsDialogNeitherReadsNorWritesQtsSettings()
    {
        QFETCH(QString, folder);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath("config") && QDir(home.path()).mkpath("seeded"));
        // HOME and the settings folder both move into the temporary folder, so whatever the dialog
        // might write there is found by the search further down. The variables stay set for the
        // process, and the next row sets them again.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        const QByteArray elsewhere = QUrl::fromLocalFile(home.filePath("seeded")).toEncoded();
        // History, last visited folder and shortcuts all point to the same "seeded" folder, so
        // that one path appearing in the dialog is enough to show the file was read.
        const QByteArray seeded = "[FileDialog]\nhistory=" + elsewhere + "\nlastVisited=" +
                                  elsewhere + "\nshortcuts=" + elsewhere + "\nsidebarWidth=90\n";
        const bool systemWide = folder == "system";
        // For "config" the file is the user's own; for "system" the user has none, which is the
        // case where Qt turns to the system-wide one.
        QFile conf((systemWide ? systemConfig.path() : home.filePath("config")) +
                   "/QtProject.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly) && conf.write(seeded) == seeded.size());
        conf.close();

        QtFileDialogService service(QtFileDialogService::Kind::QtWidgets);
        QStringList shown;
        whenDialogOpens([&](QFileDialog* dialog) {
            // Collected while the dialog is open, since it cannot be asked after openFile() has
            // returned.
            shown = dialog->history();
            for (const QUrl& place : dialog->sidebarUrls())
                shown << place.toLocalFile();
            // The typed name is relative, so this makes it land in the temporary folder.
            dialog->setDirectory(home.path());
            typeAndConfirm(dialog, QStringLiteral("song.wav"));
        });
        QVERIFY(service.openFile(nullptr, OpenFileRequest{"Play File Select", {}, "wav", {}}));
        QVERIFY2(!shown.contains(home.filePath("seeded")), qPrintable(shown.join(", ")));

        QVERIFY(conf.open(QIODevice::ReadOnly));
        QCOMPARE(conf.readAll(), seeded);
        conf.close();
        QStringList files;
        // Lists the files under the home folder, hidden ones included. The user's row expects the
        // seeded file alone; the system row expects nothing, as its file lies in systemConfig.
        // Choosing song.wav does not create it.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        QCOMPARE(files, systemWide ? QStringList{} : QStringList{conf.fileName()});
        // systemConfig is shared by the whole test run, so a seeded file left there would reach
        // the later dialogs.
        conf.remove();
    }

    void qtsDialogAcceptsATypedMissingName()
    {
        QTemporaryDir dir;
        QtFileDialogService service(QtFileDialogService::Kind::QtWidgets);
        // before.mid is not created: the path serves to set the starting folder and the text in
        // the name field.
        OpenFileRequest request{"Play File Select", qtNameFilters(dialogRow().filter), "wav",
                                dir.filePath("before.mid")};
        whenDialogOpens([&](QFileDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Play File Select"));
            QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
            QVERIFY(dialog->isSizeGripEnabled());
            QCOMPARE(dialog->nameFilters(), request.nameFilters);
            QCOMPARE(dialog->selectedNameFilter(), request.nameFilters.first());
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link.
            QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
            QCOMPARE(dialog->findChild<QLineEdit*>("fileNameEdit")->text(),
                     QStringLiteral("before.mid"));
            typeAndConfirm(dialog, QStringLiteral("new song"));
        });
        const std::optional<QString> chosen = service.openFile(nullptr, request);
        QVERIFY(chosen.has_value());
        // "new song" has no extension, so the suffix "wav" from the request is appended.
        QCOMPARE(QFileInfo(*chosen).fileName(), QStringLiteral("new song.wav"));
        QCOMPARE(QFileInfo(*chosen).dir().canonicalPath(), QDir(dir.path()).canonicalPath());
    }

    void qtsDialogCancelled()
    {
        QtFileDialogService service(QtFileDialogService::Kind::QtWidgets);
        // A rejected dialog must come back as an empty optional, not as an empty path.
        whenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
        QVERIFY(!service.openFile(nullptr, OpenFileRequest{"Play File Select", {}, "wav", {}}));
    }
};

QTEST_MAIN(TestOpenDialog)
#include "tst_opendialog.moc"
