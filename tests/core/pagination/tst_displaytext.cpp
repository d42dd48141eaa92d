/*
 * Checks the display form of page text, the paragraph split behind it, where a paragraph starts,
 * and how the page calculator backs a break up to a word and slices a page. piecesByPattern builds
 * a reference split from a regular expression and piecesOf builds the split from
 * displayParagraphs. paragraphsFollowThePattern requires the two to give the same pieces for each
 * row. The other slots are data-driven and call the functions under test directly.
 */
#include "pagination/displaytext.h"
#include "pagination/pagecalculator.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The blank-line split written with a pattern whose class is exactly the
// ECMAScript \s (PCRE's own \s differs: it takes U+0085, leaves U+FEFF).
QStringList piecesByPattern(const QString &text)
{
    // A blank line is a line feed, then any run of these whitespace characters, including further
    // line feeds, then another line feed; U+2000 to U+200A are taken as one range.
    static const QRegularExpression blankLines(
        u"\\n[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
        "\\x{3000}\\x{FEFF}]*\\n"_s);
    QStringList pieces;
    // Splitting leaves the whitespace on each side of a piece in place, so the loop below trims
    // it.
    for (const QString &piece : text.split(blankLines)) {
        // Trimming removes the parser's whitespace set, which adds U+0085.
        qsizetype begin = 0;
        qsizetype end = piece.size();
        // QChar::isSpace does not take U+FEFF, so it is added by hand to match the parser's set.
        const auto isSpace = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
        while (begin < end && isSpace(piece[begin]))
            ++begin;
        while (end > begin && isSpace(piece[end - 1]))
            --end;
        // A piece that was nothing but whitespace is dropped, as a run of blank lines yields no
        // paragraph.
        if (begin < end)
            pieces.append(piece.sliced(begin, end - begin));
    }
    return pieces;
}

// Each DisplayParagraph gives start and end offsets into the source, so the slice is the
// paragraph's raw text with nothing added.
QStringList piecesOf(const QString &text)
{
    QStringList pieces;
    for (const DisplayParagraph &paragraph : displayParagraphs(text))
        pieces.append(text.sliced(paragraph.start, paragraph.end - paragraph.start));
    return pieces;
}

} // namespace

// The display form of page text, where a page begins a paragraph, and the
// word-boundary rule of page breaks.
class TestDisplayText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("indentFirst");
        QTest::addColumn<QString>("display");

        // Each paragraph starts with four spaces, the leading spaces of "   Beta" are dropped, and
        // the single line feed before "gamma" stays as a hard break without an indent.
        QTest::newRow("blank lines and a hard break")
            << u"Alpha.\n\n\n   Beta\ngamma"_s << true << u"    Alpha.\n    Beta\ngamma"_s;
        QTest::newRow("first not indented") << u"Alpha.\n\nBeta"_s << false << u"Alpha.\n    Beta"_s;
        QTest::newRow("whitespace only") << u" \n\t\n \n  "_s << true << QString();
        QTest::newRow("empty") << QString() << true << QString();
        // The CRs and the tab in the middle line are whitespace, so that line is blank and splits
        // the text.
        QTest::newRow("blank line of spaces and CRs") << u"a\r\n \t\r\nb"_s << true << u"    a\n    b"_s;
        QTest::newRow("single line feeds stay") << u"  To be,\nor not\n"_s << true << u"    To be,\nor not"_s;
        // NEXT LINE is trimmed but is not pattern whitespace: no blank line.
        QTest::newRow("next line splits nothing") << u"a\n\u0085\nb"_s << true << u"    a\n\u0085\nb"_s;
        // U+00A0 is in the pattern's class, unlike U+0085 in the row above, so here the text
        // splits.
        QTest::newRow("no-break space is blank") << u"a\n\u00A0\nb"_s << true << u"    a\n    b"_s;
    }
    void displayForm()
    {
        QFETCH(QString, text);
        QFETCH(bool, indentFirst);
        QFETCH(QString, display);
        QCOMPARE(processTextForDisplay(text, indentFirst), display);
    }

    // The hand-written split agrees with the pattern on awkward whitespace.
    void paragraphsFollowThePattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("runs") << u"\n\na\n \n\nb\n\n\n"_s;
        QTest::newRow("crlf") << u"x\r\n\r\ny\r\nz\r\n\r\n"_s;
        // U+2028 and U+3000 make their line blank, U+0085 does not, and U+FEFF does.
        QTest::newRow("mixed spaces") << u"p\n\u2028\u3000\nq\n\u0085\nr\n\uFEFF\ns"_s;
        QTest::newRow("lone line feeds") << u"\na\nb\n c \n"_s;
        QTest::newRow("spaces around") << u"  one  \n \t \n  two  "_s;
    }
    void paragraphsFollowThePattern()
    {
        QFETCH(QString, text);
        QCOMPARE(piecesOf(text), piecesByPattern(text));
    }

    void paragraphBoundary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("starts");

        QTest::newRow("start") << u"word"_s << 0 << true;
        QTest::newRow("after a blank line") << u"a\n\nb"_s << 3 << true;
        // Position 6 is the second space before "b"; it still counts as a start because only
        // whitespace lies between it and the blank line.
        QTest::newRow("after spaced blank line") << u"a\n  \n  b"_s << 6 << true;
        QTest::newRow("after one line feed") << u"a\nb"_s << 2 << false;
        QTest::newRow("after the first of two") << u"a\n\nb"_s << 2 << false;
        QTest::newRow("inside a word") << u"a\n\nbc"_s << 4 << false;
        QTest::newRow("after a space") << u"a b"_s << 2 << false;
    }
    void paragraphBoundary()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(bool, starts);
        QCOMPARE(startsAtParagraphBoundary(text, position), starts);
    }

    void wordBoundary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("proposed");
        QTest::addColumn<int>("adjusted");

        // Position 10 falls inside "three"; the break moves back to 8, just after the space.
        QTest::newRow("inside a word") << u"one two three"_s << 10 << 8;
        QTest::newRow("just after a space") << u"one two"_s << 4 << 4;
        QTest::newRow("after a line feed") << u"one\ntwo"_s << 6 << 4;
        // The only space is at index 1, so the break goes all the way back to 2.
        QTest::newRow("tab and hyphen do not count") << u"a well-known\tterm"_s << 15 << 2;
        // With no space or line feed before it, the proposed break is kept.
        QTest::newRow("one long token") << u"abcdefghij"_s << 6 << 6;
        QTest::newRow("whole text") << u"one two"_s << 7 << 7;
        // A break past the end is clamped to the text's length, 7.
        QTest::newRow("beyond the text") << u"one two"_s << 20 << 7;
        // At 1 there is no space before the break to back up to, so it stays at 1.
        QTest::newRow("one character") << u"one two"_s << 1 << 1;
    }
    void wordBoundary()
    {
        QFETCH(QString, text);
        QFETCH(int, proposed);
        QFETCH(int, adjusted);
        QCOMPARE(PageCalculator::_backupToWordBoundary(text, proposed), adjusted);
    }

    void pageText()
    {
        const QString text = u"Call me Ishmael."_s;
        QCOMPARE(PageCalculator::getPageText(text, PageBounds{5, 7}), u"me"_s);
        // The end of 99 is past the 16-character text, and the slice stops at the text's end.
        QCOMPARE(PageCalculator::getPageText(text, PageBounds{8, 99}), u"Ishmael."_s);
    }
};

QTEST_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
