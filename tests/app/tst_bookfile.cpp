#include "fixtures.h"

#include "parsing/bookparserservice.h"
#include "upload/bookfile.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestBookFile : public QObject
{
    Q_OBJECT

    BookParserService m_parser;

    Book bookFrom(const QString &name, std::optional<QByteArray> bytes)
    {
        return syncWait(bookFromFile(PickedFile{name, std::move(bytes)}, m_parser));
    }

private Q_SLOTS:
    void extension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("lower") << u"book.txt"_s << u"txt"_s;
        QTest::newRow("capitals") << u"BOOK.TXT"_s << u"txt"_s;
        QTest::newRow("last dot") << u"pg11-images.tar.HTM"_s << u"htm"_s;
        QTest::newRow("no dot: the whole name") << u"README"_s << u"readme"_s;
        QTest::newRow("dot at the end") << u"book."_s << u""_s;
        QTest::newRow("dot first") << u".txt"_s << u"txt"_s;
    }
    void extension()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(fileExtension(name), extension);
    }

    void plainTextWhateverTheCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("txt") << u"pg1952.txt"_s;
        QTest::newRow("TXT") << u"PG1952.TXT"_s;
    }
    void plainTextWhateverTheCase()
    {
        QFETCH(QString, name);
        const QByteArray bytes = readFixture(u"books/pg1952.txt"_s);
        const Book book = bookFrom(name, bytes);
        const Book expected = syncWait(m_parser.parsePlainText(QString::fromUtf8(bytes), name));
        QCOMPARE(book.title, expected.title);
        QCOMPARE(book.content, expected.content);
        QVERIFY(book.title.contains(u"Yellow Wallpaper"_s));
    }

    void htmlTakesThePageTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("html") << u"pg1342-images.html"_s;
        QTest::newRow("htm") << u"Pride.HTM"_s;
    }
    void htmlTakesThePageTitle()
    {
        QFETCH(QString, name);
        const Book book = bookFrom(name, readFixture(u"books/pg1342-images.html"_s));
        // The page names its book; the file's name is only a fallback.
        QCOMPARE(book.title, u"Pride and Prejudice"_s);
        QCOMPARE(book.author, u"Jane Austen"_s);
        QVERIFY(book.content.contains(u"Bennet"_s));
    }

    // Files saved in an older encoding are read in it, not as UTF-8 with
    // their quotes, dashes and accented letters lost: the Windows-1252
    // Frankenstein has every curly quote and dash the UTF-8 one has.
    void singleByteFilesReadInTheirEncoding_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("same");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("Windows-1252")
            << u"books/cp1252_crlf_nobom_pg84.txt"_s << u"books/pg84.txt"_s << u"I am by birth a Genevese"_s;
        QTest::newRow("Latin-1") << u"books/legacy_latin1_lf_pg2600.txt"_s << QString() << u"t\u00EAte"_s;
    }
    void singleByteFilesReadInTheirEncoding()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, same);
        QFETCH(QString, phrase);
        const Book book = bookFrom(u"book.txt"_s, readFixture(fixture));
        QCOMPARE(book.content.count(QChar(0xFFFD)), 0);
        QVERIFY(book.content.contains(phrase));
        if (same.isEmpty())
            return;
        const Book utf8 = bookFrom(u"book.txt"_s, readFixture(same));
        for (const char16_t mark : {u'\u201C', u'\u201D', u'\u2018', u'\u2019', u'\u2014', u'\u00E9'}) {
            QCOMPARE(book.content.count(QChar(mark)), utf8.content.count(QChar(mark)));
            QVERIFY(book.content.count(QChar(mark)) > 0);
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bytes") << u"book.txt"_s << std::optional<QByteArray>()
                                  << u"Could not read file data"_s;
        QTest::newRow("mobi") << u"book.MOBI"_s << std::optional<QByteArray>("BOOKMOBI")
                              << u"Unsupported file type: mobi"_s;
        QTest::newRow("epub that is no zip")
            << u"book.EPUB"_s << std::optional<QByteArray>("PK")
            << u"Cannot add \"book.EPUB\": it is not an EPUB: it is not a zip archive"_s;
        QTest::newRow("empty extension")
            << u"book."_s << std::optional<QByteArray>("x") << u"Unsupported file type: "_s;
    }
    void failures()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QByteArray>, bytes);
        QFETCH(QString, message);
        try {
            bookFrom(name, bytes);
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), message);
            QCOMPARE(failure.text(), message);
        }
    }

    // Files that are not books, whatever their name says.
    void notBooksAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        const QString binary = u"holds binary data, not text"_s;
        const QString noText = u"holds no readable text"_s;
        QTest::newRow("empty") << u"empty.txt"_s << QByteArray() << u"is empty"_s;
        QTest::newRow("an executable")
            << u"setup.txt"_s
            << QByteArray("\x7F"
                          "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                          20) +
                   QByteArray("Chapter one, in which nothing happens. ").repeated(40)
            << binary;
        QTest::newRow("a PNG image") << u"cover.TXT"_s
                                     << QByteArray::fromHex(
                                            "89504e470d0a1a0a0000000d494844520000001000000010080600"
                                            "00001ff3ff610000001c4944415478da63fcffff3f03258090")
                                     << binary;
        QTest::newRow("control characters")
            << u"notes.txt"_s << QByteArray(600, '\x01') + QByteArray(400, 'a')
            << u"is not readable text (binary data, or characters that could not "
               "be decoded)"_s;
        QTest::newRow("whitespace") << u"blank.txt"_s << QByteArray(" \r\n\t \r\n\xC2\xA0\n") << noText;
        QTest::newRow("a short line that becomes the title")
            << u"one.txt"_s << QByteArray("Chapter One\n") << noText;
        QTest::newRow("a page without text")
            << u"page.html"_s
            << QByteArray("<html><head><title>A title</title><style>p{}</style>"
                          "</head><body><nav>Home | About</nav><p>* *</p><div>   </div></body></html>")
            << noText;
    }
    void notBooksAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        try {
            bookFrom(name, bytes);
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), u"Cannot add \"%1\": it %2"_s.arg(name, problem));
        }
    }
};

QTEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
