#include "models/book.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace QTest {
template <> char *toString(const StyleRange &range)
{
    return qstrdup(QByteArray(styleKindName(range.style).toUtf8() + ' ' + QByteArray::number(range.start) +
                              '-' + QByteArray::number(range.end) + " level " +
                              QByteArray::number(range.level))
                       .constData());
}
} // namespace QTest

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

    // Style ranges travel with the book, and a book without any is
    // written exactly as before styles existed.
    void carriesStyleRanges()
    {
        Book book{u"b3"_s, u"T"_s, u"A"_s, u"CHAPTER I\n\nShe said it _twice_."_s, BookSource::file, {}, {}};
        book.styles = {{StyleKind::heading, 0, 9, 2}, {StyleKind::italic, 20, 25, 0}};
        const QByteArray text = json::dump(book.toJson());
        QVERIFY(
            text.endsWith(R"("gutenbergId":null,"styles":[{"style":"heading","start":0,"end":9,"level":2},)"
                          R"({"style":"italic","start":20,"end":25}]})"));
        const Book back = Book::fromJson(json::parse(text.toStdString()));
        QCOMPARE(back.styles, book.styles);
        QCOMPARE(back.content, book.content);
        // Written back again, byte for byte the same.
        QCOMPARE(json::dump(back.toJson()), text);
    }

    // A book's own contents travel with it the same way: written only when
    // there are some, read back as they were, positions kept inside the
    // content.
    void carriesContents()
    {
        Book book{u"b4"_s, u"T"_s, u"A"_s, u"One\n\nText.\n\nTwo\n\nMore."_s, BookSource::file, {}, {}};
        QVERIFY(!json::dump(book.toJson()).contains("contents"));
        book.contents = {{u"One"_s, 0, 0}, {u"A part"_s, 5, 1}, {u"Two"_s, 12, 0}};
        const QByteArray text = json::dump(book.toJson());
        QVERIFY(
            text.endsWith(R"("gutenbergId":null,"contents":[{"title":"One","position":0},)"
                          R"({"title":"A part","position":5,"depth":1},{"title":"Two","position":12}]})"));
        const Book back = Book::fromJson(json::parse(text.toStdString()));
        QCOMPARE(back.contents, book.contents);
        QCOMPARE(json::dump(back.toJson()), text);

        const Book cut = Book::fromJson(json::parse(
            R"({"id":"x","title":"T","author":"A","content":"0123","contents":[{"title":"Far","position":99,"depth":-3}]})"));
        QCOMPARE(cut.contents, (QList<ContentsItem>{{u"Far"_s, 4, 0}}));
    }

    void readsStyleRanges_data()
    {
        QTest::addColumn<QByteArray>("styles");
        QTest::addColumn<QList<StyleRange>>("ranges");
        const QList<StyleRange> none;
        QTest::newRow("missing") << QByteArray() << none;
        QTest::newRow("null") << QByteArray(R"(,"styles":null)") << none;
        QTest::newRow("empty") << QByteArray(R"(,"styles":[])") << none;
        QTest::newRow("every style, put in order")
            << QByteArray(
                   R"(,"styles":[{"style":"verse","start":3,"end":8},{"style":"bold","start":0,"end":2},)"
                   R"({"style":"smallCaps","start":0,"end":9},{"style":"blockQuote","start":1,"end":2},)"
                   R"({"style":"sceneBreak","start":9,"end":10},{"style":"italic","start":4,"end":5}]})")
            << QList<StyleRange>{{StyleKind::smallCaps, 0, 9, 0},  {StyleKind::bold, 0, 2, 0},
                                 {StyleKind::blockQuote, 1, 2, 0}, {StyleKind::verse, 3, 8, 0},
                                 {StyleKind::italic, 4, 5, 0},     {StyleKind::sceneBreak, 9, 10, 0}};
        // A later version's style is skipped, not a reason to lose the book.
        QTest::newRow("unknown style skipped")
            << QByteArray(
                   R"(,"styles":[{"style":"underline","start":0,"end":2},{"style":"bold","start":0,"end":2}])")
            << QList<StyleRange>{{StyleKind::bold, 0, 2, 0}};
        QTest::newRow("cut to the content")
            << QByteArray(
                   R"(,"styles":[{"style":"italic","start":-4,"end":99},{"style":"bold","start":12,"end":20}])")
            << QList<StyleRange>{{StyleKind::italic, 0, 10, 0}};
        QTest::newRow("empty and reversed ranges dropped")
            << QByteArray(
                   R"(,"styles":[{"style":"italic","start":4,"end":4},{"style":"bold","start":5,"end":2}])")
            << none;
        QTest::newRow("heading level kept in bounds")
            << QByteArray(R"(,"styles":[{"style":"heading","start":0,"end":3,"level":9},)"
                          R"({"style":"heading","start":4,"end":6}])")
            << QList<StyleRange>{{StyleKind::heading, 0, 3, 6}, {StyleKind::heading, 4, 6, 1}};
    }
    void readsStyleRanges()
    {
        QFETCH(QByteArray, styles);
        QFETCH(QList<StyleRange>, ranges);
        QByteArray text = R"({"id":"x","title":"T","author":"A","content":"0123456789")" + styles;
        if (!text.endsWith('}'))
            text += '}';
        const Book book = Book::fromJson(json::parse(text.toStdString()));
        QCOMPARE(book.styles, ranges);
        QCOMPARE(book.toJson().contains("styles"), !ranges.isEmpty());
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
        QTest::newRow("styles not an array")
            << QByteArray(R"({"id":"x","title":"T","author":"A","styles":{}})")
            << u"styles: expected an array or null, found an object"_s;
        QTest::newRow("style range without a start")
            << QByteArray(R"({"id":"x","title":"T","author":"A","styles":[{"style":"bold","end":2}]})")
            << u"start: expected an integer, found nothing"_s;
        QTest::newRow("style range not an object")
            << QByteArray(R"({"id":"x","title":"T","author":"A","styles":[3]})")
            << u"style range: expected an object, found an integer"_s;
        QTest::newRow("contents not an array")
            << QByteArray(R"({"id":"x","title":"T","author":"A","contents":"Chapter 1"})")
            << u"contents: expected an array or null, found a string"_s;
        QTest::newRow("contents entry without a position")
            << QByteArray(R"({"id":"x","title":"T","author":"A","contents":[{"title":"One"}]})")
            << u"position: expected an integer, found nothing"_s;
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
