#include "models/book.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestBook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesAllSevenKeysInOrder()
    {
        Book book{u"b1"_s, u"Émile"_s, u"Rousseau"_s, u"Text\n\nMore"_s, BookSource::file, {}, {}};
        QCOMPARE(json::dump(book.toJson()),
                 QByteArray(R"({"id":"b1","title":"Émile","author":"Rousseau","content":"Text\n\nMore",)"
                            R"("source":"file","coverUrl":null,"gutenbergId":null})"));
    }

    void roundTrip()
    {
        Book book{u"b2"_s,
                  u"Frankenstein"_s,
                  u"Mary Shelley"_s,
                  u"It was on a dreary night"_s,
                  BookSource::gutenberg,
                  u"https://example.org/84.jpg"_s,
                  u"84"_s};
        const Book back = Book::fromJson(json::parse(json::dump(book.toJson()).toStdString()));
        QCOMPARE(back.id, book.id);
        QCOMPARE(back.title, book.title);
        QCOMPARE(back.author, book.author);
        QCOMPARE(back.content, book.content);
        QCOMPARE(back.source, BookSource::gutenberg);
        QCOMPARE(back.coverUrl, book.coverUrl);
        QCOMPARE(back.gutenbergId, book.gutenbergId);
    }

    void reads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("content");
        const QByteArray head = R"({"id":"x","title":"T","author":"A")";
        QTest::newRow("capital G is a file")
            << head + R"(,"source":"Gutenberg"})" << int(BookSource::file) << QString();
        QTest::newRow("missing source") << head + "}" << int(BookSource::file) << QString();
        QTest::newRow("numeric source") << head + R"(,"source":1})" << int(BookSource::file) << QString();
        QTest::newRow("gutenberg") << head + R"(,"source":"gutenberg","content":"c"})"
                                   << int(BookSource::gutenberg) << u"c"_s;
        QTest::newRow("null content")
            << head + R"(,"content":null,"extra":[1]})" << int(BookSource::file) << QString();
    }
    void reads()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, source);
        QFETCH(QString, content);
        const Book book = Book::fromJson(json::parse(text.toStdString()));
        QCOMPARE(int(book.source), source);
        QCOMPARE(book.content, content);
        QVERIFY(!book.coverUrl);
        // Written back, a missing content becomes an empty text.
        QCOMPARE(QString::fromStdString(book.toJson()["content"].get<std::string>()), content);
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("no id") << QByteArray(R"({"title":"T","author":"A"})")
                               << u"id: expected a string, found nothing"_s;
        QTest::newRow("numeric title") << QByteArray(R"({"id":"x","title":5,"author":"A"})")
                                       << u"title: expected a string, found an integer"_s;
        QTest::newRow("null author") << QByteArray(R"({"id":"x","title":"T","author":null})")
                                     << u"author: expected a string, found null"_s;
        QTest::newRow("numeric catalogue number")
            << QByteArray(R"({"id":"x","title":"T","author":"A","gutenbergId":84})")
            << u"gutenbergId: expected a string or null, found an integer"_s;
        QTest::newRow("array content") << QByteArray(R"({"id":"x","title":"T","author":"A","content":[]})")
                                       << u"content: expected a string or null, found an array"_s;
        QTest::newRow("not an object")
            << QByteArray(R"([1])") << u"book: expected an object, found an array"_s;
    }
    void rejects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        try {
            (void)Book::fromJson(json::parse(text.toStdString()));
            QFAIL("read did not fail");
        } catch (const TypeError &e) {
            QCOMPARE(e.message(), error);
        }
    }
};

QTEST_GUILESS_MAIN(TestBook)
#include "tst_book.moc"
