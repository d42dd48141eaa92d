#include "fixtures.h"
#include "fonts/appfonts.h"
#include "models/layoutconfig.h"
#include "page/textpagepainter.h"
#include "pagination/displaytext.h"
#include "pagination/pagecalculator.h"
#include "pagination/pagegeometry.h"
#include "pagination/readingtextlayout.h"
#include "parsing/bookparserservice.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Shortened so that a test's long presses take little time; the painter
// reads the platform's value at every press.
constexpr int holdInterval = 200;

// A touch screen, made once: fingers on it reach items that take no touch
// as mouse events marked with this device.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// Three paragraphs, each several lines long at the test page's width.
const QString sampleText =
    u"It was on a dreary night of November that I beheld the accomplishment of my toils. With an anxiety "
    "that almost amounted to agony, I collected the instruments of life around me, that I might infuse a "
    "spark of being into the lifeless thing that lay at my feet.\n\n"
    "It was already one in the morning; the rain pattered dismally against the panes, and my candle was "
    "nearly burnt out, when, by the glimmer of the half-extinguished light, I saw the dull yellow eye of "
    "the creature open.\n\n"
    "How can I describe my emotions at this catastrophe, or how delineate the wretch whom with such "
    "infinite pains and care I had endeavoured to form?"_s;

// Counts its paintings.
class CountingPainter : public TextPagePainter
{
public:
    using TextPagePainter::TextPagePainter;
    void paint(QPainter *painter) override
    {
        ++paints;
        TextPagePainter::paint(painter);
    }
    int paints = 0;
};

// A painter filling a window of its own, configured as the reader
// configures it, driven by the mouse.
struct PageWindow
{
    explicit PageWindow(QSizeF size, const QString &text = sampleText, double fontSize = 18)
    {
        window.setColor(Qt::white);
        window.resize(size.toSize());
        painter = new CountingPainter(window.contentItem());
        painter->setSize(size);
        painter->setText(text);
        painter->setFontSize(fontSize);
        painter->setTextColor(Qt::black);
        painter->setSelectionColor(QColor(0, 200, 0, 77));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("window not exposed");
    }

    [[nodiscard]] double pitch() const { return painter->fontSize() * painter->lineHeight(); }
    // A point inside line `line`, in the painter's coordinates.
    [[nodiscard]] QPointF onLine(int line, double x = 60) const
    {
        return {painter->leftPadding() + x, painter->topPadding() + (line + 0.5) * pitch()};
    }
    [[nodiscard]] QPoint scene(QPointF local) const { return painter->mapToScene(local).toPoint(); }

    // Mouse or finger, as `finger` says.
    void press(QPointF at, bool finger = false)
    {
        if (finger)
            QTest::touchEvent(&window, touchScreen()).press(0, scene(at), &window);
        else
            QTest::mousePress(&window, Qt::LeftButton, {}, scene(at));
    }
    void moveTo(QPointF at, bool finger)
    {
        if (finger)
            QTest::touchEvent(&window, touchScreen()).move(0, scene(at), &window);
        else
            moveTo(at);
    }
    void release(QPointF at, bool finger)
    {
        if (finger)
            QTest::touchEvent(&window, touchScreen()).release(0, scene(at), &window);
        else
            release(at);
    }
    void moveTo(QPointF at) { QTest::mouseMove(&window, scene(at)); }
    void release(QPointF at) { QTest::mouseRelease(&window, Qt::LeftButton, {}, scene(at)); }
    static void hold() { QTest::qWait(holdInterval + 150); }

    void longPress(QPointF at, const QList<QPointF> &moves = {})
    {
        press(at);
        hold();
        QPointF last = at;
        for (const QPointF &move : moves) {
            moveTo(move);
            last = move;
        }
        release(last);
    }
    void tap(QPointF at) { QTest::mouseClick(&window, Qt::LeftButton, {}, scene(at)); }

