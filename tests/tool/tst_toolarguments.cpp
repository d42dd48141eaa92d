/*
 * Runs the built tool, whose path comes from AMBLELEAF_TOOL, as a child process, once per row, and
 * compares its exit code and the start of each stream. The rows show that an option before the
 * command word is refused, except --help. Once a command word is given, even --help belongs to
 * that command, or fails with it when the command is unknown.
 */
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// ambleleaf-tool run as a program: the command word picks the command, and
// every word after it, options too, is that command's.
class TestToolArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dispatches_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart"); // "" for nothing on standard output
        QTest::addColumn<QString>("stderrStart"); // "" for nothing on standard error
        // Top-level usage line, which follows every argument error.
        const QString usage = u"\nusage: ambleleaf-tool box dump|verify DIR NAME\n"_s;
        QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"usage: ambleleaf-tool box dump|verify"_s
                                << QString();
        QTest::newRow("nothing") << QStringList() << 2 << QString() << u"no COMMAND given"_s + usage;
        // --help after an unknown command does not rescue it.
        QTest::newRow("unknown command")
            << QStringList{u"list"_s, u"--help"_s} << 2 << QString() << u"unknown command: list"_s + usage;
        QTest::newRow("option before the command") << QStringList{u"--summary"_s, u"parse"_s} << 2
                                                   << QString() << u"unknown option: --summary"_s + usage;
        // The command answers its own --help, on standard output with exit code 0.
        QTest::newRow("help of a command") << QStringList{u"paginate"_s, u"--help"_s} << 0
                                           << u"usage: ambleleaf-tool paginate FILE"_s << QString();
        QTest::newRow("a command's own problem")
            << QStringList{u"parse"_s, u"--title"_s} << 2 << QString()
            << u"--title needs a value\nusage: ambleleaf-tool parse FILE"_s;
        // Box errors pass through unchanged: exit 1, with no usage line.
        QTest::newRow("box") << QStringList{u"box"_s, u"verify"_s, u"/nonexistent"_s, u"books"_s} << 1
                             << QString() << u"No box file at /nonexistent/books.leafbox\n"_s;
    }
    void dispatches()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, stderrStart);
        QProcess tool;
        tool.start(QStringLiteral(AMBLELEAF_TOOL), arguments);
        // Waits up to 30 seconds; on timeout errorString says why.
        QVERIFY2(tool.waitForFinished(30000), qPrintable(tool.errorString()));
        const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
        // Qt may say where it keeps runtime files; only the tool's lines count.
        QStringList errLines = QString::fromLocal8Bit(tool.readAllStandardError()).split(u'\n');
        errLines.removeIf([](const QString &line) { return line.startsWith(u"QStandardPaths:"_s); });
        const QString err = errLines.join(u'\n');
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        // On failure the message shows the exit code and both streams.
        QVERIFY2(tool.exitCode() == exitCode,
                 qPrintable(u"exit %1\n%2%3"_s.arg(tool.exitCode()).arg(out, err)));
        // An empty expected start means the stream must be empty, not just start with nothing.
        QVERIFY2(stdoutStart.isEmpty() ? out.isEmpty() : out.startsWith(stdoutStart), qPrintable(out));
        QVERIFY2(stderrStart.isEmpty() ? err.isEmpty() : err.startsWith(stderrStart), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestToolArguments)
#include "tst_toolarguments.moc"
