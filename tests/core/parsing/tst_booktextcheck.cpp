/*
 * Checks bookTextProblem on decoded text and bookContentProblem on parsed content through
 * data-driven Qt tests, each row pairing an input with the exact problem message expected, where
 * an empty message means no problem. Rows built by proseWith put a chosen count of one character
 * into fixed prose so the thresholds can be probed at their edges. randomBytes supplies repeatable
 * noise. Every real book fixture must pass whether its bytes are read as UTF-8 or as Latin-1.
 */
#include "parsing/bookparserservice.h"
#include "parsing/booktextcheck.h"

#include "fixtures.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The checker's result is compared whole with these, so each must match its wording exactly.
const QString binary = u"holds binary data, not text"_s;
const QString undecodable = u"is not readable text (binary data, or characters that could not be decoded)"_s;
const QString noText = u"holds no readable text"_s;

// 100 characters of prose with `count` (at most 19) of them replaced by `c`.
QString proseWith(QChar c, int count)
{
    // The sentence repeated twice is longer than 100 characters, so left(100) always yields
    // exactly 100.
    QString text =
        u"It was on a dreary night of November that I beheld the accomplishment of my toils. "_s.repeated(2)
            .left(100);
    // Replaced characters sit five apart from index 3: count 6 touches indices 3, 8, 13, 18, 23
    // and 28, giving 6 such characters among 100.
    for (int i = 0; i < count; ++i)
        text[i * 5 + 3] = c;
    return text;
}

QByteArray randomBytes(qsizetype size, bool withoutNul)
{
    // A fixed seed gives the same bytes on every run, so the rows built from them are repeatable.
    QRandomGenerator random(84);
    QByteArray bytes;
    // With withoutNul, zero bytes are skipped rather than counted, so the loop still returns
    // exactly size bytes.
    while (bytes.size() < size) {
        const char byte = char(random.bounded(256));
        if (!withoutNul || byte != 0)
            bytes.append(byte);
    }
    return bytes;
}

} // namespace

// Which texts can become books: binary data and texts without words are
// refused, real books in any encoding the app meets are not.
class TestBookTextCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem"); // empty: accepted

        // A null QString is the empty case and gets its own message, not the no-text one.
        QTest::newRow("empty") << QString() << u"is empty"_s;
        // Non-breaking and ideographic spaces count as whitespace here, just as ASCII spaces and
        // line breaks do.
        QTest::newRow("whitespace only") << u" \r\n\t\u00A0\u3000\n\n"_s << noText;
        // A single NUL among 99 ordinary characters is enough to call the text binary.
        QTest::newRow("one NUL in prose") << proseWith(QChar(0), 1) << binary;
        QTest::newRow("PNG header read as UTF-8")
            << QString::fromUtf8(QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000010") +
                                 randomBytes(64, false))
            << binary;
        // Without any NUL, the noise is not called binary but undecodable, in either decoding.
        QTest::newRow("random bytes without NUL read as UTF-8")
            << QString::fromUtf8(randomBytes(4096, true)) << undecodable;
        QTest::newRow("random bytes without NUL read as Latin-1")
            << QString::fromLatin1(randomBytes(4096, true)) << undecodable;
        // This row and the next pin the threshold: 5 replacement characters in 100 pass, 6 are
        // refused.
        QTest::newRow("5 of 100 undecodable") << proseWith(QChar(0xFFFD), 5) << QString();
        QTest::newRow("6 of 100 undecodable") << proseWith(QChar(0xFFFD), 6) << undecodable;
        // Control characters and DEL count against the text like replacement characters, refused
        // at the same 6 of 100.
        QTest::newRow("6 of 100 control characters") << proseWith(QChar(0x01), 6) << undecodable;
        QTest::newRow("6 of 100 DEL") << proseWith(QChar(0x7F), 6) << undecodable;
        // Tab, form feed, vertical tab, CR and LF are not counted as control characters.
        QTest::newRow("tabs, page and line breaks are text")
            << u"\tChapter 1\r\n\fIt was a dark night.\v\n"_s.repeated(10) << QString();
        // Windows-1252 quotation marks read as Latin-1 become C1 controls.
        QTest::newRow("C1 controls") << proseWith(QChar(0x93), 19) << QString();
        QTest::newRow("a word") << u"Hello"_s << QString();
    }
    void decodedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, problem);
        // value_or maps no problem to an empty string, so it compares with the empty problem
        // column.
        QCOMPARE(bookTextProblem(text).value_or(QString()), problem);
    }

    // The catalogue reads a body by its declared charset, or as Latin-1;
    // uploads are always read as UTF-8. Every real book passes both ways.
    void realBooksPass_data()
    {
        QTest::addColumn<QString>("fixture");
        for (const char *name : {"pg84.txt", "pg1342.txt", "pg1513.txt", "pg1952.txt", "pg2650.txt",
                                 "legacy_latin1_lf_pg2600.txt", "cp1252_crlf_nobom_pg84.txt",
                                 "pg1342-images.html", "pg11-images.html"})
            QTest::newRow(name) << u"books/"_s + QString::fromLatin1(name);
    }
    void realBooksPass()
    {
        QFETCH(QString, fixture);
        const QByteArray bytes = readFixture(fixture);
        // Both decodings of the same bytes must yield no problem at all.
        QCOMPARE(bookTextProblem(QString::fromUtf8(bytes)), std::nullopt);
        QCOMPARE(bookTextProblem(QString::fromLatin1(bytes)), std::nullopt);
    }

    void parsedContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << QString() << noText;
        QTest::newRow("blank paragraphs") << u" \n\n\u00A0"_s << noText;
        // The parser's placeholder for a page without text counts as no text alone, but not once
        // real text follows it.
        QTest::newRow("a page without text") << BookParserService::noHtmlTextContent() << noText;
        QTest::newRow("a paragraph") << u"It was a dark and stormy night."_s << QString();
        QTest::newRow("that sentence within a book")
            << BookParserService::noHtmlTextContent() + u"\n\nAnd then the story began."_s << QString();
    }
    void parsedContent()
    {
        QFETCH(QString, content);
        QFETCH(QString, problem);
        QCOMPARE(bookContentProblem(content).value_or(QString()), problem);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestBookTextCheck)
#include "tst_booktextcheck.moc"