    // The range of a laid-out line as the line starts give it: up to the
    // next line's start, less the line feed that ends a paragraph.
    [[nodiscard]] std::pair<int, int> lineRange(int line) const
    {
        const QList<int> starts = painter->lineStarts();
        const QString &text = painter->processedText();
        int end = line + 1 < starts.size() ? starts[line + 1] : int(text.size());
        if (end > starts[line] && text[end - 1] == u'\n')
            --end;
        return {starts[line], end};
    }
    [[nodiscard]] QString textOf(std::pair<int, int> range) const
    {
        return painter->processedText().mid(range.first, range.second - range.first);
    }

    QQuickWindow window;
    CountingPainter *painter = nullptr;
};

QString bookContent(const QString &fileName)
{
    const QString text = QString::fromUtf8(readFixture(u"books/"_s + fileName));
    return QCoro::waitFor(BookParserService().parsePlainText(text, fileName)).content;
}

using Range = std::optional<std::pair<int, int>>;

// A range as failure messages show it.
QString show(const Range &range)
{
    return range ? u"[%1, %2)"_s.arg(range->first).arg(range->second) : u"none"_s;
}

bool isInk(QRgb pixel)
{
    return qGray(pixel) < 160;
}

bool isSelectionColoured(QRgb pixel)
{
    return qGreen(pixel) > qRed(pixel) + 30 && qGreen(pixel) > qBlue(pixel) + 30;
}

} // namespace

class TestTextPagePainter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void pagesMatchCalculator_data();
    void pagesMatchCalculator();

    void justifiedLinesMeetTheRightEdge_data();
    void justifiedLinesMeetTheRightEdge();
    void highlight_data();
    void highlight();
    void pressKinds_data();
    void pressKinds();
    void tapClearsWithoutReport();
    void highlightAcrossParagraphEnd();
    void newConfiguration_data();
    void newConfiguration();

    void highlightIsPainted();
    void repaintsOnlyVisibleChanges_data();
    void repaintsOnlyVisibleChanges();
    void sizeChangeShowsLastPainting_data();
    void sizeChangeShowsLastPainting();

    void dragInPageView_data();
    void dragInPageView();
};

void TestTextPagePainter::initTestCase()
{
    QVERIFY(AppFonts::registerAll());
    QGuiApplication::styleHints()->setMousePressAndHoldInterval(holdInterval);
}

// Every page the calculator made is laid out by the painter in the lines the
// calculator's measurement saw, and none is drawn below the page area.
void TestTextPagePainter::pagesMatchCalculator_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QSizeF>("viewport");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<int>("paintEvery"); // every n-th page is also painted and inspected

    QTest::newRow("pg84 800x600 at 18") << u"pg84.txt"_s << QSizeF(800, 600) << 18.0 << 20;
    QTest::newRow("pg1342 420x700 at 22") << u"pg1342.txt"_s << QSizeF(420, 700) << 22.0 << 60;
    QTest::newRow("pg2650 1000x420 at 14.5") << u"pg2650.txt"_s << QSizeF(1000, 420) << 14.5 << 40;
}

