/*
 * Runs the tour binary, whose path comes from AMBLELEAF_TOUR, as a contributor would, once per
 * row. Each run starts in an empty working folder, on the offscreen platform, with TMPDIR and
 * XDG_RUNTIME_DIR pointed at fresh temporary folders. The test checks the exit code and that the
 * expected text appears, next to "Usage:", on whichever stream answered. It then checks that the
 * working folder gained no entries and that no ambleleaf-tour folder appeared in the temporary
 * folder, so an answer or a refusal never starts a tour.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The screenshot tour's command line, run as a contributor types it: what it
// answers, and that an answer alone writes nothing.
class TestTourArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutWriting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas"); // "" for nothing on standard output
        QTest::addColumn<QString>("stderrHas"); // "" for nothing on standard error
        QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"--only <pattern>"_s << QString();
        QTest::newRow("-h") << QStringList{u"-h"_s} << 0 << u"--only <pattern>"_s << QString();
        // Help is still given when a folder comes before --help.
        QTest::newRow("help after a folder")
            << QStringList{u"shots"_s, u"--help"_s} << 0 << u"[folder]"_s << QString();
        QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << 2 << QString() << u"bogus"_s;
        QTest::newRow("unknown option after a folder")
            << QStringList{u"shots"_s, u"--bogus"_s} << 2 << QString() << u"bogus"_s;
        // --help-all is refused with exit 2, not answered.
        QTest::newRow("--help-all") << QStringList{u"--help-all"_s} << 2 << QString() << u"help-all"_s;
        QTest::newRow("unknown short option") << QStringList{u"-x"_s} << 2 << QString() << u"'x'"_s;
        QTest::newRow("pattern missing") << QStringList{u"--only"_s} << 2 << QString() << u"only"_s;
        QTest::newRow("pattern that does not compile")
            << QStringList{u"--only"_s, u"(reader"_s} << 2 << QString() << u"--only"_s;
        // Two folders are refused, and both names are quoted in the message.
        QTest::newRow("two folders") << QStringList{u"one"_s, u"two"_s} << 2 << QString() << u"one, two"_s;
    }
    void answersWithoutWriting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);

        // Where a folder named after an argument would appear, and where the
        // default output folder would.
        QTemporaryDir place;
        // QDir::temp follows TMPDIR, so the default output folder would land here.
        QTemporaryDir temp;
        // A runtime folder of the child's own, separate from the one the test itself uses.
        QTemporaryDir runtime;
        QVERIFY(place.isValid() && temp.isValid() && runtime.isValid());
        QProcess tour;
        tour.setWorkingDirectory(place.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, temp.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        tour.setProcessEnvironment(environment);
        tour.start(QStringLiteral(AMBLELEAF_TOUR), arguments);
        QVERIFY2(tour.waitForFinished(30000), qPrintable(tour.errorString()));
        const QString out = QString::fromLocal8Bit(tour.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(tour.readAllStandardError());

        QCOMPARE(tour.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tour.exitCode() == exitCode,
                 qPrintable(u"exit %1\n%2%3"_s.arg(tour.exitCode()).arg(out, err)));
        if (stdoutHas.isEmpty()) {
            QVERIFY2(out.isEmpty(), qPrintable(out));
        } else {
            // Text on standard output is help, so it must carry the usage.
            QVERIFY2(out.contains(u"Usage:"_s), qPrintable(out));
            QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        }
        if (stderrHas.isEmpty()) {
            QVERIFY2(err.isEmpty(), qPrintable(err));
        } else {
            QVERIFY2(err.contains(stderrHas), qPrintable(err));
            // Errors also repeat the usage.
            QVERIFY2(err.contains(u"Usage:"_s), qPrintable(err));
        }
        // Hidden entries count too, so even a dot folder would fail the check.
        const QStringList left =
            QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u", "_s)));
        QVERIFY(!QDir(temp.path()).exists(u"ambleleaf-tour"_s));
    }
};

QTEST_GUILESS_MAIN(TestTourArguments)
#include "tst_tourarguments.moc"
