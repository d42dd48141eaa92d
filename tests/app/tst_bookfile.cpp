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

    void htmlKeepsTheFileNameAsTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("html") << u"pg1342-images.html"_s;
        QTest::newRow("htm") << u"Pride.HTM"_s;
    }
    void htmlKeepsTheFileNameAsTitle()
    {
        QFETCH(QString, name);
        const Book book = bookFrom(name, readFixture(u"books/pg1342-images.html"_s));
        // The page has a title element; the book still takes the file's name.
        QCOMPARE(book.title, name);
        QVERIFY(book.content.contains(u"Bennet"_s));
    }

    void singleByteFilesGetReplacementCharacters()
    {
        const Book book = bookFrom(u"frankenstein.txt"_s, readFixture(u"books/cp1252_crlf_nobom_pg84.txt"_s));
        QVERIFY(book.content.contains(QChar(0xFFFD)));
        QVERIFY(book.content.contains(u"Frankenstein"_s));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bytes") << u"book.txt"_s << std::optional<QByteArray>() << u"Could not read file data"_s;
        QTest::newRow("epub") << u"book.EPUB"_s << std::optional<QByteArray>("PK") << u"Unsupported file type: epub"_s;
        QTest::newRow("empty extension") << u"book."_s << std::optional<QByteArray>("x")
                                         << u"Unsupported file type: "_s;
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
            QCOMPARE(failure.text(), u"Exception: "_s + message);
        }
    }

    void anEmptyTextFileIsStillABook()
    {
        const Book book = bookFrom(u"empty.txt"_s, QByteArray());
        QVERIFY(!book.id.isEmpty());
        QVERIFY(book.content.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