void TestTextPagePainter::pagesMatchCalculator()
{
    QFETCH(QString, book);
    QFETCH(QSizeF, viewport);
    QFETCH(double, fontSize);
    QFETCH(int, paintEvery);

    const LayoutConfig config{fontSize, 1.7, 24, 24, viewport.width(), viewport.height()};
    const ReadingStyle style = ReadingStyle::forLayout(config);
    const PageGeometry geometry = PageGeometry::of(config.padding(), style, config.viewportSize());
    const QString content = bookContent(book);
    const QList<PageBounds> pages = QCoro::waitFor(
        PageCalculator::calculatePages(content, config.padding(), style, config.viewportSize()));
    QVERIFY(pages.size() > 20);

    PageWindow page(viewport, QString(), fontSize);
    const double areaBottom = viewport.height() - config.paddingVertical;
    int notStartingParagraph = 0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString text = PageCalculator::getPageText(content, pages[i]);
        const bool indent = startsAtParagraphBoundary(content, pages[i].startChar);
        page.painter->setText(text);
        page.painter->setIndentFirstParagraph(indent);

        // The lines of the page's display form as the calculator lays text
        // out: its style, its content width.
        ReadingTextLayout measured(processTextForDisplay(text, indent), style, geometry.contentWidth);
        measured.addAllLines();
        QList<int> measuredStarts;
        for (int line = 0; line < measured.lineCount(); ++line)
            measuredStarts.append(measured.lineStart(line));
        QCOMPARE(page.painter->lineStarts(), measuredStarts);

        const double height = page.painter->lineCount() * style.linePitch();
        QVERIFY2(height <= geometry.contentHeight, qPrintable(u"page %1 is %2 tall"_s.arg(i).arg(height)));
        if (indent) {
            // Measured in the very form it is drawn in.
            QCOMPARE(height, PageCalculator::_measureTextHeight(text, style, geometry.contentWidth));
        } else {
            ++notStartingParagraph;
            QVERIFY(height <= PageCalculator::_measureTextHeight(text, style, geometry.contentWidth));
        }

        if (i % paintEvery == 0 || i == pages.size() - 1) {
            const QImage image = page.window.grabWindow();
            QCOMPARE(image.size(), viewport.toSize());
            int lowestInk = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (isInk(image.pixel(x, y)))
                        lowestInk = y;
                }
            }
            QVERIFY2(lowestInk > 0, qPrintable(u"page %1 drew nothing"_s.arg(i)));
            QVERIFY2(
                lowestInk < areaBottom,
                qPrintable(u"page %1 is drawn down to %2, below %3"_s.arg(i).arg(lowestInk).arg(areaBottom)));
        }
    }
    // The rows cover pages that continue a paragraph, drawn without indent.
    QVERIFY(notStartingParagraph > 0);
}

// Justified, every line of a paragraph but its last is drawn out to the text
// column's right edge; ragged, some fall short. Either way the lines break
// at the same places, so the pages measured before still hold.
void TestTextPagePainter::justifiedLinesMeetTheRightEdge_data()
{
    QTest::addColumn<bool>("justify");
    QTest::newRow("justified") << true;
    QTest::newRow("ragged") << false;
}

void TestTextPagePainter::justifiedLinesMeetTheRightEdge()
{
    QFETCH(bool, justify);
    const QString text =
        u"It was on a dreary night of November that I beheld the accomplishment of my toils. "
        u"With an anxiety that almost amounted to agony, I collected the instruments of life "
        u"around me, that I might infuse a spark of being into the lifeless thing.\n\n"
        u"The rain pattered dismally against the panes, and my candle was nearly burnt out."_s;
    PageWindow page(QSizeF(520, 480), text, 18);
    const QList<int> raggedStarts = page.painter->lineStarts();
    page.painter->setJustify(justify);
    QCOMPARE(page.painter->justify(), justify);
    QCOMPARE(page.painter->lineStarts(), raggedStarts);
    QVERIFY(page.painter->lineCount() >= 5);

    const QImage image = page.window.grabWindow();
    const double right = page.painter->leftPadding() + page.painter->textWidth();
    const QString display = page.painter->processedText();
    int flush = 0;
    int short_ = 0;
    for (int line = 0; line < page.painter->lineCount(); ++line) {
        const auto [first, end] = page.lineRange(line);
        const bool lastOfParagraph = end == display.size() || display[end] == u'\n';
        // The rightmost ink on the line's row.
        const int top = int(page.painter->topPadding() + line * page.pitch());
        int rightmost = -1;
        for (int y = top; y < top + int(page.pitch()); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (isInk(image.pixel(x, y)))
                    rightmost = std::max(rightmost, x);
            }
        }
        QVERIFY2(rightmost > 0, qPrintable(u"line %1 drew nothing"_s.arg(line)));
        const bool reachesEdge = rightmost >= right - 3;
        if (lastOfParagraph) {
            QVERIFY2(!reachesEdge,
                     qPrintable(u"the last line %1 is spread to %2"_s.arg(line).arg(rightmost)));
        } else if (reachesEdge) {
            ++flush;
        } else {
            ++short_;
            QVERIFY2(!justify,
                     qPrintable(u"line %1 ends at %2, short of %3"_s.arg(line).arg(rightmost).arg(right)));
        }
    }
    if (justify)
        QVERIFY(flush >= 3);
    else
        QVERIFY(short_ >= 2);
}

