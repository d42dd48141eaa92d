#include "fixtures.h"
#include "fonts/appfonts.h"
#include "pagination/displaytext.h"
#include "pagination/linekeeping.h"
#include "pagination/pageaudit.h"
#include "pagination/pagecalculator.h"
#include "pagination/pagegeometry.h"
#include "pagination/readingtextlayout.h"
#include "parsing/bookparserservice.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QMarginsF padding(24, 24, 24, 24);

ReadingStyle styleOf(double fontSize)
{
    return ReadingStyle{AppFonts::literata(), fontSize, 1.7};
}

QString bookContent(const QString &fileName)
{
    const QString text = QString::fromUtf8(readFixture(u"books/"_s + fileName));
    const BookParserService parser;
    const bool html = fileName.endsWith(u".html"_s);
    return QCoro::waitFor(html ? parser.parseHtml(text, fileName) : parser.parsePlainText(text, fileName))
        .content;
}

// Lines of `source` set alone in display form.
int linesOf(const QString &source, const ReadingStyle &style, double width)
{
    return ReadingTextLayout::countLines(processTextForDisplay(source), style, width);
}

QString sentences(int count, const QString &word)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(i % 9 == 8 ? word + u'.' : word);
    return words.join(u' ');
}

} // namespace

class TestLineKeeping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(AppFonts::registerAll()); }

    // Real books at the sizes a reader sets: no page ends with a paragraph's
    // first line alone, none starts with its last line alone, and the pages
    // still cover the text, in order, none empty.
    void booksLeaveNoLineAlone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<QSizeF>("viewport");
        const QStringList files{u"pg84.txt"_s, u"pg1342.txt"_s, u"pg11-images.html"_s, u"pg1513.txt"_s};
        const QList<std::pair<double, QSizeF>> layouts{
            {18, QSizeF(560, 660)}, {18, QSizeF(600, 600)}, {22, QSizeF(1000, 700)}};
        for (const QString &file : files) {
            for (const auto &[size, viewport] : layouts)
                QTest::addRow("%s at %gx%g", qPrintable(file), viewport.width(), viewport.height())
                    << file << size << viewport;
        }
    }
    void booksLeaveNoLineAlone()
    {
        QFETCH(QString, file);
        QFETCH(double, fontSize);
        QFETCH(QSizeF, viewport);
        const QString text = bookContent(file);
        const ReadingStyle style = styleOf(fontSize);
        const QList<PageBounds> pages =
            QCoro::waitFor(PageCalculator::calculatePages(text, padding, style, viewport));
        QVERIFY(!pages.isEmpty());
        QCOMPARE(pages.first().startChar, 0);
        QCOMPARE(pages.last().endChar, text.size());
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QVERIFY(pages[i].endChar > pages[i].startChar);
            if (i > 0)
                QCOMPARE(pages[i].startChar, pages[i - 1].endChar);
        }
        const double width = PageGeometry::of(padding, style, viewport).contentWidth;
        const StrandedLines stranded = findStrandedLines(text, pages, style, width);
        QVERIFY2(
            stranded.firstLineAtFoot.isEmpty(),
            qPrintable(u"%1 pages end with a first line, as page %2"_s.arg(stranded.firstLineAtFoot.size())
                           .arg(stranded.firstLineAtFoot.value(0) + 1)));
        QVERIFY2(
            stranded.lastLineAtHead.isEmpty(),
            qPrintable(u"%1 pages start with a last line, as page %2"_s.arg(stranded.lastLineAtHead.size())
                           .arg(stranded.lastLineAtHead.value(0) + 1)));
    }

    // Made-up pages: the audit sees a first line left at a page's foot and
    // a last line at a page's head, and nothing where paragraphs end with
    // their pages.
    void auditSeesLinesLeftAlone()
    {
        const ReadingStyle style = styleOf(18);
        const double width = 400;
        const QString first = sentences(60, u"word"_s);
        const QString second = sentences(60, u"other"_s);
        const QString text = first + u"\n\n"_s + second;
        QVERIFY(linesOf(first, style, width) >= 4);
        const qsizetype secondStart = first.size() + 2;

        // The second paragraph's first word alone at the foot of page 1.
        const qsizetype afterWord = secondStart + 6; // "other "
        StrandedLines found = findStrandedLines(
            text, {PageBounds{0, afterWord}, PageBounds{afterWord, text.size()}}, style, width);
        QCOMPARE(found.firstLineAtFoot, QList<qsizetype>{0});
        QVERIFY(found.lastLineAtHead.isEmpty());

        // The first paragraph's last word alone at the head of page 2.
        const qsizetype lastWord = first.lastIndexOf(u' ') + 1;
        QCOMPARE(linesOf(first.left(lastWord), style, width), linesOf(first, style, width));
        found = findStrandedLines(text, {PageBounds{0, lastWord}, PageBounds{lastWord, text.size()}}, style,
                                  width);
        QCOMPARE(found.lastLineAtHead, QList<qsizetype>{1});
        QVERIFY(found.firstLineAtFoot.isEmpty());

        // Pages that end with their paragraphs.
        found = findStrandedLines(text, {PageBounds{0, secondStart}, PageBounds{secondStart, text.size()}},
                                  style, width);
        QVERIFY(found.firstLineAtFoot.isEmpty());
        QVERIFY(found.lastLineAtHead.isEmpty());
    }

    // Where a page found by the search ends, and where it ends once its
    // lines keep together.
    void pageEndsMoveBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("found");
        QTest::addColumn<qsizetype>("expected");
        QTest::addColumn<double>("height");
        const QString first = sentences(60, u"word"_s);
        const QString second = sentences(60, u"other"_s);
        const QString text = first + u"\n\n"_s + second;
        const qsizetype secondStart = first.size() + 2;
        // Its first word only: the paragraph goes over whole.
        QTest::newRow("first line alone") << text << secondStart + 6 << secondStart << 600.0;
        // At a blank line: nothing moves.
        QTest::newRow("paragraph ends") << text << secondStart << secondStart << 600.0;
        QTest::newRow("blank line follows")
            << text << qsizetype(first.size() + 1) << qsizetype(first.size() + 1) << 600.0;
        // The text's end: nothing moves.
        QTest::newRow("last page") << text << text.size() << text.size() << 600.0;
        // The page is one paragraph: its lines stay, whatever follows.
        QTest::newRow("one paragraph, first line") << second << qsizetype(6) << qsizetype(6) << 600.0;
        // A page of three lines is left as found.
        QTest::newRow("short page") << text << secondStart + 6 << secondStart + 6 << 3 * 18 * 1.7;
    }
    void pageEndsMoveBack()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, found);
        QFETCH(qsizetype, expected);
        QFETCH(double, height);
        QCOMPARE(keepLinesTogether(text, 0, found, styleOf(18), 400, height), expected);
    }

    // A last line alone at the next page's head: the page gives up its last
    // line of the paragraph, so two lines go over, and each page then holds
    // two or more of the paragraph's lines.
    void lastLineTakesAnotherAlong()
    {
        const ReadingStyle style = styleOf(18);
        const double width = 400;
        const QString first = sentences(60, u"word"_s);
        const QString text = first + u"\n\n"_s + sentences(60, u"other"_s);
        // The search ends pages at a line's start: here, the paragraph's last.
        ReadingTextLayout layout(processTextForDisplay(first), style, width);
        layout.addAllLines();
        const qsizetype lastLine = layout.lineStart(layout.lineCount() - 1) - displayIndent.size();
        QCOMPARE(linesOf(first.mid(lastLine), style, width), 1);
        const qsizetype end = keepLinesTogether(text, 0, lastLine, style, width, 600);
        QVERIFY2(end < lastLine, qPrintable(QString::number(end)));
        QVERIFY(linesOf(first.left(end), style, width) >= 2);
        QCOMPARE(linesOf(first.mid(end), style, width), 2);
        // A line start: the page ends after a space.
        QCOMPARE(first.at(end - 1), u' ');
    }
};

QTEST_MAIN(TestLineKeeping)
#include "tst_linekeeping.moc"
