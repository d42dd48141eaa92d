/*
 * Runs the paginate command end to end and checks its exit code, standard output and standard
 * error. Each test writes its input into a temporary directory and runs the command with an
 * argument list through runCommand. The expected pages come from parsing the same bytes with
 * BookParserService and running PageCalculator::calculatePages on this thread, so the command must
 * print those very pages on both its production and its --reference path. The exit codes the tests
 * expect are 0 for pages printed, 1 for a file that cannot be used, and 2 for bad arguments
 * followed by the usage line.
 */
#include "paginatecommand.h"

#include "fonts/appfonts.h"
#include "models/layoutconfig.h"
#include "pagination/pagecalculator.h"
#include "parsing/bookparserservice.h"
#include "util/json.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "commandrun.h"

using namespace Qt::StringLiterals;

// The tool's paginate command: a file parsed as the upload screen parses
// it, pages for the reader's padding and line height, and its errors.
class TestPaginateCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Files go into m_dir, which QTemporaryDir removes with the test object, so the tests leave
    // nothing behind; the returned path is what the command is given.
    QString write(const QString &name, const QByteArray &bytes)
    {
        return writeTestFile(m_dir.filePath(name), bytes);
    }

    // Returns the exit code and the captured output and error text, so each test can check all
    // three.
    static CommandRun run(const QStringList &args) { return runCommand(runPaginateCommand, args); }

    // A UTF-8 byte order mark, CRLF line ends and non-ASCII UTF-8 text test the parsing. Forty
    // paragraphs give the page count above three that printsThePagesOfTheParsedBook checks.
    static QByteArray bookBytes()
    {
        QByteArray text = "\xEF\xBB\xBFThe Long Walk\r\n\r\nby Ann Lee\r\n\r\n";
        for (int i = 0; i < 40; ++i)
            text += "The road went on past the mill and over the hill, caf\xC3\xA9 after caf\xC3\xA9, "
                    "until the evening came down grey.\r\n\r\n";
        return text;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(AppFonts::registerAll()); }

    // The HTML row's file name ends in .HTML in capitals, so the command has to pick the HTML
    // parser whatever the case of the extension.
    void printsThePagesOfTheParsedBook_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("html");
        QTest::newRow("txt") << u"walk.txt"_s << bookBytes() << false;
        QByteArray html = "<html><head><title>The Long Walk</title></head><body>";
        for (int i = 0; i < 40; ++i)
            html +=
                "<p>The road went on past the mill and over the hill, until the evening came down grey.</p>";
        QTest::newRow("html") << u"walk.HTML"_s << html + "</body></html>" << true;
    }
    void printsThePagesOfTheParsedBook()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, html);
        const QString path = write(name, bytes);
        const BookParserService parser;
        const QString text = QString::fromUtf8(bytes);
        const Book book =
            QCoro::waitFor(html ? parser.parseHtml(text, name) : parser.parsePlainText(text, name));
        // Font size, width and height match the command's arguments. The line height of 1.7 and
        // the padding of 24 are not passed, so the command must use these same values for the
        // pages to match.
        const LayoutConfig layout{16, 1.7, 24, 24, 420, 320};
        const QList<PageBounds> expected = QCoro::waitFor(PageCalculator::calculatePages(
            book.content, layout.padding(), ReadingStyle::forLayout(layout), layout.viewportSize()));
        QVERIFY(expected.size() > 3);

        // Both paths, the default and --reference, must print exactly the pages of calculatePages.
        for (const bool reference : {false, true}) {
            QStringList args{path,     u"--font-size"_s, u"16"_s, u"--width"_s,
                             u"420"_s, u"--height"_s,    u"320"_s};
            if (reference)
                args.append(u"--reference"_s);
            const CommandRun result = run(args);
            QCOMPARE(result.code, 0);
            // The output must end with the JSON array's closing bracket and a line feed; each
            // element is read back with PageBounds::fromJson.
            QVERIFY(result.out.endsWith(u"]\n"_s));
            QList<PageBounds> pages;
            for (const Json &page : json::parse(json::toStd(result.out)))
                pages.append(PageBounds::fromJson(page));
            QCOMPARE(pages, expected);
            // The count of characters is that of the parsed content, not of the file's bytes, so
            // the BOM, CRs and markup must already be gone.
            QVERIFY2(result.err.startsWith(
                         u"%1 pages of %2 characters in "_s.arg(expected.size()).arg(book.content.size())),
                     qPrintable(result.err));
            QVERIFY2(result.err.contains(reference ? u"(reference)\n"_s : u"(production)\n"_s),
                     qPrintable(result.err));
            // The pages keep their paragraphs' lines together, and say so.
            QVERIFY2(result.err.endsWith(u"Pages ending with a paragraph's first line alone: 0\n"
                                         u"Pages starting with a paragraph's last line alone: 0\n"_s),
                     qPrintable(result.err));
        }
    }

    // A file with no text is no book, here as in the app: it is refused
    // with the app's words rather than paginated into nothing.
    void emptyFileIsRefused()
    {
        // A space and a CRLF hold no readable text, so the command must refuse the file with exit
        // code 1 and print nothing on standard output.
        const CommandRun result = run({write(u"empty.txt"_s, " \r\n"), u"--font-size"_s, u"18"_s,
                                       u"--width"_s, u"800"_s, u"--height"_s, u"600"_s});
        QCOMPARE(result.code, 1);
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.startsWith(u"Exception: Cannot add \"empty.txt\": it holds no readable text\n"_s),
                 qPrintable(result.err));
    }

    // Each row pairs an argument list with the problem that must open the error text. These rows
    // expect an argument problem rather than a file problem, though book.txt is not written by the
    // test. The --name=value form counts like a separate value, and an option placed before the
    // file is still checked.
    void rejectsBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem");
        const QString file = u"book.txt"_s;
        QTest::newRow("no file") << QStringList{u"--font-size"_s, u"18"_s} << u"no FILE given"_s;
        QTest::newRow("missing height")
            << QStringList{file, u"--font-size"_s, u"18"_s, u"--width"_s, u"800"_s}
            << u"--font-size, --width and --height are all needed"_s;
        QTest::newRow("not a number")
            << QStringList{file, u"--width"_s, u"wide"_s} << u"--width needs a number, not: wide"_s;
        QTest::newRow("no value") << QStringList{file, u"--height"_s} << u"--height needs a value"_s;
        QTest::newRow("twice") << QStringList{file, u"--width"_s, u"1"_s, u"--width"_s, u"2"_s}
                               << u"--width given twice"_s;
        QTest::newRow("zero font") << QStringList{file,     u"--font-size"_s, u"0"_s,  u"--width"_s,
                                                  u"800"_s, u"--height"_s,    u"600"_s}
                                   << u"--font-size must be above 0"_s;
        QTest::newRow("unknown option") << QStringList{file, u"--fast"_s} << u"unknown option: --fast"_s;
        QTest::newRow("twice with =")
            << QStringList{file, u"--height=1"_s, u"--height=2"_s} << u"--height given twice"_s;
        QTest::newRow("unknown short option") << QStringList{u"-v"_s, file} << u"unknown option: -v"_s;
        QTest::newRow("value for a switch")
            << QStringList{file, u"--reference=no"_s} << u"--reference takes no value"_s;
        QTest::newRow("two files") << QStringList{file, u"other.txt"_s}
                                   << u"unexpected argument: other.txt"_s;
    }
    void rejectsBadArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        const CommandRun result = run(args);
        // Code 2 sets argument errors apart from the file errors of reportsFilesItCannotUse, which
        // end with code 1.
        QCOMPARE(result.code, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.startsWith(problem + u"\nusage: ambleleaf-tool paginate FILE"_s),
                 qPrintable(result.err));
    }

    void reportsFilesItCannotUse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("message");
        // The missing file's message ends after "could not be read: ", because only this prefix is
        // compared and the reason that follows can vary.
        QTest::newRow("missing") << u"absent.txt"_s << false
                                 << u"Exception: Cannot add \"absent.txt\": it could not be read: "_s;
        // This file exists and has content, so its refusal can come only from its pdf extension.
        QTest::newRow("unsupported") << u"book.pdf"_s << true << u"Exception: Unsupported file type: pdf\n"_s;
    }
    void reportsFilesItCannotUse()
    {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(QString, message);
        const QString path = create ? write(name, "text") : m_dir.filePath(name);
        const CommandRun result =
            run({path, u"--font-size"_s, u"18"_s, u"--width"_s, u"800"_s, u"--height"_s, u"600"_s});
        QCOMPARE(result.code, 1);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.startsWith(message), qPrintable(result.err));
    }
};

QTEST_MAIN(TestPaginateCommand)
#include "tst_paginatecommand.moc"