// Long presses and drags highlight whole lines, from the anchor line to the
// line under the pointer, and report the highlighted display text once.
void TestTextPagePainter::highlight_data()
{
    QTest::addColumn<int>("pressLine"); // -1: below the last line
    QTest::addColumn<double>("pressX");
    QTest::addColumn<QList<int>>("moveLines");
    QTest::addColumn<int>("firstLine"); // -1: the last line
    QTest::addColumn<int>("lastLine");

    QTest::newRow("long press without movement") << 2 << 60.0 << QList<int>{} << 2 << 2;
    QTest::newRow("first line") << 0 << 10.0 << QList<int>{} << 0 << 0;
    QTest::newRow("below the last line") << -1 << 60.0 << QList<int>{} << -1 << -1;
    QTest::newRow("drag down three lines and back up one") << 1 << 60.0 << QList<int>{2, 3, 4, 3} << 1 << 3;
    QTest::newRow("drag upward") << 5 << 60.0 << QList<int>{4, 2} << 2 << 5;
    QTest::newRow("drag away and back to the anchor") << 3 << 60.0 << QList<int>{6, 0, 3} << 3 << 3;
    // Past the end of a wrapped line's text, where the next line's first
    // position is nearest by offset: still this line.
    QTest::newRow("right of the line's end") << 1 << 360.0 << QList<int>{} << 1 << 1;
}

void TestTextPagePainter::highlight()
{
    QFETCH(int, pressLine);
    QFETCH(double, pressX);
    QFETCH(QList<int>, moveLines);
    QFETCH(int, firstLine);
    QFETCH(int, lastLine);

    PageWindow page(QSizeF(420, 700));
    const int lines = page.painter->lineCount();
    QVERIFY2(lines >= 12, qPrintable(QString::number(lines)));
    QSignalSpy reports(page.painter, &TextPagePainter::textSelected);

    const QPointF at = pressLine < 0 ? QPointF(80, page.painter->topPadding() + lines * page.pitch() + 40)
                                     : page.onLine(pressLine, pressX);
    QVERIFY(at.y() < page.painter->height());
    QList<QPointF> moves;
    for (int line : moveLines)
        moves.append(page.onLine(line));
    page.longPress(at, moves);

    const int first = firstLine < 0 ? lines - 1 : firstLine;
    const int last = lastLine < 0 ? lines - 1 : lastLine;
    const std::pair<int, int> expected(page.lineRange(first).first, page.lineRange(last).second);
    QCOMPARE(show(page.painter->selection()), show(expected));
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().first().toString(), page.textOf(expected));
    if (first == last)
        QVERIFY(!page.textOf(expected).contains(u'\n'));
}

// The platform's press-and-hold time makes a press a long press; a quick
// click or touch is a tap. A press that moves past the drag distance
// highlights from where it began when it is a mouse's; a finger's belongs
// to a swipe and highlights nothing.
void TestTextPagePainter::pressKinds_data()
{
    QTest::addColumn<bool>("finger");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("moveBy");
    QTest::addColumn<QString>("outcome"); // "tap", "line" (line 1 highlighted and reported) or "none"

    const int threshold = QGuiApplication::styleHints()->startDragDistance();
    for (const bool finger : {false, true}) {
        const char *device = finger ? "finger" : "mouse";
        QTest::addRow("%s, quick", device) << finger << 0 << 0 << u"tap"_s;
        QTest::addRow("%s, short press", device) << finger << holdInterval / 3 << 0 << u"tap"_s;
        QTest::addRow("%s, held still", device) << finger << holdInterval + 150 << 0 << u"line"_s;
        QTest::addRow("%s, held, wobbling within the drag distance", device)
            << finger << holdInterval + 150 << threshold << u"line"_s;
        QTest::addRow("%s, moved past the drag distance at once", device)
            << finger << 0 << threshold + 4 << (finger ? u"none"_s : u"line"_s);
        QTest::addRow("%s, moved past the drag distance, then held", device)
            << finger << holdInterval + 150 << threshold + 4 << (finger ? u"none"_s : u"line"_s);
    }
}

