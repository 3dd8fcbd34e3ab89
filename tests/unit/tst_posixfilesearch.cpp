// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/unit/DoubleByteLocale.h"
#include "platform/system/PosixFileSearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks PosixFileSearch against folders on disk, comparing the names and attributes it delivers
// with fixed tables or with Qt's own listing. initTestCase builds one folder of names to match and
// one with an entry of each kind; the double-byte and locked folders are made by the tests that
// need them. Most comparisons sort the names first, since the order in a folder is not fixed,
// while deliversInFolderOrder compares them unsorted. For a folder that cannot be listed the
// search runs in a child process without root rights when the tests run as root.
QStringList Names(const std::vector<FoundEntry>& entries)
{
    QStringList names;
    for (const FoundEntry& entry : entries)
        names << QString::fromStdString(entry.name);
    return names;
}

// Sorts by character code, so capitals come before small letters and '1' before '['. The expected
// lists must be written in this order: SONG.wav, Song.wav, back\slash.wav.
QStringList SortedNames(const std::vector<FoundEntry>& entries)
{
    QStringList names = Names(entries);
    names.sort();
    return names;
}

bool MakeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The search run by an unprivileged user: root reads every folder.
QStringList FindWithoutPrivileges(const std::string& path)
{
    // An ordinary user is already bound by the folder's permissions, so no child is needed.
    if (geteuid() != 0)
        return Names(PosixFileSearch().find(path));
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {"<pipe failed>"};
    const pid_t child = fork();
    if (child == 0) {
        // The child only writes, the parent only reads; each closes the end it does not use.
        close(pipeFds[0]);
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        // One name per line, so the names looked for here must not contain a line break.
        std::string names;
        for (const FoundEntry& entry : PosixFileSearch().find(path))
            names += entry.name + '\n';
        const bool written =
            write(pipeFds[1], names.data(), names.size()) == static_cast<ssize_t>(names.size());
        // Ends the child at once, without running exit handlers or flushing output buffers copied
        // from the parent, which would print test output twice.
        _exit(written ? 0 : 3);
    }
    // While the parent holds a write end itself, read would not report the end of the data and the
    // loop below would wait forever.
    close(pipeFds[1]);
    QByteArray output;
    char buffer[256];
    // Reads to the end before waitpid, so the child cannot be stuck on a full pipe while the
    // parent waits for it to finish.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that failed gives a marker that no row expects; an empty list would look like a
    // search that found nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"<child failed>"};
    // The last line break leaves an empty piece, which is dropped. Empty output thus becomes an
    // empty list and not a list with one empty name.
    return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The file search over a real folder: matching, delivery order, attributes, folders
// that cannot be listed.
class TestPosixFileSearch : public QObject {
    Q_OBJECT

    QTemporaryDir tree_;
    QString folder_; // holds the names to match
    QString kinds_;  // one entry of each kind

private slots:
    void initTestCase()
    {
        QVERIFY(tree_.isValid());
        folder_ = tree_.path() + "/Folder";
        QVERIFY(QDir().mkdir(folder_));
        QVERIFY(QDir().mkdir(folder_ + "/sub"));
        // Song.wav and SONG.wav need a case-sensitive file system to be two files. "Live 1.wav" is
        // there as the name that "Live [1].wav" would find if brackets meant a set of characters.
        for (const char* name : {"Song.wav", "SONG.wav", "Alpha.mid", ".draft.mid", "Live [1].wav",
                                 "Live 1.wav", "back\\slash.wav"})
            QVERIFY(MakeFile(folder_ + '/' + name));

        kinds_ = tree_.path() + "/Kinds";
        QVERIFY(QDir().mkdir(kinds_));
        QVERIFY(QDir().mkdir(kinds_ + "/folder"));
        QVERIFY(QDir().mkdir(kinds_ + "/readonly folder"));
        QVERIFY(MakeFile(kinds_ + "/file"));
        QVERIFY(MakeFile(kinds_ + "/.hidden"));
        QVERIFY(MakeFile(kinds_ + "/readonly file"));
        // The modes are set after creation, with no write bit for anyone.
        QVERIFY(chmod(QFile::encodeName(kinds_ + "/readonly file"), 0444) == 0);
        QVERIFY(chmod(QFile::encodeName(kinds_ + "/readonly folder"), 0555) == 0);
        QVERIFY(QFile::link(kinds_ + "/folder", kinds_ + "/link to folder"));
        // The target is not created anywhere, so the link exists but leads nowhere.
        QVERIFY(QFile::link(kinds_ + "/nowhere", kinds_ + "/dangling link"));
        QVERIFY(mkfifo(QFile::encodeName(kinds_ + "/fifo"), 0644) == 0);
    }

    void cleanupTestCase()
    {
        // So that the tree can be removed by a user who is not root.
        chmod(QFile::encodeName(tree_.path() + "/Locked"), 0755);
    }

    void match_data()
    {
        QTest::addColumn<QString>("path"); // under the folder
        QTest::addColumn<QStringList>("names");
        // In the order SortedNames produces, and without .draft.mid, which "*" must not match.
        const QStringList visible{"Alpha.mid", "Live 1.wav",      "Live [1].wav", "SONG.wav",
                                  "Song.wav",  "back\\slash.wav", "sub"};
        QTest::newRow("letter case ignored, twins both")
            << "song.WAV" << QStringList{"SONG.wav", "Song.wav"};
        QTest::newRow("* passes over a leading dot") << "*.mid" << QStringList{"Alpha.mid"};
        QTest::newRow("* alone, no . or ..") << "*" << visible;
        // By pattern alone ".*" would also fit "." and "..", so these two have to be left out
        // separately.
        QTest::newRow(".* finds hidden, no . or ..") << ".*" << QStringList{".draft.mid"};
        QTest::newRow("?") << "?LPHA.mid" << QStringList{"Alpha.mid"};
        QTest::newRow("brackets are literal") << "live [1].wav" << QStringList{"Live [1].wav"};
        // If the backslash escaped the next character, the pattern would ask for "backslash.wav",
        // which does not exist.
        QTest::newRow("backslash is literal")
            << "BACK\\SLASH.wav" << QStringList{"back\\slash.wav"};
        // A dot name written out in full is found, unlike with the wildcards above, and is
        // delivered as written: "sub/.." gives "..", not "Folder".
        QTest::newRow(". by name") << "." << QStringList{"."};
        QTest::newRow(".. by name") << "sub/.." << QStringList{".."};
        QTest::newRow("missing") << "Nothing.wav" << QStringList{};
        // Nothing follows the last '/', so there is no name to match. This and the next rows
        // expect an empty result, not an error.
        QTest::newRow("trailing /") << "sub/" << QStringList{};
        QTest::newRow("missing folder") << "Nowhere/Song.wav" << QStringList{};
        QTest::newRow("file as folder") << "Alpha.mid/x" << QStringList{};
    }
    void match()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, names);
        PosixFileSearch search;
        QCOMPARE(SortedNames(search.find((folder_ + '/' + path).toStdString())), names);
    }

    void nameAloneSearchesTheWorkingDirectory()
    {
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder_));
        const auto found = PosixFileSearch().find("alpha.MID");
        // Goes back before QCOMPARE, which would leave the function on failure.
        QVERIFY(QDir::setCurrent(start));
        QCOMPARE(SortedNames(found), QStringList{"Alpha.mid"});
    }

    void deliversInFolderOrder()
    {
        // Unsorted keeps the order in which the folder is read, and without QDir::Hidden the
        // listing omits dot files just as "*" does. Names is used below, as sorting would hide a
        // difference in order.
        const QStringList listed =
            QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
        QCOMPARE(Names(PosixFileSearch().find((folder_ + "/*").toStdString())), listed);
    }

    void attributes_data()
    {
        using namespace FileAttr;
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("attributes");
        QTest::newRow("regular file") << "file" << Archive;
        QTest::newRow("folder") << "folder" << Directory;
        QTest::newRow("hidden file") << ".hidden" << (Hidden | Archive);
        QTest::newRow("read-only file") << "readonly file" << (ReadOnly | Archive);
        QTest::newRow("read-only folder") << "readonly folder" << (ReadOnly | Directory);
        QTest::newRow("link reports its target") << "link to folder" << Directory;
        // The link is still delivered, with no attribute set, since there is no target to
        // describe. The FIFO gives 0 as well, being neither a regular file nor a folder.
        QTest::newRow("dangling link") << "dangling link" << 0u;
        QTest::newRow("FIFO") << "fifo" << 0u;
    }
    void attributes()
    {
        QFETCH(QString, name);
        QFETCH(uint, attributes);
        const auto found = PosixFileSearch().find((kinds_ + '/' + name).toStdString());
        // QCOMPARE returns on failure, so found[0] is read only when there is exactly one entry.
        QCOMPARE(found.size(), std::size_t{1});
        QCOMPARE(found[0].attributes, attributes);
    }

    // GBK characters whose second byte is '\', '[' or ']': their names are found by
    // themselves and by a wildcard, with the escaping of the single-byte rules.
    void doubleByteNames()
    {
        const DoubleByteLocale locale;
        if (!locale.active())
            QSKIP("localedef cannot make zh_CN.GBK here (install the locales package)");
        const QString dir = tree_.path() + "/GBK";
        QVERIFY(QDir().mkdir(dir));
        const std::string folder = QFile::encodeName(dir).toStdString();
        const std::vector<std::string> names{"\x81\x5C.wav", "\x81\x5B.wav", "\x81\x5D.wav"};
        // Uses open directly because these bytes are not UTF-8 text for a QString. If open fails,
        // close gets -1, fails too, and the check catches both.
        for (const std::string& name : names)
            QVERIFY(close(open((folder + '/' + name).c_str(), O_CREAT | O_WRONLY, 0644)) == 0);
        PosixFileSearch search;
        for (const std::string& name : names) {
            const auto found = search.find(folder + '/' + name);
            QCOMPARE(found.size(), std::size_t{1});
            QCOMPARE(found[0].name, name);
        }
        // The lead byte is given and '?' stands for the one byte after it, so all three names must
        // match, with the ending in another letter case.
        QCOMPARE(search.find(folder + "/\x81?.WAV").size(), names.size());
    }

    // A folder that may be entered but not listed: only an exact name can be known.
    void folderThatCannotBeListed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("exact name") << "Song.wav" << QStringList{"Song.wav"};
        // Without a listing there is nothing to compare letter case against, so only a name that
        // exists exactly as written can be found.
        QTest::newRow("other letter case") << "song.wav" << QStringList{};
        QTest::newRow("wildcard") << "*.wav" << QStringList{};
    }
    void folderThatCannotBeListed()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, names);
        const QString locked = tree_.path() + "/Locked";
        // The first row to run makes the folder; later rows use it as it is.
        if (!QDir(locked).exists()) {
            QVERIFY(QDir().mkdir(locked));
            QVERIFY(MakeFile(locked + "/Song.wav"));
            // QTemporaryDir opens the tree to its owner only. The execute bit for others lets the
            // child pass through to Locked.
            QVERIFY(chmod(QFile::encodeName(tree_.path()), 0711) == 0);
            // Owner, group and others may enter but not read, so the rows hold for the owner as
            // well as for the child.
            QVERIFY(chmod(QFile::encodeName(locked), 0311) == 0);
        }
        QCOMPARE(FindWithoutPrivileges((locked + '/' + name).toStdString()), names);
    }
};

QTEST_GUILESS_MAIN(TestPosixFileSearch)
#include "tst_posixfilesearch.moc"
