/*
 * Runs PageCalculator on text built in the file or read from fixture books, with the Literata font
 * and 24-pixel padding on every side. pagesOf wraps the asynchronous calculatePages and waits for
 * its result; coverageProblem checks that the pages run without gaps from 0 to the text's end. The
 * tests cover the geometry estimate, that each page fits and is as full as it can be, cuts inside
 * long tokens, areas too small to hold a line, font size clamping, line layout and drawing,
 * yielding to the event loop, and the comfortable measure. initTestCase must register the fonts
 * before any layout is done.
 */
#include "fixtures.h"
#include "fonts/appfonts.h"
#include "pagination/displaytext.h"
#include "pagination/linekeeping.h"
#include "pagination/pagecalculator.h"
#include "pagination/pagegeometry.h"
#include "pagination/readingtextlayout.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QMarginsF padding(24, 24, 24, 24);

ReadingStyle literata(double fontSize)
{
    return ReadingStyle{AppFonts::literata(), fontSize, 1.7};
}

// QCoro::waitFor runs an event loop until the task finishes, so the calculator's turns for the
// event loop happen inside this call.
QList<PageBounds> pagesOf(const QString &text, double fontSize, QSizeF viewport)
{
    return QCoro::waitFor(PageCalculator::calculatePages(text, padding, literata(fontSize), viewport));
}

// Contiguous from 0 to the text's end, no page empty.
QString coverageProblem(const QList<PageBounds> &pages, qsizetype length)
{
    // The next page must start where the previous one ended, beginning at 0; an empty result means
    // no problem was found.
    qsizetype expected = 0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // A page that starts anywhere else, or has no characters, is reported with its index and
        // bounds.
        if (pages[i].startChar != expected || pages[i].endChar <= pages[i].startChar)
            return u"page %1 is %2-%3"_s.arg(i).arg(pages[i].startChar).arg(pages[i].endChar);
        expected = pages[i].endChar;
    }
    // After the last page, the pages must end at the text's length. With no pages, only a length
    // of 0 passes.
    return expected == length ? QString() : u"pages end at %1 of %2"_s.arg(expected).arg(length);
}

QString words(int count)
{
    static const QStringList pool = {u"the"_s, u"river"_s,    u"ran"_s, u"slowly"_s, u"under"_s,
                                     u"old"_s, u"bridges,"_s, u"and"_s, u"nobody"_s, u"watched."_s};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(pool[(i * 7 + i / 3) % pool.size()]);
    return out.join(u' ');
}

} // namespace