void TestTextPagePainter::pressKinds()
{
    QFETCH(bool, finger);
    QFETCH(int, holdMs);
    QFETCH(int, moveBy);
    QFETCH(QString, outcome);

    PageWindow page(QSizeF(420, 700));
    page.longPress(page.onLine(6));
    const auto before = page.painter->selection();
    QVERIFY(before);
    QSignalSpy reports(page.painter, &TextPagePainter::textSelected);

    // Line 1, a little above its middle, so that moving down by the drag
    // distance stays on it.
    const QPointF at = page.onLine(1) - QPointF(0, page.pitch() / 3);
    page.press(at, finger);
    if (moveBy > 0)
        page.moveTo(at + QPointF(0, moveBy), finger);
    if (holdMs > 0)
        QTest::qWait(holdMs);
    page.release(at + QPointF(0, moveBy), finger);

    if (outcome == u"line"_s) {
        QCOMPARE(show(page.painter->selection()), show(page.lineRange(1)));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().first().toString(), page.textOf(page.lineRange(1)));
    } else {
        QCOMPARE(show(page.painter->selection()), show(outcome == u"tap"_s ? std::nullopt : before));
        QCOMPARE(reports.size(), 0);
    }
}

void TestTextPagePainter::tapClearsWithoutReport()
{
    PageWindow page(QSizeF(420, 700));
    QSignalSpy reports(page.painter, &TextPagePainter::textSelected);
    page.longPress(page.onLine(2), {page.onLine(4)});
    QVERIFY(page.painter->hasSelection());
    QCOMPARE(reports.size(), 1);

    page.tap(page.onLine(8));
    QVERIFY(!page.painter->hasSelection());
    QVERIFY(page.painter->selectedText().isEmpty());
    QCOMPARE(reports.size(), 1);

    // A tap with nothing highlighted reports nothing either.
    page.tap(page.onLine(3));
    QCOMPARE(reports.size(), 1);
}

void TestTextPagePainter::highlightAcrossParagraphEnd()
{
    PageWindow page(QSizeF(420, 700));
    const QString &display = page.painter->processedText();
    const QList<int> starts = page.painter->lineStarts();
    const int secondParagraph = int(display.indexOf(u'\n')) + 1;
    const int line = int(starts.indexOf(secondParagraph));
    QVERIFY(line > 1);

    QSignalSpy reports(page.painter, &TextPagePainter::textSelected);
    page.longPress(page.onLine(line - 1), {page.onLine(line)});
    QCOMPARE(reports.size(), 1);
    const QString reported = reports.first().first().toString();
    QVERIFY2(reported.contains(u"\n    "_s), qPrintable(reported));
    QCOMPARE(reported.count(u'\n'), 1);
}

// A configuration that changes the text, its style or its indent drops the
// highlight; one that only repeats them, or changes the padding or the
// colours, keeps it.
void TestTextPagePainter::newConfiguration_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("keeps");

    QTest::newRow("same text, style and indent") << u"same"_s << true;
    QTest::newRow("padding") << u"padding"_s << true;
    QTest::newRow("text colour") << u"textColor"_s << true;
    QTest::newRow("new font size") << u"fontSize"_s << false;
    QTest::newRow("new line height") << u"lineHeight"_s << false;
    QTest::newRow("new text") << u"text"_s << false;
    QTest::newRow("indent") << u"indent"_s << false;
}

