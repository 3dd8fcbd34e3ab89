// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/unit/DoubleByteLocale.h"
#include "tests/fakes/FakeFileSearch.h"
#include "app/PathNames.h"
#include "platform/system/PosixFileSearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <sys/stat.h>

namespace {

// Drives the path text functions and the path rewriting from QtTest tables: a slot ending in _data
// fills rows, and the slot of the same name runs once per row. initTestCase builds a temporary
// tree in mixed letter case and makes its Music folder the working directory, on which the
// relative rows depend. The text rules need no files, foundName and oddTextsEnd use scripted
// searches, and the remaining rewriting tests run PosixFileSearch on the real tree. Since the
// slots share one process, a test that changes the working directory or PWD sets it back before it
// compares.
std::string Bytes(const QString& text)
{
    // Gives UTF-8 whatever the locale, so a name such as 表 reaches the path functions as several
    // bytes, none of which is '/'.
    return text.toStdString();
}

// Opening for writing creates an empty file, and the QFile destructor closes it. The result is
// false when the parent folder does not exist, so folders have to be made first.
bool MakeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Whether both paths name one existing file, as the kernel resolves them.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    // stat follows symbolic links, so <tmp>/Link and <tmp>/Music count as the same. An inode
    // number is unique only within one file system, hence the device is compared too. If either
    // path is missing the answer is false, even for two equal texts.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

// The path routines of the command-line start: the text rules, the attribute masks
// over a scripted search, and the rewriting over a real tree with mixed letter case.
class TestPathNames : public QObject {
    Q_OBJECT

    QTemporaryDir tree_;
    // Working directory and PWD as they were before initTestCase moved into the tree;
    // cleanupTestCase puts both back.
    QString startDir_;
    // Also written back after each row of relativePathStartsAtTheShellsFolder, so one row's PWD
    // does not reach the next.
    QByteArray startPwd_;

    // The path has no trailing '/', so callers add their own.
    QString tmp() const { return tree_.path(); }

private slots:
    void initTestCase()
    {
        // QTemporaryDir reports a failed creation only through isValid; without this check the
        // mkdir calls below would work on a path that does not exist.
        QVERIFY(tree_.isValid());
        QDir dir(tmp());
        // The folders come before the files, because opening a file for writing does not create
        // its parent.
        for (const char* folder : {"Music", "My Music", "表", "Äpfel", "Twins"})
            QVERIFY(dir.mkdir(QString::fromUtf8(folder)));
        // The names are chosen for the rows below: a hidden and a visible .mid for the wildcard,
        // brackets and a colon that must be taken literally, and two files in Twins that differ
        // only in letter case. The twins need a case-sensitive file system; elsewhere the second
        // would open the first again.
        for (const char* file :
             {"Music/Song.wav", "Music/Alpha.mid", "Music/.draft.mid", "Music/Live [1].wav",
              "Music/a:b.wav", "My Music/Song One.wav", "表/ソング.wav", "Äpfel/Birne.wav",
              "Twins/Song.wav", "Twins/song.wav"})
            QVERIFY(MakeFile(tmp() + '/' + QString::fromUtf8(file)));
        // The target is an absolute path, so the link resolves the same way from any working
        // directory.
        QVERIFY(QFile::link(tmp() + "/Music", tmp() + "/Link"));

        // Both values must be read before setCurrent below, or cleanupTestCase would return to a
        // folder inside the tree.
        startDir_ = QDir::currentPath();
        startPwd_ = qgetenv("PWD");
        QVERIFY(QDir::setCurrent(tmp() + "/Music"));
    }

    void cleanupTestCase()
    {
        // Leaves the tree before tree_ is destroyed, which deletes the folder that is still the
        // working directory.
        QDir::setCurrent(startDir_);
        qputenv("PWD", startPwd_);
    }