// The page calculator's production path on its own: the estimate, the page
// invariants, measurement, small areas, and its turns for the event loop.
class TestPageCalculator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(AppFonts::registerAll()); }

    void estimateBoundsTheWindow()
    {
        const PageGeometry geometry = PageGeometry::of(padding, literata(20), QSizeF(400, 300));
        // The content area is the viewport less 24 pixels of padding on each side: 400 − 48 = 352
        // and 300 − 48 = 252.
        QCOMPARE(geometry.contentWidth, 352.0);
        QCOMPARE(geometry.contentHeight, 252.0);
        QCOMPARE(geometry.charsPerLine, 35);
        QCOMPARE(geometry.linesPerPage, 7);
        // The estimate is the characters of one line times the lines of one page: 35 × 7 = 245.
        QCOMPARE(geometry.estimate, 245);
    }

    void emptyTextHasNoPages() { QVERIFY(pagesOf(QString(), 18, QSizeF(800, 600)).isEmpty()); }

    void shortTextIsOnePage()
    {
        const QString text = u"A short note.\n\nWith two paragraphs."_s;
        // Text that fits yields one page spanning the whole text.
        QCOMPARE(pagesOf(text, 18, QSizeF(800, 600)), (QList<PageBounds>{{0, text.size()}}));
        const QString blank = u" \n\n \n"_s;
        // Text made only of whitespace still gets one page covering it, unlike the empty text
        // above.
        QCOMPARE(pagesOf(blank, 18, QSizeF(800, 600)), (QList<PageBounds>{{0, blank.size()}}));
    }

    // Each page's display form fits, the next character would not have, and
    // a page ends right after a space or line feed when one is in reach.
    void pagesFillTheArea_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<QSizeF>("viewport");

        QString prose;
        // Twelve paragraphs of growing length, from 40 to 183 words, so that paragraphs both fit
        // within a page and run across page breaks.
        for (int i = 0; i < 12; ++i)
            prose += words(40 + i * 13) + u"\n\n"_s;
        QTest::newRow("prose 18") << prose << 18.0 << QSizeF(500, 400);
        QTest::newRow("prose 14 narrow") << prose << 14.0 << QSizeF(260, 330);
        QString verse;
        // Short lines split by single line feeds, with a blank line after every fourth, so that
        // most breaks fall on forced line ends.
        for (int i = 0; i < 80; ++i)
            verse += words(3 + i % 6) + (i % 4 == 3 ? u"\n\n"_s : u"\n"_s);
        QTest::newRow("verse") << verse << 16.0 << QSizeF(420, 300);
    }
    void pagesFillTheArea()
    {
        QFETCH(QString, text);
        QFETCH(double, fontSize);
        QFETCH(QSizeF, viewport);
        const ReadingStyle style = literata(fontSize);
        const PageGeometry geometry = PageGeometry::of(padding, style, viewport);
        const QList<PageBounds> pages = pagesOf(text, fontSize, viewport);
        // More than two pages, so that some page other than the first is checked too.
        QVERIFY(pages.size() > 2);
        QCOMPARE(coverageProblem(pages, text.size()), QString());
        // The last page is skipped, since it ends at the text's end and need not be full.
        for (qsizetype i = 0; i + 1 < pages.size(); ++i) {
            const QStringView page =
                QStringView(text).sliced(pages[i].startChar, pages[i].endChar - pages[i].startChar);
            QVERIFY2(PageCalculator::_measureTextHeight(page, style, geometry.contentWidth) <=
                         geometry.contentHeight,
                     qPrintable(u"page %1 overflows"_s.arg(i)));
            const QChar last = page.back();
            QVERIFY2(last == u' ' || last == u'\n', qPrintable(u"page %1 ends inside a word"_s.arg(i)));
            // The search's page is as long as it can be: the next word would
            // not have fitted. The page then ends there, or earlier where a
            // paragraph's first or last line would be left alone.
            const qsizetype window = std::min(text.size() - pages[i].startChar, 2 * geometry.estimate);
            const qsizetype found =
                pages[i].startChar + PageCalculator::_findPageBreak(
                                         QStringView(text).sliced(pages[i].startChar, window), style,
                                         geometry.estimate, geometry.contentWidth, geometry.contentHeight);
            // The page's real end must equal the raw break once keepLinesTogether has moved it
            // back.
            QCOMPARE(pages[i].endChar, keepLinesTogether(text, pages[i].startChar, found, style,
                                                         geometry.contentWidth, geometry.contentHeight));
            // The longer text runs from the raw break to the end of the next word, so adding one
            // whole word must overflow the area.
            qsizetype nextEnd = found;
            while (nextEnd < text.size() && text[nextEnd] != u' ' && text[nextEnd] != u'\n')
                ++nextEnd;
            const QStringView longer =
                QStringView(text).sliced(pages[i].startChar, nextEnd - pages[i].startChar);
            QVERIFY2(PageCalculator::_measureTextHeight(longer, style, geometry.contentWidth) >
                         geometry.contentHeight,
                     qPrintable(u"page %1 could have held another word"_s.arg(i)));
        }
    }

    // Without a space or line feed, a page ends where the measurement put it.
    void longTokenIsCutAtTheMeasuredLength()
    {
        // 3000 characters with no space or line feed, so no word boundary is in reach.
        const QString token = QString(3000, u'm');
        const ReadingStyle style = literata(20);
        const PageGeometry geometry = PageGeometry::of(padding, style, QSizeF(300, 200));
        const QList<PageBounds> pages = pagesOf(token, 20, QSizeF(300, 200));
        QCOMPARE(coverageProblem(pages, token.size()), QString());
        QVERIFY(pages.size() > 10);
        const qsizetype first = pages[0].endChar;
        // The first page's length is the most that fits: one character more must be too tall.
        QVERIFY(PageCalculator::_measureTextHeight(QStringView(token).first(first), style,
                                                   geometry.contentWidth) <= geometry.contentHeight);
        QVERIFY(PageCalculator::_measureTextHeight(QStringView(token).first(first + 1), style,
                                                   geometry.contentWidth) > geometry.contentHeight);
    }

    // An area that holds no line, or no character, is measured as one that
    // holds one line of one character: pages stay contiguous and non-empty,
    // and the calculation ends.
    void areaTooSmall_data()
    {
        QTest::addColumn<QSizeF>("viewport");
        QTest::addColumn<qsizetype>("minimumPages");
        // 400 by 60 leaves 12 pixels of height after padding, less than one line. The minimum page
        // counts follow from the 30-word text splitting into smaller pieces as the area shrinks.
        QTest::newRow("no line high") << QSizeF(400, 60) << qsizetype(4);
        QTest::newRow("no character wide") << QSizeF(40, 400) << qsizetype(10);
        QTest::newRow("nothing") << QSizeF(0, 0) << qsizetype(100);
        QTest::newRow("negative") << QSizeF(-50, -10) << qsizetype(100);
    }
    void areaTooSmall()
    {
        QFETCH(QSizeF, viewport);
        QFETCH(qsizetype, minimumPages);
        const QString text = words(20) + u"\n\n"_s + words(5);
        const QList<PageBounds> pages = pagesOf(text, 18, viewport);
        QCOMPARE(coverageProblem(pages, text.size()), QString());
        QVERIFY2(pages.size() >= minimumPages, qPrintable(QString::number(pages.size())));
        const ReadingStyle style = literata(18);
        const PageGeometry geometry = PageGeometry::of(padding, style, viewport);
        // The geometry is raised to at least 9 pixels wide and one line pitch high, whatever the
        // viewport.
        QVERIFY(geometry.contentWidth >= 9 && geometry.contentHeight >= style.linePitch());
        for (const PageBounds &page : pages) {
            const QStringView pageText =
                QStringView(text).sliced(page.startChar, page.endChar - page.startChar);
            // A single character may overflow an area too small to hold it; every longer page must
            // fit.
            QVERIFY(pageText.size() == 1 ||
                    PageCalculator::_measureTextHeight(pageText, style, geometry.contentWidth) <=
                        geometry.contentHeight);
        }
    }

    // A size from an import can be fractional, or nonsense.
    void fontSizes_data()
    {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<double>("pitch");
        QTest::newRow("whole") << 18.0 << 18 << 1.7 * 18.0;
        // The pixel size is rounded to the nearest whole number, while the pitch stays 1.7 times
        // the unrounded size: 17.3 gives 17 pixels and 29.41.
        QTest::newRow("fraction rounds down") << 17.3 << 17 << 1.7 * 17.3;
        QTest::newRow("fraction rounds up") << 17.5 << 18 << 1.7 * 17.5;
        // Zero, negative and NaN sizes become 1 pixel, with a pitch of 1.7 × 1.
        QTest::newRow("zero") << 0.0 << 1 << 1.7;
        QTest::newRow("negative") << -12.0 << 1 << 1.7;
        // A huge size is clamped to 1000 pixels, and the pitch to 1700.
        QTest::newRow("huge") << 1e9 << 1000 << 1700.0;
        QTest::newRow("not a number") << std::nan("") << 1 << 1.7;
    }
    void fontSizes()
    {
        QFETCH(double, fontSize);
        QFETCH(int, pixelSize);
        QFETCH(double, pitch);
        const ReadingStyle style = literata(fontSize);
        QCOMPARE(style.font().pixelSize(), pixelSize);
        QCOMPARE(style.font().family(), AppFonts::literata());
        QCOMPARE(style.linePitch(), pitch);
        // The width of 100 pitches is wide enough that only the two line feeds break lines, so the
        // layout is exactly three pitches high.
        ReadingTextLayout layout(u"    One\nTwo\nThree"_s, style, 100 * pitch);
        layout.addAllLines();
        QCOMPARE(layout.height(), 3 * pitch);
        // Even at clamped sizes the calculator must still cover the text without gaps.
        QCOMPARE(coverageProblem(pagesOf(words(30), fontSize, QSizeF(300, 300)), words(30).size()),
                 QString());
    }

    // Line feeds of the display form are forced breaks; lines wrap at the
    // width; the indent counts.
    void layoutLines()
    {
        const ReadingStyle style = literata(18);
        // The empty line between the two line feeds counts as a line, so four in all.
        QCOMPARE(ReadingTextLayout::countLines(u"a\nb\n\nc"_s, style, 500), 4);
        // Empty text still counts one line.
        QCOMPARE(ReadingTextLayout::countLines(QString(), style, 500), 1);
        const QString line = u"Measure twice, cut once."_s;
        ReadingTextLayout probe(line, style, 10000);
        probe.addAllLines();
        // The advance of the whole line sets a width that holds it with one pixel to spare.
        const qreal width = probe.advanceTo(0, int(line.size()));
        QCOMPARE(ReadingTextLayout::countLines(line, style, width + 1), 1);
        // The four-space indent pushes the same words past that width, so they wrap onto a second
        // line.
        QCOMPARE(ReadingTextLayout::countLines(u"    "_s + line, style, width + 1), 2);
    }

    // What is drawn stays inside what was measured.
    void drawingStaysInsideTheMeasuredHeight()
    {
        const ReadingStyle style = literata(24);
        // Capitals and letters with descenders are used so that the ink reaches as high and as low
        // as the font's lines go.
        const QString text =
            processTextForDisplay(u"Quietly, gyrating jugglers\n\nqueued; Jupiter's glyphs"_s);
        ReadingTextLayout layout(text, style, 260);
        layout.addAllLines();
        QVERIFY(layout.lineCount() >= 3);
        // The measured height is rounded up to whole pixels, and 30 pixels of margin are left
        // above and below.
        const int height = int(std::ceil(layout.height()));
        QImage image(300, height + 60, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setPen(Qt::black);
            layout.draw(&painter, QPointF(0, 30));
        }
        int top = image.height();
        int bottom = -1;
        // For each row, the first dark pixel marks the row as inked; top keeps the first such row
        // and bottom the last.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    top = std::min(top, y);
                    bottom = y;
                    break;
                }
            }
        }
        // All ink must lie from the drawing origin at 30 to just before 30 plus the measured
        // height.
        QVERIFY2(top >= 30 && bottom < 30 + height,
                 qPrintable(u"ink %1-%2, measured 30-%3"_s.arg(top).arg(bottom).arg(30 + height)));
    }

    // After every fifth page the calculation gives the event loop a turn.
    void yieldsEveryFifthPage()
    {
        const QString text = words(2000);
        QList<qsizetype> yields;
        bool timerFired = false;
        qsizetype yieldsWhenTimerFired = -1;
        // A zero-delay timer fires only once control returns to the event loop, so it shows when
        // the task first gives up its turn.
        QTimer::singleShot(0, this, [&] {
            timerFired = true;
            yieldsWhenTimerFired = yields.size();
        });
        QCoro::Task<QList<PageBounds>> task = PageCalculator::calculatePages(
            text, padding, literata(18), QSizeF(400, 300), [&](qsizetype pages) { yields.append(pages); });
        // The task ran up to its first turn and no further.
        QVERIFY(!task.isReady());
        QCOMPARE(yields, QList<qsizetype>{5});
        // The callback has run but the event loop has not, so the timer is still waiting.
        QVERIFY(!timerFired);
        const QList<PageBounds> pages = QCoro::waitFor(std::move(task));
        QVERIFY(timerFired);
        // waitFor's event loop runs the timer after the first yield and before the second.
        QCOMPARE(yieldsWhenTimerFired, 1);
        QVERIFY(pages.size() > 20);
        // One yield per complete run of five pages: 23 pages, for example, give 4 yields, after
        // pages 5, 10, 15 and 20.
        QCOMPARE(yields.size(), pages.size() / 5);
        for (qsizetype i = 0; i < yields.size(); ++i)
            QCOMPARE(yields[i], 5 * (i + 1));
    }

    // A column of the comfortable measure holds the 60 to 75 characters a
    // line of real prose should, at any reading size, in prose other than
    // the sample it was measured on.
    void comfortableMeasure_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("from");
        QTest::addColumn<double>("fontSize");
        for (const double size : {12.0, 18.0, 26.0, 40.0}) {
            QTest::addRow("pg84 at %g", size) << u"pg84.txt"_s << u"I am by birth a Genevese"_s << size;
            QTest::addRow("pg1342 at %g", size) << u"pg1342.txt"_s << u"It is a truth universally"_s << size;
        }
    }
    void comfortableMeasure()
    {
        QFETCH(QString, book);
        QFETCH(QString, from);
        QFETCH(double, fontSize);
        // CRs are removed so that paragraphs can be found by splitting on two line feeds.
        const QString source = QString::fromUtf8(readFixture(u"books/"_s + book)).remove(u'\r');
        const qsizetype start = source.indexOf(from);
        QVERIFY(start >= 0);
        // Some pages of narrative, the source's line breaks inside a
        // paragraph joined as the parser joins them.
        QStringList paragraphs = source.mid(start, 12000).split(u"\n\n"_s);
        // The slice of 12000 characters may end partway through a paragraph, so the last piece is
        // dropped.
        paragraphs.removeLast();
        for (QString &paragraph : paragraphs)
            paragraph = paragraph.simplified();
        const QString display = processTextForDisplay(paragraphs.join(u"\n\n"_s));

        const ReadingStyle style = literata(fontSize);
        const double width = style.measureWidth();
        // The measure is a whole number of pixels.
        QCOMPARE(width, std::ceil(width));
        ReadingTextLayout layout(display, style, width);
        layout.addAllLines();
        // Lines that end a paragraph are short by nature; the others are
        // as full as the width allows.
        qsizetype characters = 0;
        int lines = 0;
        // The last line is left out, and so is any line that ends in a line feed, since a
        // paragraph's last line is short.
        for (int line = 0; line + 1 < layout.lineCount(); ++line) {
            const int end = layout.lineStart(line + 1);
            if (display[end - 1] == u'\n')
                continue;
            characters += end - layout.lineStart(line);
            ++lines;
        }
        QVERIFY(lines > 40);
        const double perLine = double(characters) / lines;
        // The average over full lines must lie between 62 and 75 characters.
        QVERIFY2(perLine >= 62 && perLine <= 75, qPrintable(QString::number(perLine)));
    }
};

QTEST_MAIN(TestPageCalculator)
#include "tst_pagecalculator.moc"