void TestTextPagePainter::newConfiguration()
{
    QFETCH(QString, change);
    QFETCH(bool, keeps);

    PageWindow page(QSizeF(420, 700));
    page.longPress(page.onLine(2), {page.onLine(3)});
    const auto highlighted = page.painter->selection();
    QVERIFY(highlighted);
    const int linesBefore = page.painter->lineCount();

    TextPagePainter &painter = *page.painter;
    if (change == u"same") {
        painter.setText(QString(sampleText)); // equal, not the same string
        painter.setFontSize(18);
        painter.setLineHeight(1.7);
        painter.setIndentFirstParagraph(true);
    } else if (change == u"padding") {
        painter.setLeftPadding(60);
        painter.setRightPadding(60);
        painter.setTopPadding(40);
    } else if (change == u"textColor") {
        painter.setTextColor(Qt::darkBlue);
    } else if (change == u"fontSize") {
        painter.setFontSize(20);
    } else if (change == u"lineHeight") {
        painter.setLineHeight(1.5);
    } else if (change == u"text") {
        painter.setText(sampleText + u" More."_s);
    } else if (change == u"indent") {
        painter.setIndentFirstParagraph(false);
    }

    QCOMPARE(show(painter.selection()), show(keeps ? highlighted : std::nullopt));
    if (change == u"padding") {
        // Narrower: the text wraps into more lines, and pointing follows.
        QVERIFY(painter.lineCount() > linesBefore);
        page.longPress(page.onLine(5));
        QCOMPARE(show(painter.selection()), show(page.lineRange(5)));
    }
}

// The highlight is filled in the selection colour on the highlighted lines'
// rows only, under the text, which keeps its own colour.
void TestTextPagePainter::highlightIsPainted()
{
    PageWindow page(QSizeF(420, 700));
    page.painter->setTextColor(QColor(0, 0, 200));
    page.longPress(page.onLine(3), {page.onLine(4)});
    QVERIFY(page.painter->hasSelection());

    const QImage image = page.window.grabWindow();
    const int bandTop = int(page.painter->topPadding() + 3 * page.pitch());
    const int bandBottom = int(page.painter->topPadding() + 5 * page.pitch());
    int inBand = 0;
    int outside = 0;
    int plainTextInBand = 0;
    int textOutside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool band = y > bandTop + 1 && y < bandBottom - 1;
            const bool edge = !band && y >= bandTop - 1 && y <= bandBottom + 1;
            if (isSelectionColoured(pixel)) {
                if (band)
                    ++inBand;
                else if (!edge)
                    ++outside;
            }
            // Ink of the text colour, untinted: drawn over the highlight.
            const bool textInk = qBlue(pixel) > 120 && qRed(pixel) < 40 && qGreen(pixel) < 40;
            if (textInk && band)
                ++plainTextInBand;
            if (textInk && !band && !edge)
                ++textOutside;
        }
    }
    QVERIFY2(inBand > 2 * 300 * int(page.pitch()) / 2, qPrintable(QString::number(inBand)));
    QCOMPARE(outside, 0);
    QVERIFY(plainTextInBand > 50);
    QVERIFY(textOutside > 500);

    // And gone after a tap.
    page.tap(page.onLine(8));
    const QImage cleared = page.window.grabWindow();
    int left = 0;
    for (int y = 0; y < cleared.height(); ++y)
        for (int x = 0; x < cleared.width(); ++x)
            left += isSelectionColoured(cleared.pixel(x, y)) ? 1 : 0;
    QCOMPARE(left, 0);
}

