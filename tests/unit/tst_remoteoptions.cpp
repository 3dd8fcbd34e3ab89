// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RemoteOptions.h"

#include <QTest>

// Checks how command-line arguments become commands for the running program, in two steps.
// isRemoteOption looks at the first argument alone and decides whether the line holds commands at
// all; parseRemoteOptions then turns the whole list into either an ordered list of commands or one
// error text. Both tests are table driven, each _data slot filling the rows that the slot of the
// same name fetches. The declaration here lets a table column hold a vector of commands, so it has
// to come before the class that uses it.
Q_DECLARE_METATYPE(std::vector<RemoteCommand>)

// `tempivo --tap` and the like: which first arguments are commands to the
// running program (anything else stays a file to play), the commands in their
// order, and the tempo kept to the arrows' range with a clear reason.
class TestRemoteOptions : public QObject {
    Q_OBJECT
private slots:
    void firstArgumentDecides_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("command");
        // The value may be joined on with an equals sign, so --tempo=90 has to count as well as
        // the bare option.
        for (const char* option :
             {"--tap", "--start", "--stop", "--toggle", "--tempo", "--tempo=90"})
            QTest::newRow(option) << option << true;
        // A shared beginning is not enough: --tapping.wav starts with --tap and is still a file.
        // The empty argument is no command either.
        for (const char* file : {"song.mid", "--tapping.wav", "-tap", "--help", ""})
            QTest::newRow(file) << file << false;
    }
    void firstArgumentDecides()
    {
        QFETCH(QString, first);
        QFETCH(bool, command);
        QCOMPARE(isRemoteOption(first.toStdString()), command);
    }

    void parse_data()
    {
        using K = RemoteCommand::Kind;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::vector<RemoteCommand>>("commands");
        QTest::addColumn<QString>("error");
        QTest::newRow("in order") << QStringList{"--tempo", "90", "--start", "--tap"}
                                  << std::vector<RemoteCommand>{{K::Tempo, 90},
                                                                {K::Start},
                                                                {K::Tap}}
                                  << "";
        // Both ways of giving the tempo, at the two ends of the range, 200 and 50. The second
        // tempo does not replace the first: both stay, in order.
        QTest::newRow("each kind")
            << QStringList{"--stop", "--toggle", "--tempo=200", "--tempo", "50"}
            << std::vector<RemoteCommand>{{K::Stop}, {K::Toggle}, {K::Tempo, 200}, {K::Tempo, 50}}
            << "";
        const QString range = "outside the metronome's range, 50 to 200 BPM";
        // The good --tap before the bad tempo is dropped too, so a faulty line carries out nothing
        // instead of half of itself.
        QTest::newRow("49") << QStringList{"--tap", "--tempo", "49"} << std::vector<RemoteCommand>{}
                            << "--tempo 49: " + range;
        // The message is worded with a space even when the value came with an equals sign.
        QTest::newRow("201") << QStringList{"--tempo=201"} << std::vector<RemoteCommand>{}
                             << "--tempo 201: " + range;
        // Too many digits gives the message for an unreadable number, not the one for the range.
        QTest::newRow("huge") << QStringList{"--tempo", "99999999999999999999"}
                              << std::vector<RemoteCommand>{}
                              << "--tempo 99999999999999999999: not a whole number from 50 to 200";
        // Whatever follows --tempo is taken as its value, so an empty string or a lone dash is
        // reported as a bad tempo.
        for (const char* bad : {"90.5", "90x", "", "-"})
            QTest::newRow(bad) << QStringList{"--tempo", bad} << std::vector<RemoteCommand>{}
                               << QString("--tempo %1: not a whole number from 50 to 200").arg(bad);
        QTest::newRow("no value") << QStringList{"--start", "--tempo"}
                                  << std::vector<RemoteCommand>{}
                                  << "--tempo needs a tempo, a whole number from 50 to 200";
        QTest::newRow("unknown, after a good one")
            << QStringList{"--tap", "song.mid"} << std::vector<RemoteCommand>{}
            << "unknown option 'song.mid' (tempivo --help lists the options)";
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::vector<RemoteCommand>, commands);
        QFETCH(QString, error);
        std::vector<std::string> args;
        for (const QString& a : arguments)
            args.push_back(a.toStdString());
        const RemoteRequest request = parseRemoteOptions(args);
        // Compared before the commands, since a failed comparison ends the test and this one
        // prints both texts.
        QCOMPARE(QString::fromStdString(request.error), error);
        QVERIFY(request.commands == commands);
    }
};

QTEST_APPLESS_MAIN(TestRemoteOptions)
#include "tst_remoteoptions.moc"
