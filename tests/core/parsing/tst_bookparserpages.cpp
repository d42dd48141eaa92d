#include "parsing/bookparserservice.h"

#include "fixtures.h"
#include "fonts/appfonts.h"
#include "pagination/pagecalculator.h"
#include "pagination/readingtextlayout.h"

#include <QCoroTask>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

// The plain-text and HTML editions of one book must read alike: as many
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
    }
};

QTEST_MAIN(TestBookParserPages)
#include "tst_bookparserpages.moc"