// Setting what is already set, or what draws nothing different, does not
// repaint the page.
void TestTextPagePainter::repaintsOnlyVisibleChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("repaints");

    QTest::newRow("same text and style") << u"same"_s << false;
    QTest::newRow("bottom padding") << u"bottomPadding"_s << false;
    QTest::newRow("selection colour, nothing highlighted") << u"selectionColor"_s << false;
    QTest::newRow("drag within the highlighted line") << u"dragWithinLine"_s << false;
    QTest::newRow("drag to another line") << u"dragToLine"_s << true;
    QTest::newRow("text colour") << u"textColor"_s << true;
    QTest::newRow("top padding") << u"topPadding"_s << true;
    QTest::newRow("font size") << u"fontSize"_s << true;
    QTest::newRow("width") << u"width"_s << true;
}

void TestTextPagePainter::repaintsOnlyVisibleChanges()
{
    QFETCH(QString, change);
    QFETCH(bool, repaints);

    PageWindow page(QSizeF(420, 700));
    CountingPainter &painter = *page.painter;
    const bool dragging = change.startsWith(u"drag"_s);
    if (dragging) {
        page.press(page.onLine(2));
        page.hold();
        QVERIFY(painter.hasSelection());
    }
    (void)page.window.grabWindow();
    const int before = painter.paints;
    QVERIFY(before > 0);

    if (change == u"same") {
        painter.setText(QString(sampleText));
        painter.setFontSize(18);
        painter.setLeftPadding(24);
        painter.setTextColor(Qt::black);
    } else if (change == u"bottomPadding") {
        painter.setBottomPadding(80);
    } else if (change == u"selectionColor") {
        painter.setSelectionColor(Qt::red);
    } else if (change == u"dragWithinLine") {
        page.moveTo(page.onLine(2, 200));
    } else if (change == u"dragToLine") {
        page.moveTo(page.onLine(4));
    } else if (change == u"textColor") {
        painter.setTextColor(Qt::darkRed);
    } else if (change == u"topPadding") {
        painter.setTopPadding(30);
    } else if (change == u"fontSize") {
        painter.setFontSize(19);
    } else if (change == u"width") {
        painter.setWidth(380);
    }
    (void)page.window.grabWindow();
    QCOMPARE(painter.paints > before, repaints);
    if (dragging)
        page.release(page.onLine(4));
}

// While the size changes the page shows its last painting rather than lay
// its text out at every passing size; once the size has rested, or as soon
// as what is drawn changes, the text is laid out and drawn at the new size.
void TestTextPagePainter::sizeChangeShowsLastPainting_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("drawnAfresh");

    QTest::newRow("narrower") << u"width"_s << false;
    QTest::newRow("wider right padding") << u"rightPadding"_s << false;
    QTest::newRow("narrower, then a new text colour") << u"widthAndColour"_s << true;
    QTest::newRow("narrower, then a highlight") << u"widthAndHighlight"_s << true;
}

void TestTextPagePainter::sizeChangeShowsLastPainting()
{
    QFETCH(QString, change);
    QFETCH(bool, drawnAfresh);

    // The change, applied the same way to a page made at the new size.
    const auto apply = [&](PageWindow &target) {
        if (change == u"rightPadding")
            target.painter->setRightPadding(144);
        else if (target.painter->width() != 300)
            target.painter->setWidth(300);
        if (change == u"widthAndColour")
            target.painter->setTextColor(QColor(0, 0, 90));
        if (change == u"widthAndHighlight")
            target.longPress(target.onLine(1));
    };
    const auto shown = [](PageWindow &target) { return target.window.grabWindow().copy(0, 0, 300, 700); };

    PageWindow reference(QSizeF(change == u"rightPadding" ? 420 : 300, 700));
    apply(reference);
    QTest::qWait(1000); // past any wait for the size to rest
    const QImage atNewSize = shown(reference);

    PageWindow page(QSizeF(420, 700));
    CountingPainter &painter = *page.painter;
    const QImage atOldSize = shown(page);
    QVERIFY(atOldSize != atNewSize);
    const int paintsBefore = painter.paints;
    apply(page);
    QCOMPARE(painter.textWidth(), 252.0);
    // Hit-testing follows the new width at once.
    QCOMPARE(painter.lineStarts(), reference.painter->lineStarts());
    QCOMPARE(shown(page) == atNewSize, drawnAfresh);
    QVERIFY(painter.paints > paintsBefore);

    // Once the size has rested, the page looks as one painted at that size.
    QTRY_COMPARE_WITH_TIMEOUT(shown(page), atNewSize, 3000);
}

