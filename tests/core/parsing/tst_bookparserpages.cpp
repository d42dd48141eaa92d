#include "parsing/bookparserservice.h"

#include "fixtures.h"
#include "fonts/appfonts.h"
#include "pagination/pagecalculator.h"
#include "pagination/readingtextlayout.h"

#include <QCoroTask>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

// The plain-text, HTML and EPUB editions of one book must read alike: as many
// pages, within a small margin, at a wide and at a narrow layout. Header
// or licence text left in, paragraphs lost, or HTML whitespace read as
// text would each push the counts apart.
class TestBookParserPages : public QObject
{
    Q_OBJECT

    static qsizetype pageCount(const QString &content, double fontSize, QSizeF viewport)
    {
        const ReadingStyle style{AppFonts::literata(), fontSize, 1.7};
        return QCoro::waitFor(
                   PageCalculator::calculatePages(content, QMarginsF(24, 24, 24, 24), style, viewport))
            .size();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(AppFonts::registerAll()); }

    void editionsPaginateAlike_data()
    {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<QSizeF>("viewport");
        QTest::newRow("wide") << 18.0 << QSizeF(900, 700);
        QTest::newRow("narrow") << 16.0 << QSizeF(360, 640);
    }
    void editionsPaginateAlike()
    {
        QFETCH(double, fontSize);
        QFETCH(QSizeF, viewport);
        const BookParserService parser;
        const Book plain = QCoro::waitFor(
            parser.parsePlainText(QString::fromUtf8(readFixture(u"books/pg1342.txt"_s)), u"pg1342.txt"_s));
        const Book html = QCoro::waitFor(parser.parseHtml(
            QString::fromUtf8(readFixture(u"books/pg1342-images.html"_s)), u"pg1342.html"_s));
        const qsizetype plainPages = pageCount(plain.content, fontSize, viewport);
        const qsizetype htmlPages = pageCount(html.content, fontSize, viewport);
        qInfo("plain %lld pages, html %lld pages", qlonglong(plainPages), qlonglong(htmlPages));
        QVERIFY(plainPages > 100);
        const double difference = std::abs(double(plainPages - htmlPages)) / double(plainPages);
        QVERIFY2(difference <= 0.08, qPrintable(u"%1 against %2 pages"_s.arg(plainPages).arg(htmlPages)));
        // The EPUB editions, Gutenberg's and a volunteer edition's, within
        // 5% of the plain text's novel. The plain text is the illustrated
        // printing of 1894, which opens with a critic's preface of some
        // 33,000 characters that neither EPUB has: it is counted from the
        // novel's first sentence.
        const qsizetype novel = plain.content.indexOf(u"It is a truth universally acknowledged"_s);
        QVERIFY(novel > 0);
        const qsizetype novelPages = pageCount(plain.content.sliced(novel), fontSize, viewport);
        for (const QString &file : {u"pg1342.epub"_s, u"se_pride-and-prejudice.epub"_s}) {
            const Book epub = QCoro::waitFor(parser.parseEpub(readFixture(u"books/"_s + file), file));
            const qsizetype epubPages = pageCount(epub.content, fontSize, viewport);
            qInfo("%s %lld pages, plain text from the novel's start %lld", qPrintable(file),
                  qlonglong(epubPages), qlonglong(novelPages));
            const double apart = std::abs(double(novelPages - epubPages)) / double(novelPages);
            QVERIFY2(apart <= 0.05,
                     qPrintable(u"%1: %2 against %3 pages"_s.arg(file).arg(epubPages).arg(novelPages)));
        }
    }
};

QTEST_MAIN(TestBookParserPages)
#include "tst_bookparserpages.moc"
