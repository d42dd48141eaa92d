/*
 * Runs the parse command in-process through runCommand and checks its exit code, standard output
 * and standard error on text, HTML and EPUB input. Each test writes its input into a temporary
 * directory owned by the test object, or takes a fixture book, then builds an argument list and
 * checks the result. A plain parse gives one JSON line, --summary gives a summary with one fact
 * per line, and --styles gives style ranges. A bad file exits with 1 and bad arguments exit with
 * 2, with the message on standard error. Each data function's rows must stream values in the same
 * order as its addColumn calls.
 */
#include "parsecommand.h"

#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "commandrun.h"
#include "fixtures.h"

using namespace Qt::StringLiterals;

// The tool's parse command: file type by extension as the upload screen
// decides it, decoding with replacement, the title, and its errors.
class TestParseCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path that writeTestFile gives back for name inside m_dir; m_dir lives as long as
    // the test object, so files written in a data function are still there when the matching test
    // function runs its rows.
    QString write(const QString &name, const QByteArray &bytes)
    {
        return writeTestFile(m_dir.filePath(name), bytes);
    }

    // Static so that both data functions and test functions can call runParseCommand the same way;
    // the result carries the exit code and the captured out and err text.
    static CommandRun run(const QStringList &args) { return runCommand(runParseCommand, args); }