    void fileNamePart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path") << "/Music/Song.wav"
                                   << "Song.wav";
        QTest::newRow("name alone") << "Song.wav"
                                    << "Song.wav";
        // Only the text after the last '/' counts, so a trailing '/' gives an empty name and not
        // "Music".
        QTest::newRow("folder with trailing /") << "/Music/"
                                                << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("root") << "/"
                              << "";
        QTest::newRow("non-ASCII") << "/Music/ソング.wav"
                                   << "ソング.wav";
        QTest::newRow("colon is ordinary") << "/Music/C:Song.wav"
                                           << "C:Song.wav";
        // The text holds no '/', so all of it is the name.
        QTest::newRow("backslash is ordinary") << "C:\\Music\\Song.wav"
                                               << "C:\\Music\\Song.wav";
    }
    void fileNamePart()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(FileNamePart(Bytes(path))), name);
    }

    // The folder is what stands before the last run of '/', without that run. When the run begins
    // the text, one '/' stays, because an empty result already means that the path names no
    // folder: "//Song.wav" gives "/", "Song.wav" gives "".
    void fileDirPart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::newRow("file in folder") << "/Music/Song.wav"
                                        << "/Music";
        QTest::newRow("file in root keeps the root") << "/Song.wav"
                                                     << "/";
        QTest::newRow("root stays") << "/"
                                    << "/";
        QTest::newRow("name alone") << "Song.wav"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("relative") << "Music/Song.wav"
                                  << "Music";
        QTest::newRow("trailing / goes") << "/Music/"
                                         << "/Music";
        // Cutting only at the last '/' would leave "/Music/" here.
        QTest::newRow("run of / goes whole") << "/Music//Song.wav"
                                             << "/Music";
        QTest::newRow("run at the start is the root") << "//Song.wav"
                                                      << "/";
        // The run is both the start and the end of the text; the root rule wins over dropping a
        // trailing run.
        QTest::newRow("only slashes") << "//"
                                      << "/";
        QTest::newRow("non-ASCII") << "/表/ソング.wav"
                                   << "/表";
        // There is no '/' in the text, so the folder is empty; "C:" is not split off as a drive.
        QTest::newRow("colon is ordinary") << "C:Song.wav"
                                           << "";
    }
    void fileDirPart()
    {
        QFETCH(QString, path);
        QFETCH(QString, dir);
        QCOMPARE(QString::fromStdString(FileDirPart(Bytes(path))), dir);
    }

    // Whatever the name says, the character added is '/', and only when the text does not end in
    // one already.
    void withBackslash_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("gets one") << "/Music"
                                  << "/Music/";
        QTest::newRow("has one") << "/Music/"
                                 << "/Music/";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("non-ASCII last") << "/表"
                                        << "/表/";
        // The text ends in one backslash, which does not count as an ending separator, so '/' is
        // still appended after it.
        QTest::newRow("backslash is no separator") << "/a\\"
                                                   << "/a\\/";
    }
    void withBackslash()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(QString::fromStdString(WithBackslash(Bytes(text))), result);
    }

    void foundName_data()
    {
        using namespace FileAttr;
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<uint>>("attributes");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<QString>("found");
        // Serves only as the key of the scripted search and as the name to prefer; no such file
        // has to exist.
        const QString path = "/d/song.wav";
        // Neither name equals "song.wav", so the first one delivered wins. Beta stands before
        // Alpha to show that the results are not sorted.
        QTest::newRow("first delivered") << path << QStringList{"Beta.mid", "Alpha.mid"}
                                         << QList<uint>{Archive, Archive} << 63u << "Beta.mid";
        QTest::newRow("nothing found") << path << QStringList{} << QList<uint>{} << 63u << "";
        // Paired with the next row: same entries, other mask. Under 22 the VolumeLabel entry is
        // passed over and the second one is taken, under 63 it is taken itself.
        QTest::newRow("22 skips a volume label")
            << path << QStringList{"DISK", "Song.wav"} << QList<uint>{VolumeLabel, Archive} << 22u
            << "Song.wav";
        QTest::newRow("63 takes a volume label")
            << path << QStringList{"DISK", "Song.wav"} << QList<uint>{VolumeLabel, Archive} << 63u
            << "DISK";
        // The first entry carries two attributes at once, so it is returned only if the mask 22
        // admits both Hidden and System.
        QTest::newRow("22 keeps hidden, system and folders")
            << path << QStringList{"H", "S", "D"} << QList<uint>{Hidden | System, System, Directory}
            << 22u << "H";
        QTest::newRow("only skipped ones")
            << path << QStringList{"DISK"} << QList<uint>{VolumeLabel} << 22u << "";
        // With mask 0 the Hidden entry drops out, yet the one with ReadOnly and Archive stays:
        // these two bits are not held against the mask.
        QTest::newRow("read-only and archive never exclude")
            << path << QStringList{"hidden", "plain"} << QList<uint>{Hidden, ReadOnly | Archive}
            << 0u << "plain";
        // The exact spelling comes last in the delivery and still beats the two earlier entries
        // that differ in case.
        QTest::newRow("exact case preferred")
            << "/d/Song.wav" << QStringList{"SONG.WAV", "song.wav", "Song.wav"}
            << QList<uint>{Archive, Archive, Archive} << 63u << "Song.wav";
        // The mask is applied before the preference for exact case: "Song.wav" is ruled out as a
        // volume label, which leaves "SONG.WAV" as the first kept.
        QTest::newRow("skipped exact case gives the first kept")
            << "/d/Song.wav" << QStringList{"SONG.WAV", "Song.wav"}
            << QList<uint>{Archive, VolumeLabel} << 22u << "SONG.WAV";
    }
    void foundName()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, names);
        QFETCH(QList<uint>, attributes);
        QFETCH(uint, mask);
        QFETCH(QString, found);
        FakeFileSearch search;
        // names and attributes are parallel lists and must have the same length. With no names the
        // loop adds nothing, so the search has no entry for the path.
        for (qsizetype i = 0; i < names.size(); ++i)
            search.entries[Bytes(path)].push_back({Bytes(names[i]), attributes[i]});
        QCOMPARE(QString::fromStdString(FoundName(search, Bytes(path), mask)), found);
        // Demands exactly one search, with the path passed on unchanged.
        QCOMPARE(search.searched, std::vector<std::string>{Bytes(path)});
    }

    // <tmp> is the tree, <cwd> the working directory (<tmp>/Music, as the kernel names it).
    void expandLongPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("letter case") << "<tmp>/music/song.wav"
                                     << "<tmp>/Music/Song.wav";
        QTest::newRow("spaces") << "<tmp>/my music/song one.WAV"
                                << "<tmp>/My Music/Song One.wav";
        // Alpha.mid and .draft.mid both end in .mid; only the one without a leading dot may match.
        QTest::newRow("* passes over hidden") << "<tmp>/Music/*.mid"
                                              << "<tmp>/Music/Alpha.mid";
        QTest::newRow("?") << "<tmp>/MUSIC/s?ng.wav"
                           << "<tmp>/Music/Song.wav";
        QTest::newRow("hidden by name") << "<tmp>/music/.DRAFT.mid"
                                        << "<tmp>/Music/.draft.mid";
        // The folder part is corrected, while the name that nothing matches keeps the capitals it
        // was given.
        QTest::newRow("missing file kept as written") << "<tmp>/music/nothing.WAV"
                                                      << "<tmp>/Music/nothing.WAV";
        QTest::newRow("missing folder and the rest kept") << "<tmp>/Nowhere/song.wav"
                                                          << "<tmp>/Nowhere/song.wav";
        // From the first missing part on, the rest is copied as it stands: the double '/' is not
        // reduced and "my music" is not corrected. Only "music" before it changes.
        QTest::newRow("missing inner folder and the rest kept")
            << "<tmp>/music/nowhere//my music/song.wav"
            << "<tmp>/Music/nowhere//my music/song.wav";
        QTest::newRow("missing file matched by no wildcard") << "<tmp>/music/*.xyz"
                                                             << "<tmp>/Music/*.xyz";
        QTest::newRow("folder with trailing /") << "<tmp>/music/"
                                                << "<tmp>/Music";
        QTest::newRow("folder as file") << "<tmp>/music"
                                        << "<tmp>/Music";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("only slashes") << "//"
                                      << "/";
        QTest::newRow("runs of /") << "<tmp>//music///song.wav"
                                   << "<tmp>/Music/Song.wav";
        QTest::newRow(". kept") << "<tmp>/music/./song.wav"
                                << "<tmp>/Music/./Song.wav";
        // Both sides of ".." are corrected but the dots stay. Cancelling "folder/.." as text would
        // name another place if the folder were a symbolic link.
        QTest::newRow(".. kept") << "<tmp>/music/../my music/song one.wav"
                                 << "<tmp>/Music/../My Music/Song One.wav";
        // Once "nowhere" is not found the rewriting stops looking, so the later "music" stays in
        // lower case although <tmp>/Music exists.
        QTest::newRow(".. after a missing folder") << "<tmp>/nowhere/../music/song.wav"
                                                   << "<tmp>/nowhere/../music/song.wav";
        // The link gets its own spelling, Link, and is not replaced by the folder it points to.
        QTest::newRow("symbolic link kept") << "<tmp>/link/song.wav"
                                            << "<tmp>/Link/Song.wav";
        QTest::newRow("non-ASCII") << "<tmp>/表/ソング.wav"
                                   << "<tmp>/表/ソング.wav";
        QTest::newRow("non-ASCII letter case") << "<tmp>/äPFEL/birne.WAV"
                                               << "<tmp>/Äpfel/Birne.wav";
        QTest::newRow("brackets are literal") << "<tmp>/music/live [1].WAV"
                                              << "<tmp>/Music/Live [1].wav";
        QTest::newRow("colon is ordinary") << "<tmp>/music/A:B.wav"
                                           << "<tmp>/Music/a:b.wav";
        // With the next row this shows that exact case decides between twins: each of the two
        // files is reached by its own spelling, whichever the folder lists first.
        QTest::newRow("twin in lower case") << "<tmp>/twins/song.wav"
                                            << "<tmp>/Twins/song.wav";
        QTest::newRow("twin in mixed case") << "<tmp>/TWINS/Song.wav"
                                            << "<tmp>/Twins/Song.wav";
        // A relative path comes out absolute. PWD still holds the value from before initTestCase
        // changed folders, so the working directory reported by the system is expected in front.
        QTest::newRow("relative") << "song.wav"
                                  << "<cwd>/Song.wav";
        QTest::newRow("relative ..") << "../my music/song one.wav"
                                     << "<cwd>/../My Music/Song One.wav";
        QTest::newRow("relative .") << "."
                                    << "<cwd>/.";
        // An empty path stays empty and does not turn into the working directory.
        QTest::newRow("empty") << ""
                               << "";
    }
    void expandLongPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expanded);
        // Takes the text by value because QString::replace changes it in place; path and expanded
        // stay as fetched for the second use below.
        const auto resolve = [this](QString text) {
            return Bytes(text.replace("<tmp>", tmp()).replace("<cwd>", QDir::currentPath()));
        };
        PosixFileSearch search;
        const std::string result = ExpandLongPath(search, resolve(path));
        QCOMPARE(QString::fromStdString(result), QString::fromStdString(resolve(expanded)));
        struct stat given {};
        // Applies only to rows whose given path exists as written. There the rewriting must not
        // switch files: were <tmp>/Twins/song.wav rewritten to Song.wav, both would exist but
        // their inodes would differ. A path in the wrong case or with a wildcard fails stat and
        // skips the check.
        if (stat(resolve(path).c_str(), &given) == 0)
            QVERIFY2(SameFile(resolve(path), result), "the rewritten path names another file");
    }

    void relativePathStartsAtTheShellsFolder_data()
    {
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("expanded");
        // PWD is absolute, has no dots and leads to the working directory, so its spelling through
        // the link is kept.
        QTest::newRow("$PWD through a link") << "<tmp>/Link"
                                             << "<tmp>/Link/Song.wav";
        // This also leads to Music, but a PWD containing ".." is not used, and the folder's real
        // name appears.
        QTest::newRow("$PWD with ..") << "<tmp>/Link/../Link"
                                      << "<tmp>/Music/Song.wav";
        // Twins has a Song.wav of its own, so using this PWD would name a different file that
        // exists.
        QTest::newRow("$PWD of another folder") << "<tmp>/Twins"
                                                << "<tmp>/Music/Song.wav";
        QTest::newRow("$PWD relative") << "Link"
                                       << "<tmp>/Music/Song.wav";
    }
    void relativePathStartsAtTheShellsFolder()
    {
        QFETCH(QString, pwd);
        QFETCH(QString, expanded);
        // Entering through the link puts the process in Music; only PWD can tell that the way
        // there was Link.
        QVERIFY(QDir::setCurrent(tmp() + "/Link"));
        qputenv("PWD", pwd.replace("<tmp>", tmp()).toUtf8());
        PosixFileSearch search;
        const std::string result = ExpandLongPath(search, "song.wav");
        // Restored before QCOMPARE, which returns from the function on failure and would leave the
        // changed PWD and folder to later rows.
        qputenv("PWD", startPwd_);
        QVERIFY(QDir::setCurrent(tmp() + "/Music"));
        QCOMPARE(QString::fromStdString(result), expanded.replace("<tmp>", tmp()));
    }

    // An argument may be 128 KiB; no search can reach past the system's path limit.
    void longArgumentEnds()
    {
        std::string path = Bytes(tmp()) + "/music";
        // Two bytes for each of 65536 rounds add 131072 bytes, which is 128 KiB.
        for (int i = 0; i < 65536; ++i)
            path += "/x";
        PosixFileSearch search;
        // Skips tmp() and the 6 characters of "/music". No folder x exists in Music, so everything
        // after the corrected name must come back unchanged.
        QCOMPARE(ExpandLongPath(search, path),
                 Bytes(tmp()) + "/Music" + path.substr(tmp().size() + 6));
    }

    // In a double-byte locale a '/' after a lead byte is still a delimiter: no
    // double-byte character has '/' as its second byte.
    void slashAfterALeadByteIsADelimiter()
    {
        const DoubleByteLocale locale;
        if (!locale.active())
            QSKIP("localedef cannot make zh_CN.GBK here (install the locales package)");
        // The '/' before z.wav follows a lone lead byte. Code that paired the two would miss this
        // delimiter and return a name that starts one part too early.
        const std::string path = "/a/\xC3\x96/\x96/z.wav";
        QCOMPARE(FileNamePart(path), std::string("z.wav"));
        QCOMPARE(FileDirPart(path), std::string("/a/\xC3\x96/\x96"));
        QCOMPARE(WithBackslash("/a/\x96"), std::string("/a/\x96/"));
        // The final '/' must be recognised after the lead byte as well, or a second one would be
        // appended.
        QCOMPARE(WithBackslash("/a/\x96/"), std::string("/a/\x96/"));
    }

    // The rewriting ends on any text, whatever the search delivers.
    void oddTextsEnd_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("root-relative runs") << "///"
                                            << "/";
        // The search below reports "." and ".." as found like other names, and they still have to
        // stay in place, neither resolved nor dropped.
        QTest::newRow("dots only") << "/./../."
                                   << "/./../.";
        QTest::newRow("trailing run") << "/a//"
                                      << "/a";
    }
    void oddTextsEnd()
    {
        QFETCH(QString, path);
        QFETCH(QString, expanded);
        // A search that finds every name as given, the way a case-sensitive system would.
        class EchoSearch final : public FileSearch {
        public:
            std::vector<FoundEntry> find(const std::string& path) override
            {
                const std::string name = FileNamePart(path);
                // A path that ends in '/' has no name to echo; without this test the search would
                // deliver an entry with an empty name.
                if (name.empty())
                    return {};
                // Every name comes back as a folder, the last one too, so no part of the path
                // counts as missing.
                return {{name, FileAttr::Directory}};
            }
        } search;
        QCOMPARE(QString::fromStdString(ExpandLongPath(search, Bytes(path))), expanded);
    }
};

// Starts a QCoreApplication without any window system. The .moc include after it is needed because
// a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPathNames)
#include "tst_pathnames.moc"