// In a horizontally flicked view, a finger's swipe that starts on the page
// turns it and highlights nothing. A mouse's drag, or any drag after a long
// press, is the highlight's: the view stays put.
void TestTextPagePainter::dragInPageView_data()
{
    QTest::addColumn<bool>("finger");
    QTest::addColumn<bool>("holdFirst");
    QTest::addColumn<bool>("turns");

    QTest::newRow("finger swipe") << true << false << true;
    QTest::newRow("finger, long press then drag") << true << true << false;
    QTest::newRow("mouse drag") << false << false << false;
    QTest::newRow("mouse, long press then drag") << false << true << false;
}

void TestTextPagePainter::dragInPageView()
{
    QFETCH(bool, finger);
    QFETCH(bool, holdFirst);
    QFETCH(bool, turns);

    QQuickWindow window;
    window.resize(420, 700);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\n"
        "Flickable { width: 420; height: 700; contentWidth: 1260; contentHeight: 700;\n"
        "            flickableDirection: Flickable.HorizontalFlick; boundsBehavior: Flickable.StopAtBounds }",
        QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(view, qPrintable(component.errorString()));
    view->setParentItem(window.contentItem());
    auto *content = view->property("contentItem").value<QQuickItem *>();
    QVERIFY(content);
    auto *painter = new TextPagePainter(content);
    painter->setSize(QSizeF(420, 700));
    painter->setText(sampleText);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy reports(painter, &TextPagePainter::textSelected);
    const double pitch = 18 * 1.7;
    auto onLine = [&](int line, double x) { return QPoint(int(x), int(24 + (line + 0.5) * pitch)); };
    auto press = [&](QPoint at) {
        if (finger)
            QTest::touchEvent(&window, touchScreen()).press(0, at, &window);
        else
            QTest::mousePress(&window, Qt::LeftButton, {}, at);
    };
    auto move = [&](QPoint at) {
        QTest::qWait(10);
        if (finger)
            QTest::touchEvent(&window, touchScreen()).move(0, at, &window);
        else
            QTest::mouseMove(&window, at);
    };
    auto release = [&](QPoint at) {
        QTest::qWait(10);
        if (finger)
            QTest::touchEvent(&window, touchScreen()).release(0, at, &window);
        else
            QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
    };

    // Leftwards along line 2, then down to line 4 on the way.
    press(onLine(2, 380));
    if (holdFirst) {
        QTest::qWait(holdInterval + 150);
        QVERIFY(painter->hasSelection());
    }
    for (int step = 1; step <= 10; ++step)
        move(onLine(turns || step < 5 ? 2 : 4, 380 - step * 25));
    release(onLine(turns ? 2 : 4, 130));

    if (turns) {
        QTRY_VERIFY(view->property("contentX").toDouble() > 100);
        QVERIFY(!painter->hasSelection());
        QCOMPARE(reports.size(), 0);
        return;
    }
    QTest::qWait(50);
    QCOMPARE(view->property("contentX").toDouble(), 0.0);
    QCOMPARE(reports.size(), 1);
    // Lines 2 to 4 of the first paragraph: no paragraph break among them.
    QCOMPARE(reports.first().first().toString().count(u'\n'), 0);
    const QList<int> starts = painter->lineStarts();
    QCOMPARE(painter->selection()->first, starts.at(2));
    QVERIFY(painter->selection()->second > starts.at(4));
    QVERIFY(painter->selection()->second <= starts.at(5));
}

QTEST_MAIN(TestTextPagePainter)
#include "tst_textpagepainter.moc"