private Q_SLOTS:
    void parsesByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("fileFirst");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("content");

        // Lines end in CRLF; the first line is expected as the title, and the author comes from
        // the "by Ann Lee, 1900." line, which still stays whole in the content.
        const QByteArray text =
            "\xEF\xBB\xBFThe Book Title\r\n\r\nby Ann Lee, 1900. The first paragraph is here.\r\n";
        const QByteArray html = "<title>Page</title><meta name=\"author\" content=\"Ann Lee\">"
                                "<p>The first paragraph is long enough.</p>";
        // Without a title element the caller's title stands.
        const QByteArray untitled =
            "<meta name=\"author\" content=\"Ann Lee\"><p>The first paragraph is long enough.</p>";
        QTest::newRow("txt") << u"book.txt"_s << text << QStringList() << true << u"The Book Title"_s
                             << u"Ann Lee"_s << u"by Ann Lee, 1900. The first paragraph is here."_s;
        // With no title found, the title falls back to the file name exactly as written, extension
        // and capitals included, and the author to "Unknown Author".
        QTest::newRow("TXT in capitals, file name as title")
            << u"NOTES.TXT"_s << QByteArray("Some notes. They have periods in them.") << QStringList() << true
            << u"NOTES.TXT"_s << u"Unknown Author"_s << u"Some notes. They have periods in them."_s;
        QTest::newRow("html") << u"page.html"_s << html << QStringList() << true << u"Page"_s << u"Ann Lee"_s
                              << u"The first paragraph is long enough."_s;
        // An upper-case HTM extension is still read as HTML, and with no title element the file
        // name is the title.
        QTest::newRow("htm") << u"page.HTM"_s << untitled << QStringList() << true << u"page.HTM"_s
                             << u"Ann Lee"_s << u"The first paragraph is long enough."_s;
        QTest::newRow("title option")
            << u"page.html"_s << untitled << QStringList{u"--title"_s, u"Given"_s} << true << u"Given"_s
            << u"Ann Lee"_s << u"The first paragraph is long enough."_s;
        // Everything after the first = is the value, so a later = and a comma stay in the title.
        QTest::newRow("title option with =")
            << u"page.html"_s << untitled << QStringList{u"--title=Given, with = in it"_s} << true
            << u"Given, with = in it"_s << u"Ann Lee"_s << u"The first paragraph is long enough."_s;
        // With fileFirst false the option comes before the path, so option order must not matter.
        QTest::newRow("title option before the file")
            << u"page.html"_s << untitled << QStringList{u"--title"_s, u"Given"_s} << false << u"Given"_s
            << u"Ann Lee"_s << u"The first paragraph is long enough."_s;
        // Bytes that are not UTF-8 are read in the older encoding they are in.
        QTest::newRow("Latin-1 bytes")
            << u"latin.txt"_s << QByteArray("Caf\xE9 society, and a long first line. It has periods.")
            << QStringList() << true << u"latin.txt"_s << u"Unknown Author"_s
            << u"Caf\u00E9 society, and a long first line. It has periods."_s;
    }
    void parsesByExtension()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, extra);
        QFETCH(bool, fileFirst);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, content);
        const QString path = write(name, bytes);
        // For extra {--title, Given}, true gives {path, --title, Given} and false gives {--title,
        // Given, path}.
        const QStringList args = fileFirst ? QStringList{path} + extra : extra + QStringList{path};
        const CommandRun result = run(args);
        QCOMPARE(result.err, QString());
        QCOMPARE(result.code, 0);
        // Ending in "}\n" with exactly one newline means the book is printed as a single compact
        // JSON line.
        QVERIFY(result.out.endsWith(u"}\n"_s));
        QCOMPARE(result.out.count(u'\n'), 1);
        // toStdString hands json::parse UTF-8, so non-ASCII content such as the Latin-1 row's é
        // compares correctly.
        const Json book = json::parse(result.out.toStdString());
        QCOMPARE(json::requireString(book, "title"), title);
        QCOMPARE(json::requireString(book, "author"), author);
        QCOMPARE(json::requireString(book, "content"), content);
        // Local files always report source "file", with null coverUrl and gutenbergId.
        QCOMPARE(json::requireString(book, "source"), u"file"_s);
        QVERIFY(book.at("coverUrl").is_null());
        QVERIFY(book.at("gutenbergId").is_null());
    }

    // The summary names what was found and shows where the text begins and
    // ends; the middle of a long book is left out.
    void summarisesForAReader()
    {
        // Title and Author header lines sit before a START marker line; twelve paragraphs follow,
        // then an END marker and trailing licence text that must be cut.
        QString text = u"Title: The Quiet House\r\nAuthor: Ann Example\r\n\r\n"
                       u"*** START OF THE PROJECT GUTENBERG EBOOK THE QUIET HOUSE ***\r\n\r\n"_s;
        for (int i = 1; i <= 12; ++i)
            text +=
                u"Paragraph number %1 of the quiet house, with enough words to be prose.\r\n\r\n"_s.arg(i);
        text +=
            u"*** END OF THE PROJECT GUTENBERG EBOOK THE QUIET HOUSE ***\r\nLicence text follows here.\r\n"_s;
        const QString path = write(u"house.txt"_s, text.toUtf8());
        const CommandRun result = run({path, u"--summary"_s});
        QCOMPARE(result.err, QString());
        QCOMPARE(result.code, 0);
        // SkipEmptyParts drops blank lines so the fixed indices below refer only to the summary's
        // fact lines.
        const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 5, qPrintable(result.out));
        QCOMPARE(lines.at(0), u"Title: The Quiet House"_s);
        QCOMPARE(lines.at(1), u"Author: Ann Example"_s);
        QCOMPARE(lines.at(2), u"Encoding: UTF-8"_s);
        QVERIFY(lines.at(3).startsWith(u"Characters: "_s));
        // Exactly 12, so the header, the marker lines and the licence text are not counted as
        // paragraphs.
        QVERIFY2(lines.at(4) == u"Paragraphs: 12"_s, qPrintable(lines.at(4)));
        QVERIFY(result.out.contains(u"[1] Paragraph number 1 of the quiet house"_s));
        QVERIFY(result.out.contains(u"[12] Paragraph number 12 of the quiet house"_s));
        // The first and last paragraphs are shown but a middle one such as 8 is not, and no JSON
        // brace appears in summary mode.
        QVERIFY(!result.out.contains(u"Paragraph number 8 "_s));
        QVERIFY(!result.out.contains(u'{'));
        QVERIFY(!result.out.contains(u"Licence"_s));
    }

    // An EPUB's summary names its title and author and lists the book's own
    // contents, nested entries indented, each with the text it goes to; the
    // JSON carries the same contents.
    void summarisesAnEpubWithItsContents_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("lines");
        // Top-level entries are indented two spaces; in the EPUB 2 row "II." is a nested entry
        // indented four.
        QTest::newRow("EPUB 3") << u"se_pride-and-prejudice.epub"_s << u"Pride and Prejudice"_s
                                << u"Jane Austen"_s << 61 << QStringList{u"  I → I"_s, u"  LXI → LXI"_s};
        QTest::newRow("EPUB 2") << u"pg1661.epub"_s << u"The Adventures of Sherlock Holmes"_s
                                << u"Arthur Conan Doyle"_s << 17
                                << QStringList{u"  I. A SCANDAL IN BOHEMIA → I."_s, u"    II. → II."_s,
                                               u"  XII. THE ADVENTURE OF THE COPPER BEECHES → XII."_s};
    }
    void summarisesAnEpubWithItsContents()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(int, entries);
        QFETCH(QStringList, lines);
        const QString path = fixturePath(u"books/"_s + file);
        const CommandRun summary = run({path, u"--summary"_s});
        QCOMPARE(summary.err, QString());
        QCOMPARE(summary.code, 0);
        // No SkipEmptyParts here, so leading spaces survive and contains compares whole lines,
        // indentation included.
        const QStringList out = summary.out.split(u'\n');
        QCOMPARE(out.at(0), u"Title: "_s + title);
        QCOMPARE(out.at(1), u"Author: "_s + author);
        QCOMPARE(out.at(2), u"Encoding: EPUB"_s);
        QVERIFY(out.contains(u"Contents: %1"_s.arg(entries)));
        for (const QString &line : lines)
            QVERIFY2(out.contains(line), qPrintable(line));
        const CommandRun asJson = run({path});
        QCOMPARE(asJson.code, 0);
        const Json book = json::parse(asJson.out.toStdString());
        QCOMPARE(json::requireString(book, "title"), title);
        // The JSON contents array must hold as many entries as the summary's Contents count.
        QCOMPARE(int(book.at("contents").size()), entries);
    }

    // --styles names every range with the text it covers, the italics
    // without their underscores; with --summary the summary comes first and
    // shows paragraphs reflowed.
    void printsStyles()
    {
        // The title line, a chapter heading, and one paragraph wrapped over two CRLF lines with
        // _very_ marked as italic.
        const QByteArray text = "The Quiet House\r\n\r\nCHAPTER I.\r\n\r\n"
                                "It was a _very_ quiet house, and the lamps had long been out when the\r\n"
                                "visitor came up the road, slowly, as if the night were still young.\r\n";
        const QString path = write(u"styled.txt"_s, text);
        const CommandRun styles = run({path, u"--styles"_s});
        QCOMPARE(styles.err, QString());
        QCOMPARE(styles.code, 0);
        // Each range is start-end, and end minus start equals the text's length: 10 for "CHAPTER
        // I.", 4 for "very". The heading starts at 0, so the title line is not counted in these
        // offsets, and the removed underscores are not counted either.
        QCOMPARE(styles.out, u"heading 2 0-10: CHAPTER I.\nitalic 21-25: very\n"_s);

        const CommandRun both = run({path, u"--summary"_s, u"--styles"_s});
        QCOMPARE(both.code, 0);
        QVERIFY2(both.out.startsWith(u"Title: The Quiet House\n"_s), qPrintable(both.out));
        // The heading is paragraph 1, so the prose is [2], and its two source lines are joined
        // with a single space.
        QVERIFY2(both.out.contains(u"[2] It was a very quiet house, and the lamps had long been out when the "
                                   u"visitor came up the road"_s),
                 qPrintable(both.out));
        // With both switches the summary comes first and the style listing last, unchanged.
        QVERIFY(both.out.endsWith(u"heading 2 0-10: CHAPTER I.\nitalic 21-25: very\n"_s));
        QVERIFY2(both.out.contains(u"Set line by line: 0\nLine breaks left unflowed: 0\n"_s),
                 qPrintable(both.out));
    }

    void reportsErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Files are written once here and shared by several rows; the pdf path mostly serves as a
        // valid FILE for the argument-error rows.
        const QString pdf = write(u"book.pdf"_s, "%PDF-1.4");
        const QString readme = write(u"README"_s, "Read me first, please.");
        const QString trailingDot = write(u"book."_s, "Text of the book.");
        const QString usage = u"\nusage: ambleleaf-tool parse FILE [--title T] [--summary] [--styles]\n"_s;
        QByteArray nested;
        // 2000 nested div elements, far past the depth in the expected "256 deep" message.
        for (int i = 0; i < 2000; ++i)
            nested += "<div>";
        const QString hostile = write(u"nested.html"_s, nested + "<p>Deep inside the page.</p>");
        QTest::newRow("unsupported extension")
            << QStringList{pdf} << 1 << u"Exception: Unsupported file type: pdf"_s;
        QTest::newRow("a page nested past any book") << QStringList{hostile} << 1 << u"256 deep"_s;
        const QString notZip = write(u"book.epub"_s, "Not a zip at all.");
        QTest::newRow("an EPUB that is not a zip")
            << QStringList{notZip} << 1
            << u"Exception: Cannot add \"book.epub\": it is not an EPUB: it is not a zip archive"_s;
        // With no dot, the whole name, lower-cased, is reported as the file type.
        QTest::newRow("no extension: the whole name")
            << QStringList{readme} << 1 << u"Exception: Unsupported file type: readme"_s;
        // A name ending in a dot has an empty type, so the message ends right after the colon and
        // space.
        QTest::newRow("empty extension")
            << QStringList{trailingDot} << 1 << u"Exception: Unsupported file type: "_s;
        // The expected text stops after "read: " so that any reason the system gives passes the
        // contains check.
        QTest::newRow("missing file") << QStringList{m_dir.filePath(u"absent.txt"_s)} << 1
                                      << u"Exception: Cannot add \"absent.txt\": it could not be read: "_s;
        // A directory named with .txt passes the extension check, so it is the regular-file check
        // that must reject it.
        QVERIFY(QDir(m_dir.path()).mkpath(u"folder.txt"_s));
        QTest::newRow("directory") << QStringList{m_dir.filePath(u"folder.txt"_s)} << 1
                                   << u"Exception: Cannot add \"folder.txt\": it is not a regular file"_s;
        // Argument errors exit with 2 and end with the usage line, while file errors exit with 1.
        QTest::newRow("no file") << QStringList() << 2 << u"no FILE given"_s + usage;
        // The pdf is never opened in these rows: argument errors are reported before the file type
        // is checked.
        QTest::newRow("title without value")
            << QStringList{pdf, u"--title"_s} << 2 << u"--title needs a value"_s + usage;
        QTest::newRow("title twice") << QStringList{pdf, u"--title"_s, u"a"_s, u"--title"_s, u"b"_s} << 2
                                     << u"--title given twice"_s + usage;
        QTest::newRow("unknown option")
            << QStringList{pdf, u"--verbose"_s} << 2 << u"unknown option: --verbose"_s + usage;
        QTest::newRow("value for a switch")
            << QStringList{pdf, u"--summary=yes"_s} << 2 << u"--summary takes no value"_s + usage;
        QTest::newRow("two files") << QStringList{pdf, readme} << 2
                                   << u"unexpected argument: "_s + readme + usage;
        // An unknown option is still an error even when --help is given.
        QTest::newRow("help with an unknown option")
            << QStringList{u"--help"_s, u"--verbose"_s} << 2 << u"unknown option: --verbose"_s + usage;
    }
    void reportsErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const CommandRun result = run(args);
        QCOMPARE(result.code, code);
        // On any error nothing reaches standard output, and the message on standard error ends
        // with a newline.
        QCOMPARE(result.out, QString());
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QVERIFY(result.err.endsWith(u'\n'));
    }

    // Help goes to standard output, and asking for it reads no file.
    void answersHelp()
    {
        // The file does not exist, yet the exit code is 0, so --help is answered without reading
        // the file even when it follows the path.
        const CommandRun result = run({m_dir.filePath(u"absent.txt"_s), u"--help"_s});
        QCOMPARE(result.code, 0);
        QCOMPARE(result.err, QString());
        QVERIFY2(
            result.out.startsWith(u"usage: ambleleaf-tool parse FILE [--title T] [--summary] [--styles]\n"_s),
            qPrintable(result.out));
        QVERIFY2(result.out.contains(u"--title <T>"_s), qPrintable(result.out));
    }
};

// Builds a main function that starts without a GUI application and runs every private slot above
// as a test.
QTEST_GUILESS_MAIN(TestParseCommand)
#include "tst_parsecommand.moc"
