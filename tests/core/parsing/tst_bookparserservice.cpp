/*
 * Tests the plain-text side of BookParserService in two layers. Its static line rules (_stripBom,
 * _isHeader, _isListItem, _isDialogue, _isPoetry and others) are called directly from data-driven
 * rows. Whole texts are then run through parse(), which blocks on the parser's coroutine with
 * QCoro::waitFor, and the resulting Book's title, author, content and style ranges are compared.
 * The helpers checkShape, rawLineBreaks, coveredBy and describeStyles read that Book. They walk
 * the content paragraph by paragraph, keeping a character offset so that paragraphs can be matched
 * against StyleRange start and end positions. Fixture books come from readFixture, and the large
 * hostile inputs are timed with QElapsedTimer and the times logged.
 */
#include "parsing/bookparserservice.h"

#include "fixtures.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

// Plain-text parsing: the line rules one by one, the documented edge cases,
// real Gutenberg books in their several encodings, and hostile input.
class TestBookParserService : public QObject
{
    Q_OBJECT

    using LineBlock = BookParserService::LineBlock;

    // A new service is built for each call, and the call blocks until the parse finishes. The
    // default title "book.txt" is the value the rows expect back as the title when the text yields
    // none of its own.
    static Book parse(const QString &text, const QString &title = u"book.txt"_s)
    {
        return QCoro::waitFor(BookParserService().parsePlainText(text, title));
    }

    // What every content text must look like when it was built from
    // paragraphs: separated by exactly "\n\n", none empty or padded, each
    // with a letter or digit or a scene break.
    static void checkShape(const QString &content)
    {
        // Three newlines in a row would mean an empty paragraph between two "\n\n" separators.
        QVERIFY(!content.contains(u"\n\n\n"_s));
        // A leading or trailing newline would make the first or last element of the split below
        // empty.
        QVERIFY(!content.startsWith(u'\n'));
        QVERIFY(!content.endsWith(u'\n'));
        const QStringList paragraphs = content.split(u"\n\n"_s);
        for (const QString &paragraph : paragraphs) {
            // The service's own reading-matter test is applied to each paragraph. A paragraph the
            // parser should have dropped fails here, and its text is printed.
            QVERIFY2(BookParserService::_isReadingMatter(paragraph), qPrintable(paragraph));
            // A paragraph is allowed no leading or trailing whitespace, so a trimmed copy must
            // equal it.
            QCOMPARE(paragraph.trimmed(), paragraph);
        }
    }

    // Paragraphs that keep a line break of the file with no verse range
    // over them.
    static QStringList rawLineBreaks(const Book &book)
    {
        // A QVERIFY inside this helper would return only from the helper. So the offending
        // paragraphs are collected here and the caller checks the list.
        QStringList broken;
        // "at" is the offset of the current paragraph's first character in book.content, which is
        // the same coordinate space as StyleRange.start and end.
        qsizetype at = 0;
        for (const QString &paragraph : book.content.split(u"\n\n"_s)) {
            // A paragraph counts as broken only if it holds a single newline and no one verse
            // range spans all of it. A range that covers just part of the paragraph does not
            // excuse it.
            if (paragraph.contains(u'\n') && !coveredBy(book, StyleKind::verse, at, at + paragraph.size()))
                broken.append(paragraph);
            // Adding 2 steps over the "\n\n" separator. For example, the paragraphs "ab" and "cde"
            // start at offsets 0 and 4.
            at += paragraph.size() + 2;
        }
        return broken;
    }

    // Returns true when some range of the given style begins at or before start and ends at or
    // after end. Two ranges that together cover the span do not count.
    static bool coveredBy(const Book &book, StyleKind style, qsizetype start, qsizetype end)
    {
        // std::any_of stops at the first match, so duplicate ranges of the same style change
        // nothing.
        return std::any_of(book.styles.cbegin(), book.styles.cend(), [&](const StyleRange &range) {
            return range.style == style && range.start <= start && range.end >= end;
        });
    }

    // "italic: text", "heading 2: text" for each range, in order.
    static QStringList describeStyles(const Book &book)
    {
        // The ranges are described in the order book.styles holds them, so a test comparing these
        // lists also checks that order.
        QStringList described;
        for (const StyleRange &range : book.styles) {
            // Only headings get their level appended, which gives "heading 2" but plain "italic"
            // or "verse".
            QString name = styleKindName(range.style);
            if (range.style == StyleKind::heading)
                name += u' ' + QString::number(range.level);
            // sliced(start, end - start) treats end as exclusive. For example, a range from 0 to 7
            // over "CHAPTER IX" gives "CHAPTER".
            described.append(name + u": "_s + book.content.sliced(range.start, range.end - range.start));
        }
        return described;
    }

private Q_SLOTS:
    // --- Character classes, seen through the rules that use them ---

    void trimsExactlyTheWhitespaceSet_data()
    {
        // Each row puts one code point on both sides of "word". The "trimmed" column says whether
        // _stripBom should remove both copies.
        QTest::addColumn<QChar>("character");
        // When false, the row expects the whole text back unchanged, with the character still at
        // both ends.
        QTest::addColumn<bool>("trimmed");
        // These are the code points the rows expect to be trimmed. The list includes U+0085,
        // U+00A0, U+3000 and U+FEFF, and elsewhere in this file several of these are treated
        // differently by the line rules.
        for (char16_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                           0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF})
            QTest::addRow("U+%04X", unsigned(c)) << QChar(c) << true;
        // These are expected to survive trimming: control characters outside the set, zero-width
        // characters, the replacement character and U+0000.
        for (char16_t c : {0x08, 0x1C, 0x1F, 0x180E, 0x200B, 0x200C, 0x2060, 0xFFFD, 0x00})
            QTest::addRow("U+%04X kept", unsigned(c)) << QChar(c) << false;
    }
    void trimsExactlyTheWhitespaceSet()
    {
        QFETCH(QChar, character);
        QFETCH(bool, trimmed);
        // The character is placed at both ends so that one row checks leading and trailing
        // trimming together.
        const QString text = QString(character) + u"word"_s + character;
        // _stripBom's result is turned into a QString with toString() before comparison. A kept
        // character means the text comes back exactly as built.
        QCOMPARE(BookParserService::_stripBom(text).toString(), trimmed ? u"word"_s : text);
    }

    // Each row pairs an input with what _stripBom should return: the marks removed, then
    // whitespace trimmed.
    void stripsByteOrderMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        // Empty input must come back empty, not fail.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("U+FEFF") << u"\uFEFFabc"_s << u"abc"_s;
        // This row is the mark's three bytes read one per character, as happens when a UTF-8 file
        // is decoded as Latin-1.
        QTest::newRow("Latin-1 read mark") << u"\u00EF\u00BB\u00BFabc"_s << u"abc"_s;
        // Both forms of the mark, U+FEFF first, are removed, and then the surrounding spaces are
        // trimmed.
        QTest::newRow("both, in order") << u"\uFEFF\u00EF\u00BB\u00BF abc "_s << u"abc"_s;
        // In the reverse order the U+FEFF left after the three-character mark still goes, because
        // U+FEFF is in the trimmed set.
        QTest::newRow("Latin-1 mark then U+FEFF, trimmed away")
            << u"\u00EF\u00BB\u00BF\uFEFFabc"_s << u"abc"_s;
        // The three-character mark is removed only at the very start. After a space it stays, and
        // only the space is trimmed.
        QTest::newRow("mark after a space stays")
            << u" \u00EF\u00BB\u00BFabc"_s << u"\u00EF\u00BB\u00BFabc"_s;
        // Two of the three characters are not a mark, and the row expects the text unchanged.
        QTest::newRow("two of three bytes") << u"\u00EF\u00BBabc"_s << u"\u00EF\u00BBabc"_s;
    }
    void stripsByteOrderMarks()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(BookParserService::_stripBom(text).toString(), stripped);
    }

    // --- The line rules ---

    void recognisesHeadings_data()
    {
        // Each line is checked against _isHeader on its own, with no text around it.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("heading");
        QTest::newRow("capitals") << u"CHAPTER I"_s << true;
        // "ABCDEFG hij" has 10 letters, 7 of them capitals. That is 0.7, and since the ratio must
        // be above 0.7 the line is not a heading.
        QTest::newRow("7 of 10 capitals is not more than 0.7") << u"ABCDEFG hij"_s << false;
        // With 8 capitals of 10 letters the ratio is 0.8, which passes.
        QTest::newRow("8 of 10 capitals") << u"ABCDEFGH ij"_s << true;
        // These two rows put the upper bound on an all-capitals line at 59 characters: 59 passes
        // and 60 fails.
        QTest::newRow("59 capitals") << QString(59, u'A') << true;
        QTest::newRow("60 capitals") << QString(60, u'A') << false;
        // "Chapter 1 " is 10 characters. Adding 71 more gives 81, which fails; adding 70 gives 80,
        // which is the longest keyword line accepted.
        QTest::newRow("81 long chapter line") << u"Chapter 1 "_s + QString(71, u'x') << false;
        QTest::newRow("80 long chapter line") << u"Chapter 1 "_s + QString(70, u'x') << true;
        // A period, a space and then a lower-case letter reads as a sentence, so the line is
        // rejected even though it starts with a keyword.
        QTest::newRow("period space and lower case") << u"Chapter 1. The beginning"_s << false;
        // The same period and space followed by capitals does not disqualify the line.
        QTest::newRow("period space, capitals only") << u"CHAPTER. ONE"_s << true;
        // A line with no letters gives no capital ratio and is not a heading.
        QTest::newRow("no letters") << u"1234 5678"_s << false;
        QTest::newRow("word and digits") << u"Chapter 12"_s << true;
        // The keyword rule ignores case: "chapter" in lower case followed by a lower-case numeral
        // passes.
        QTest::newRow("lower-case word and numeral") << u"chapter xii"_s << true;
        QTest::newRow("section") << u"Section 4 of the report"_s << true;
        QTest::newRow("part") << u"Part vi"_s << true;
        // As the row name states, any word containing a numeral letter after "Book" and whitespace
        // qualifies, so this ordinary sentence counts.
        QTest::newRow("book and any word with a numeral letter") << u"Book lovers unite"_s << true;
        // The keyword must be followed by whitespace. "Bookkeeping" and "Chapter-1" fail, and so
        // does a keyword with nothing after it.
        QTest::newRow("book glued to the next word") << u"Bookkeeping for all"_s << false;
        QTest::newRow("no space after the word") << u"Chapter-1 began"_s << false;
        QTest::newRow("word alone") << u"Chapter"_s << false;
        // U+00A0 counts as whitespace after the keyword, but U+0085 does not.
        QTest::newRow("no-break space is \\s") << u"Part\u00A0II of it all"_s << true;
        QTest::newRow("U+0085 is not \\s") << u"Part\u0085II"_s << false;
        // The long s is not folded to "s" by case-insensitive matching, so it does not spell
        // "Section".
        QTest::newRow("long s does not fold to s") << u"\u017Fection 1"_s << false;
        // U+2160 is not taken as a letter and U+0661 is not taken as a digit. Only ASCII digits
        // and letters form the numeral.
        QTest::newRow("Roman numeral sign is not a letter") << u"Chapter \u2160 begins"_s << false;
        QTest::newRow("Arabic-Indic digit is not \\d") << u"Chapter \u0661 begins"_s << false;
        QTest::newRow("ordinary sentence") << u"It was a dark and stormy night"_s << false;
    }
    void recognisesHeadings()
    {
        QFETCH(QString, line);
        QFETCH(bool, heading);
        QCOMPARE(BookParserService::_isHeader(line), heading);
    }

    void recognisesListItems_data()
    {
        // Each line goes through _isListItem alone. A mark must be followed by whitespace before
        // the item text.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("item");
        QTest::newRow("number and period") << u"1. Item"_s << true;
        QTest::newRow("bracketed number") << u"(2) item"_s << true;
        QTest::newRow("square brackets") << u"[3] item"_s << true;
        QTest::newRow("number and parenthesis") << u"12) item"_s << true;
        // "1.5" has no whitespace after the period, and a mark at the end of the line has nothing
        // after it, so both are rejected.
        QTest::newRow("no space after the mark") << u"1.5 litres"_s << false;
        QTest::newRow("mark at the end") << u"1."_s << false;
        // Any run of digits with a period and a space counts, so a year that starts a sentence is
        // taken as a list item.
        QTest::newRow("year with a period") << u"1805. It began"_s << true;
        QTest::newRow("hyphen") << u"- item"_s << true;
        QTest::newRow("asterisk") << u"* item"_s << true;
        QTest::newRow("bullet") << u"\u2022 item"_s << true;
        QTest::newRow("small square") << u"\u25AA item"_s << true;
        QTest::newRow("white small square") << u"\u25AB item"_s << true;
        // The accepted bullets are the hyphen, asterisk, U+2022, U+25AA and U+25AB. Plus is not
        // one of them.
        QTest::newRow("plus is no bullet") << u"+ item"_s << false;
        QTest::newRow("hyphen glued to a word") << u"-item"_s << false;
        // A single ASCII letter followed by a period or parenthesis is a mark, so a personal
        // initial matches too.
        QTest::newRow("letter and period") << u"a. item"_s << true;
        QTest::newRow("an initial") << u"J. Smith wrote this"_s << true;
        QTest::newRow("letter and parenthesis") << u"Z) last"_s << true;
        // Letters are accepted only bare, not inside brackets. Two letters, or an accented letter,
        // fail.
        QTest::newRow("bracketed letter") << u"(a) item"_s << false;
        QTest::newRow("two letters") << u"Mr. Smith"_s << false;
        QTest::newRow("accented letter") << u"\u00C9. item"_s << false;
        // After the mark, U+00A0 and U+FEFF count as whitespace but U+0085 does not.
        QTest::newRow("no-break space after the mark") << u"1.\u00A0item"_s << true;
        QTest::newRow("U+FEFF is \\s") << u"1.\uFEFFitem"_s << true;
        QTest::newRow("U+0085 is not \\s") << u"1.\u0085item"_s << false;
        // Only ASCII digits form a numbered mark, so the full-width digit one fails.
        QTest::newRow("full-width digit") << u"\uFF11. item"_s << false;
        // Leading spaces and tabs are skipped before the mark is looked for.
        QTest::newRow("leading spaces") << u" \t 3. item"_s << true;
    }
    void recognisesListItems()
    {
        QFETCH(QString, line);
        QFETCH(bool, item);
        QCOMPARE(BookParserService::_isListItem(line), item);
    }

    void recognisesDialogue_data()
    {
        // Each line goes through _isDialogue alone. There are three routes to true: an opening
        // straight quote, a speaker label, or a speech verb.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("dialogue");
        QTest::newRow("quotation mark") << u"\"Hello,\" she said"_s << true;
        QTest::newRow("apostrophe") << u"'Tis but a scratch"_s << true;
        // Only the ASCII quote and apostrophe count as opening dialogue. A curly opening quote
        // does not.
        QTest::newRow("curly quotation mark") << u"\u201CHello\u201D"_s << false;
        QTest::newRow("speaker") << u"ROMEO: Good night"_s << true;
        QTest::newRow("speaker with space") << u"FIRST MURDERER: Ay"_s << true;
        // The speaker label is a capital followed by 2 to 30 more capitals or spaces, then a
        // colon. "AB:" has 1 after the first and fails; "ABC:" has 2 and passes; 1+30 passes and
        // 1+31 fails.
        QTest::newRow("one letter after the first") << u"AB: too short"_s << false;
        QTest::newRow("two letters after the first") << u"ABC: enough"_s << true;
        QTest::newRow("thirty after the first") << u"A"_s + QString(30, u'B') + u":"_s << true;
        QTest::newRow("thirty-one after the first") << u"A"_s + QString(31, u'B') + u":"_s << false;
        // A lower-case letter inside the name, or a period in place of the colon, stops the label
        // from matching.
        QTest::newRow("lower case inside the name") << u"Romeo: Good night"_s << false;
        QTest::newRow("period instead of colon") << u"ROMEO. Good night"_s << false;
        // The speech-verb route expects exactly two words before the verb. "The old man said" has
        // three and fails.
        QTest::newRow("two words and said") << u"Mr Smith said hello"_s << true;
        // The verb is matched without regard to case, and as a prefix, so "REPLIED" and "saidx"
        // both count.
        QTest::newRow("verb in capitals") << u"He quietly REPLIED at once"_s << true;
        QTest::newRow("verb as a prefix") << u"He quietly saidx"_s << true;
        QTest::newRow("answered") << u"she then answered"_s << true;
        // Runs of spaces and tabs between the words still count as one gap.
        QTest::newRow("asked, many spaces") << u"John \t then   asked"_s << true;
        // A one-letter first word such as "I" fails, and so does a hyphenated one. A verb outside
        // the accepted set, such as "told", also fails.
        QTest::newRow("one-letter first word") << u"I then said"_s << false;
        QTest::newRow("other verb") << u"John then told her"_s << false;
        QTest::newRow("hyphenated first word") << u"Jean-Luc then said"_s << false;
        QTest::newRow("three words before the verb") << u"The old man said"_s << false;
    }
    void recognisesDialogue()
    {
        QFETCH(QString, line);
        QFETCH(bool, dialogue);
        QCOMPARE(BookParserService::_isDialogue(line), dialogue);
    }

    void recognisesVerse_data()
    {
        // "lengths" are the lengths of the lines already in the block, and "lineLength" is the
        // length of the candidate line.
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<bool>("verse");
        // A block of one line never counts as verse, whatever the candidate line's length.
        QTest::newRow("one line is never verse") << QList<int>{40} << 40 << false;
        // The block average is 40 and the line is 45, which passes. An average of 50 fails, so the
        // average must be below 50.
        QTest::newRow("close to the average") << QList<int>{40, 40} << 45 << true;
        QTest::newRow("average 50") << QList<int>{50, 50} << 50 << false;
        // With an average of 49, a line of 60 fails and a line of 59 passes, so the candidate must
        // be shorter than 60.
        QTest::newRow("line of 60") << QList<int>{49, 49} << 60 << false;
        QTest::newRow("line of 59") << QList<int>{49, 49} << 59 << true;
        // Against an average of 10, a line of 30 differs by 20 and fails, while 29 differs by 19
        // and passes. The difference must be below 20.
        QTest::newRow("difference of 20") << QList<int>{10, 10} << 30 << false;
        QTest::newRow("difference under 20") << QList<int>{10, 10} << 29 << true;
        // {10, 11} averages 10.5, so a line of 30 differs by 19.5 and passes. If the average were
        // truncated to 10, the difference would be 20 and the line would fail.
        QTest::newRow("real-valued average") << QList<int>{10, 11} << 30 << true;
    }
    void recognisesVerse()
    {
        QFETCH(QList<int>, lengths);
        QFETCH(int, lineLength);
        QFETCH(bool, verse);
        // All the strings are built before the block is filled and kept in storage until the check
        // ends. The block is therefore filled from lines that stay alive throughout.
        QStringList storage;
        for (int length : lengths)
            storage.append(QString(length, u'x'));
        LineBlock block;
        for (const QString &line : std::as_const(storage))
            block.append(line);
        // The candidate line is made of 'y' so that its length is the only thing that differs from
        // the block's lines.
        QCOMPARE(BookParserService::_isPoetry(QString(lineLength, u'y'), block), verse);
    }

    void recognisesSentenceEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ends");
        QTest::newRow("period") << u"the end."_s << true;
        QTest::newRow("exclamation") << u"the end!"_s << true;
        QTest::newRow("question") << u"the end?"_s << true;
        // Trailing spaces and a carriage return are skipped before the last character is checked.
        QTest::newRow("trailing spaces") << u"the end.  \r"_s << true;
        // A closing curly quote after the period hides the period, and the row expects false.
        QTest::newRow("closing quotation mark") << u"the end.\u201D"_s << false;
        QTest::newRow("colon") << u"as follows:"_s << false;
        // Empty text has no last character and gives false.
        QTest::newRow("empty") << QString() << false;
    }
    void recognisesSentenceEnds()
    {
        QFETCH(QString, text);
        QFETCH(bool, ends);
        QCOMPARE(BookParserService::_endsWithSentencePunctuation(text), ends);
    }

    void recognisesCapitals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("capital");
        // Leading spaces are skipped before the first character is tested.
        QTest::newRow("capital after spaces") << u"  Hello"_s << true;
        QTest::newRow("lower case") << u"hello"_s << false;
        // Only ASCII capitals count: an accented capital or a quotation mark fails, and so does
        // text that is all spaces.
        QTest::newRow("accented capital") << u"\u00C9mile"_s << false;
        QTest::newRow("quotation mark first") << u"\"Hello"_s << false;
        QTest::newRow("spaces only") << u"   "_s << false;
    }
    void recognisesCapitals()
    {
        QFETCH(QString, text);
        QFETCH(bool, capital);
        QCOMPARE(BookParserService::_startsWithCapital(text), capital);
    }

    // --- Whole texts ---

    void parsesEdgeCases_data()
    {
        // The columns are: the input text, the expected title, the expected content, and the title
        // the caller passes in.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("callerTitle");

        const QString prose1 = u"The first sentence of this paragraph ends right here, after many words."_s;
        const QString prose2 = u"Then a second sentence follows on the very next line of the text file."_s;

        // Empty and whitespace-only text give an empty title and empty content. The caller's title
        // is not used in either case.
        QTest::newRow("empty") << QString() << QString() << QString() << u"book.txt"_s;
        QTest::newRow("whitespace only")
            << u"  \r\n\t\u3000\n \u00A0 \r\n"_s << QString() << QString() << u"book.txt"_s;
        // A text that is one short line becomes the title and leaves the content empty. The
        // trailing CRLF is trimmed off the title.
        QTest::newRow("one short line")
            << u"A Short Title\r\n"_s << u"A Short Title"_s << QString() << u"book.txt"_s;
        // A period followed by a space keeps the line as content. The title then falls back to the
        // caller's "book.txt".
        QTest::newRow("short line with a period stays content")
            << u"Short. But long enough"_s << u"book.txt"_s << u"Short. But long enough"_s << u"book.txt"_s;
        // The short first line is taken as the title and removed from the content.
        QTest::newRow("short first line is the title")
            << u"Ten chars!\n\nThe second paragraph has no period"_s << u"Ten chars!"_s
            << u"The second paragraph has no period"_s << u"book.txt"_s;
        // The first paragraph has a period, so no title is taken. The short paragraphs "Ten
        // chars." and "Aye." are kept, and CRLF becomes LF.
        QTest::newRow("short paragraphs stay")
            << u"A second paragraph. With a period.\r\n\r\nTen chars.\n\nAye."_s << u"book.txt"_s
            << u"A second paragraph. With a period.\n\nTen chars.\n\nAye."_s << u"book.txt"_s;
        // When no paragraph holds a letter or digit, the test expects the raw text back, CRLF
        // included.
        QTest::newRow("nothing but punctuation: the whole text, unchanged")
            << u"...\r\n\r\n-- ,"_s << u"book.txt"_s << u"...\r\n\r\n-- ,"_s << u"book.txt"_s;

        const QString before = u"The evening was quiet, and the house had gone to sleep long before."_s;
        const QString after = u"Nobody answered, and the night went on without another sound at all."_s;
        // "CHAPTER IX" is 10 characters and "CHAPTER XII" is 11. In mid-text both stay as
        // paragraphs, but as the first paragraph the 11-character one becomes the title.
        QTest::newRow("heading of 10 kept") << before + u"\n\nCHAPTER IX\n\n"_s + after << u"book.txt"_s
                                            << before + u"\n\nCHAPTER IX\n\n"_s + after << u"book.txt"_s;
        QTest::newRow("heading of 11 kept") << before + u"\n\nCHAPTER XII\n\n"_s + after << u"book.txt"_s
                                            << before + u"\n\nCHAPTER XII\n\n"_s + after << u"book.txt"_s;
        QTest::newRow("heading of 11 first is the title")
            << u"CHAPTER XII\n\n"_s + before << u"CHAPTER XII"_s << before << u"book.txt"_s;
        // A heading is a paragraph of its own, the line after it the start
        // of the next.
        QTest::newRow("heading alone without a blank line")
            << before + u"\nCHAPTER XII\n"_s + after << u"book.txt"_s
            << before + u"\n\nCHAPTER XII\n\n"_s + after << u"book.txt"_s;

        // Two lines are too few to tell verse by length: without a capital
        // opening each, they are prose; with one, a couplet.
        QTest::newRow("two short lines in lower case are prose")
            << before +
                   u"\n\nthe quiet river runs beneath the hill and\nthe evening settles softly on the town.\n"_s
            << u"book.txt"_s
            << before +
                   u"\n\nthe quiet river runs beneath the hill and the evening settles softly on the town."_s
            << u"book.txt"_s;
        // The same two lines as the previous row, but opening with capitals and ending with
        // punctuation, keep their line break.
        QTest::newRow("two short lines opening with capitals are a couplet")
            << before +
                   u"\n\nThe quiet river runs beneath the hill,\nThe evening settles softly on the town.\n"_s
            << u"book.txt"_s
            << before +
                   u"\n\nThe quiet river runs beneath the hill,\nThe evening settles softly on the town."_s
            << u"book.txt"_s;

        const QString l1 = u"Where have the summer swallows gone to?"_s;  // 39, ends with "?"
        const QString l2 = u"They flew above the hills and then away:"_s; // 40, ends with ":"
        const QString l3 = u"Beyond the sea where the warm winds blow ever"_s;
        const QString l4 = u"And we remain to watch the cold rains falling"_s;
        // These checks guard the lengths the verse rule depends on: 39, 40, 45 and 45. Changing a
        // line's words without keeping its length would change what the stanza rows test.
        QCOMPARE(l1.size(), 39);
        QCOMPARE(l2.size(), 40);
        QCOMPARE(l3.size(), 45);
        QCOMPARE(l4.size(), 45);
        // Short lines of like length, each opening with a capital and ended
        // on purpose, are one stanza, with or without blank lines around;
        // a "?" at a line's end breaks no stanza.
        const QString stanza = l1 + u"\n"_s + l2 + u"\n"_s + l3 + u"\n"_s + l4;
        // The stanza appears without blank lines around it, and the test expects blank lines to be
        // added on both sides while its inner breaks stay.
        QTest::newRow("four verse lines without blank lines are one stanza")
            << before + u"\n"_s + stanza + u"\n"_s + after << u"book.txt"_s
            << before + u"\n\n"_s + stanza + u"\n\n"_s + after << u"book.txt"_s;
        // The stanza is already set off by blank lines, and the test expects the same text back
        // unchanged.
        QTest::newRow("a stanza between blank lines keeps its breaks")
            << before + u"\n\n"_s + stanza + u"\n\n"_s + after << u"book.txt"_s
            << before + u"\n\n"_s + stanza + u"\n\n"_s + after << u"book.txt"_s;

        // An initial at a line's start is no sign of a new paragraph.
        QTest::newRow("an initial at a line start stays in its sentence")
            << before + u"\nJ. Smith wrote this line of the text\nand this line continues the thought.\n"_s
            << u"book.txt"_s
            << before + u" J. Smith wrote this line of the text and this line continues the thought."_s
            << u"book.txt"_s;
        // A line ending a sentence, followed by a long line opening with a capital, splits into
        // two paragraphs when nothing else marks the paragraph.
        QTest::newRow("sentence end and a long capital line split")
            << prose1 + u"\n"_s + prose2 << u"book.txt"_s << prose1 + u"\n\n"_s + prose2 << u"book.txt"_s;
        // The same two lines inside a paragraph that is already bounded by blank lines are joined
        // with a space instead.
        QTest::newRow("sentence end inside a blank-line paragraph joins")
            << prose1 + u"\n"_s + prose2 + u"\n\n"_s + before + u"\n\n"_s + after << u"book.txt"_s
            << prose1 + u" "_s + prose2 + u"\n\n"_s + before + u"\n\n"_s + after << u"book.txt"_s;
        // "Mr." at the end of a wrapped line does not end the sentence, so the two lines are
        // joined.
        QTest::newRow("title abbreviation ends no sentence")
            << u"All the minor passages, the loves of Jane and Bingley, the advent of Mr.\n"
               u"Collins, the visit to Hunsford, fit in after the same fashion.\n"_s
            << u"book.txt"_s
            << u"All the minor passages, the loves of Jane and Bingley, the advent of Mr. "
               u"Collins, the visit to Hunsford, fit in after the same fashion."_s
            << u"book.txt"_s;
        // A sentence end followed by a short capital line joins, because the short line is not
        // taken as a new paragraph.
        QTest::newRow("sentence end and a short capital line join")
            << prose1 + u"\nThen we went.\n"_s << u"book.txt"_s << prose1 + u" Then we went."_s
            << u"book.txt"_s;
        // A closing curly quote after the period hides the sentence end, so the next line joins.
        QTest::newRow("closing quotation mark defeats the sentence end")
            << u"He looked out at the sea and said that it was \u201Cgrey and cold.\u201D\n"_s + prose2
            << u"book.txt"_s
            << u"He looked out at the sea and said that it was \u201Cgrey and cold.\u201D "_s + prose2
            << u"book.txt"_s;
        // Runs of spaces, tabs, U+00A0 and U+3000 each collapse to a single space, and CRLF line
        // ends are removed when lines join.
        QTest::newRow("prose lines join and spaces collapse")
            << u"This is the first long line of a paragraph that goes on and on and\r\n"
               u"   continues   here\twith \u00A0odd spacing\u3000and more words to be long\r\n"
               u"enough, and it ends here.\r\n"_s
            << u"book.txt"_s
            << u"This is the first long line of a paragraph that goes on and on and continues here with odd "
               u"spacing and more words to be long enough, and it ends here."_s
            << u"book.txt"_s;
        // U+0085 is not part of the collapsed whitespace and stays in the text.
        QTest::newRow("U+0085 is not collapsed")
            << u"This is the first long line of a paragraph that goes on and on and\u0085 on until the end.\n"_s
            << u"book.txt"_s
            << u"This is the first long line of a paragraph that goes on and on and\u0085 on until the end."_s
            << u"book.txt"_s;
        // Each list item and each speaker line begins a paragraph of its own.
        QTest::newRow("list items each start a paragraph")
            << before + u"\n1. Take the first road to the north\n2. Turn left at the old mill there\n"_s
            << u"book.txt"_s
            << before + u"\n\n1. Take the first road to the north\n\n2. Turn left at the old mill there"_s
            << u"book.txt"_s;
        QTest::newRow("speaker starts a paragraph")
            << before + u"\nROMEO: I dreamt a dream tonight.\n"_s << u"book.txt"_s
            << before + u"\n\nROMEO: I dreamt a dream tonight."_s << u"book.txt"_s;
        // The caller's title loses its leading U+FEFF, its surrounding spaces and its trailing
        // newline.
        QTest::newRow("caller title is stripped")
            << prose1 << u"my book.txt"_s << prose1 << u"\uFEFF my book.txt \n"_s;
    }
    void parsesEdgeCases()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, callerTitle);
        // The caller's title is passed in, and every row checks the same fixed fields besides
        // title and content.
        const Book book = parse(text, callerTitle);
        QCOMPARE(book.title, title);
        QCOMPARE(book.content, content);
        QCOMPARE(book.source, BookSource::file);
        QVERIFY(!book.coverUrl);
        QVERIFY(!book.gutenbergId);
        // Each parse must produce a random (version 4) UUID for the book id.
        QCOMPARE(QUuid::fromString(book.id).version(), QUuid::Random);
    }

    void findsTheAuthor_data()
    {
        // The author falls back to "Unknown Author" whenever no by-line matches.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("author");
        const QString unknown = u"Unknown Author"_s;
        QTest::newRow("by") << u"Pride and Prejudice\n\nby Jane Austen, 1813"_s << u"Jane Austen"_s;
        QTest::newRow("By") << u"By Mary Shelley; a novel"_s << u"Mary Shelley"_s;
        // "by" matches in lower case, with a capital first letter, or all in capitals. Mixed "bY"
        // does not match.
        QTest::newRow("BY") << u"WRITTEN BY ANN LEE: a tale"_s << u"ANN LEE"_s;
        QTest::newRow("bY is no match") << u"bY Someone Else"_s << unknown;
        // "by" must begin a word, so "Standby" does not match.
        QTest::newRow("end of a longer word") << u"The Standby Mode is on, mostly"_s << unknown;
        // A credit line such as "Produced by …" is not taken as the author.
        QTest::newRow("credit line") << u"Produced by Judith Boss, and David Widger"_s << unknown;
        QTest::newRow("copyright line then a real by-line")
            << u"Copyright 1920 by Brown Company.\n\nby Ann Lee,"_s << u"Ann Lee"_s;
        // A name may be wrapped onto a second line, but a blank line ends
        // the title page's by-line.
        QTest::newRow("stops at a blank line")
            << u"A Tale\n\nby\nMary Shelley\n\nChapter 1 begins here"_s << u"Mary Shelley"_s;
        // A parenthesised part of the name is kept when its bracket is closed. A bracket left open
        // is cut from the name along with what follows it.
        QTest::newRow("parenthesised part of the name kept")
            << u"Frankenstein;\r\n\r\nby Mary Wollstonecraft (Godwin) Shelley\r\n\r\n\r\n CONTENTS\r\n"_s
            << u"Mary Wollstonecraft (Godwin) Shelley"_s;
        QTest::newRow("bracket left open is no part of it") << u"by Ann Lee (born 1850)"_s << u"Ann Lee"_s;
        // The CRLF inside the wrapped name is kept as it stands. Only the blank line ends the
        // name.
        QTest::newRow("keeps CR inside") << u"by Ann\r\nLee\r\n\r\n1850"_s << u"Ann\r\nLee"_s;
        // A trailing period is kept in the name, and "by A" alone is too short to be a name while
        // "A." is long enough.
        QTest::newRow("periods belong to it") << u"by J. R. Smith. 1901"_s << u"J. R. Smith."_s;
        QTest::newRow("capital alone is too short") << u"by A"_s << unknown;
        QTest::newRow("capital and period") << u"by A."_s << u"A."_s;
        // The lower-case "the way" fails, and the search goes on to the later "BY Ann Lee.".
        QTest::newRow("lower-case name then a later match")
            << u"by the way, written BY Ann Lee."_s << u"Ann Lee."_s;
        // Between "by" and the name, U+00A0 counts as space, while U+0085 and no space at all both
        // fail.
        QTest::newRow("no space") << u"byAnn Lee"_s << unknown;
        QTest::newRow("no-break space") << u"by\u00A0John Smith"_s << u"John Smith"_s;
        QTest::newRow("U+0085 is not \\s") << u"by\u0085John Smith"_s << unknown;
        // The name must start with an ASCII capital. Matching also stops at the first accented
        // letter, which is how "Jos" results.
        QTest::newRow("accented capital") << u"by \u00C9mile Zola"_s << unknown;
        QTest::newRow("stops at an accented letter") << u"by Jos\u00E9 Rizal"_s << u"Jos"_s;
        QTest::newRow("none") << u"Nothing to see here, really"_s << unknown;
    }
    void findsTheAuthor()
    {
        QFETCH(QString, text);
        QFETCH(QString, author);
        QCOMPARE(parse(text).author, author);
    }

    void ignoresByteOrderMarks_data()
    {
        // Each text is parsed once plain and once with each form of the mark in front. Title,
        // author and content must match.
        QTest::addColumn<QString>("text");
        QTest::newRow("title and prose")
            << u"A Title\r\n\r\nby Some One, long ago.\r\nAnd some more text here."_s;
        QTest::newRow("short line") << u"Short line"_s;
        QTest::newRow("empty") << QString();
    }
    void ignoresByteOrderMarks()
    {
        QFETCH(QString, text);
        const Book plain = parse(text);
        // The two forms are U+FEFF and the mark's three bytes read one per character.
        for (const QString &mark : {u"\uFEFF"_s, u"\u00EF\u00BB\u00BF"_s}) {
            const Book marked = parse(mark + text);
            QCOMPARE(marked.title, plain.title);
            QCOMPARE(marked.author, plain.author);
            QCOMPARE(marked.content, plain.content);
        }
    }

    // Lines taken from the fixture books, each standing alone between blank
    // lines.
    void keepsReadingMatter_data()
    {
        // Each paragraph is placed alone between two prose paragraphs. "kept" says whether it must
        // survive in the content.
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<bool>("kept");
        QTest::newRow("chapter heading") << u"Chapter 1"_s << true;
        QTest::newRow("one-word dialogue") << u"\u201CIndeed!\u201D"_s << true;
        QTest::newRow("two-word dialogue") << u"\u201CNot one.\u201D"_s << true;
        QTest::newRow("roman numeral heading") << u"CHAPTER IX"_s << true;
        // A short CJK sentence, a bare number and scene breaks are kept. A lone illustration
        // marker, stray punctuation, two asterisks and empty brackets are dropped.
        QTest::newRow("short Chinese sentence") << u"\u4ed6\u7b11\u4e86\u3002"_s << true;
        QTest::newRow("a number") << u"476"_s << true;
        QTest::newRow("scene break of asterisks") << u"*       *       *       *       *"_s << true;
        QTest::newRow("scene break of dashes") << u"---"_s << true;
        QTest::newRow("bare illustration marker") << u"[Illustration]"_s << false;
        QTest::newRow("stray punctuation") << u". ,"_s << false;
        QTest::newRow("two asterisks") << u"* *"_s << false;
        QTest::newRow("brackets") << u"[ ]"_s << false;
    }
    void keepsReadingMatter()
    {
        QFETCH(QString, paragraph);
        QFETCH(bool, kept);
        const QString before = u"The evening was quiet, and the house had gone to sleep long before."_s;
        const QString after = u"Nobody answered, and the night went on without another sound at all."_s;
        // A dropped paragraph must take one of its separators with it, so the surrounding prose is
        // left with exactly one "\n\n" between.
        const Book book = parse(before + u"\n\n"_s + paragraph + u"\n\n"_s + after);
        QCOMPARE(book.content,
                 kept ? before + u"\n\n"_s + paragraph + u"\n\n"_s + after : before + u"\n\n"_s + after);
    }

    void joinsCjkProse_data()
    {
        // The short first paragraph is taken as the title. The three wrapped lines are then joined
        // with no space between them, since the expected content is line1 + line2 + line3.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("content");
        // Hard-wrapped Chinese prose, 38 characters a line, as plain-text
        // editions of Chinese novels are laid out.
        const QString line1 =
            u"\u8bdd\u8bf4\u5929\u4e0b\u5927\u52bf\uff0c\u5206\u4e45\u5fc5\u5408\uff0c\u5408\u4e45\u5fc5\u5206\u3002\u5468\u672b\u4e03\u56fd\u5206\u4e89\uff0c\u5e76\u5165\u4e8e\u79e6\u3002\u53ca\u79e6\u706d\u4e4b\u540e\uff0c\u695a\u3001"_s;
        const QString line2 =
            u"\u6c49\u5206\u4e89\uff0c\u53c8\u5e76\u5165\u4e8e\u6c49\u3002\u6c49\u671d\u81ea\u9ad8\u7956\u65a9\u767d\u86c7\u800c\u8d77\u4e49\uff0c\u4e00\u7edf\u5929\u4e0b\uff0c\u540e\u6765\u5149\u6b66\u4e2d\u5174\uff0c"_s;
        const QString line3 = u"\u4f20\u81f3\u732e\u5e1d\uff0c\u9042\u5206\u4e3a\u4e09\u56fd\u3002"_s;
        QTest::newRow("Chinese prose") << u"\u4e09\u56fd\u6f14\u4e49\n\n"_s + line1 + u"\n"_s + line2 +
                                              u"\n"_s + line3 + u"\n\n\u4ed6\u7b11\u4e86\u3002\n"_s
                                       << line1 + line2 + line3 + u"\n\n\u4ed6\u7b11\u4e86\u3002"_s;
        // A quatrain of five-character lines is one stanza of four lines.
        const QString verse = u"\u5e8a\u524d\u660e\u6708\u5149\uff0c\n\u7591\u662f\u5730\u4e0a\u971c\u3002\n"
                              u"\u4e3e\u5934\u671b\u660e\u6708\uff0c\n\u4f4e\u5934\u601d\u6545\u4e61\u3002"_s;
        const QString prose = u"The evening was quiet, and the house had gone to sleep long before."_s;
        // The four short lines are kept with their line breaks, as one stanza after the prose.
        QTest::newRow("Chinese verse") << prose + u"\n\n"_s + verse << prose + u"\n\n"_s + verse;
    }
    void joinsCjkProse()
    {
        QFETCH(QString, text);
        QFETCH(QString, content);
        // The title "cjk.txt" is passed in, but only the content is compared.
        QCOMPARE(parse(text, u"cjk.txt"_s).content, content);
    }

    // Header wordings of several decades of Gutenberg files, shortened.
    void readsOnlyTheBookBetweenMarkers_data()
    {
        // Each row is a header and a body in one of several marker wordings. Title and author come
        // from the header's fields, and content is only what lies between the start and end
        // markers.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("content");
        // Every row expects this same body back, whatever header and footer surround it.
        const QString book = u"CHAPTER I\n\nIt was a dark night.\n\n\u201CAye.\u201D"_s;
        // The indented line after "Title:" continues it, so the title is expected to be "A Tale of
        // Two Towns". The translator is not taken as the author.
        const QString header =
            u"The Project Gutenberg eBook of A Tale, by Ann Lee\r\n\r\nTitle: A Tale\r\n"
            u"        of Two Towns\r\n\r\nAuthor: Ann Lee\r\n\r\nTranslator: Bob Roe\r\n\r\n"
            u"Release date: 2001\r\n\r\n"_s;
        // "Licence words, by Someone." after the end marker would otherwise be a by-line. It must
        // be cut away with the rest of the footer.
        QTest::newRow("current wording, CRLF, title runs on")
            << header + u"*** START OF THE PROJECT GUTENBERG EBOOK A TALE ***\r\n\r\n"_s + book +
                   u"\r\n\r\n*** END OF THE PROJECT GUTENBERG EBOOK A TALE ***\r\n\r\nLicence words, by Someone."_s
            << u"A Tale of Two Towns"_s << u"Ann Lee"_s << book;
        // The "Produced by" credit and the "End of the Project Gutenberg EBook" line are both
        // expected to be dropped from the content.
        QTest::newRow("older wording, closing line and credit")
            << u"Title: A Tale\n\nAuthor: Ann Lee\n\n*** START OF THIS PROJECT GUTENBERG EBOOK A TALE ***\n\n"
               u"Produced by An Anonymous Volunteer\n\n"_s +
                   book +
                   u"\n\nEnd of the Project Gutenberg EBook of A Tale, by Ann Lee\n\n"
                   u"*** END OF THIS PROJECT GUTENBERG EBOOK A TALE ***\n\nLicence"_s
            << u"A Tale"_s << u"Ann Lee"_s << book;
        // No space after the stars and an indented end marker are still recognised.
        QTest::newRow("no space after the stars, indented end marker")
            << u"Title: A Tale\nAuthor: Ann Lee\n***START OF THE PROJECT GUTENBERG EBOOK A TALE***\n"_s +
                   book + u"\n\n      *** END OF THE PROJECT GUTENBERG EBOOK A TALE ***\nLicence"_s
            << u"A Tale"_s << u"Ann Lee"_s << book;
        // The small-print header carries a title but no Author field, so the author stays unknown.
        QTest::newRow("small print header")
            << u"Title: A Tale\n\n*END*THE SMALL PRINT! FOR PUBLIC DOMAIN ETEXTS*Ver.04.29.93*END*\n\n"_s +
                   book
            << u"A Tale"_s << u"Unknown Author"_s << book;
        // Without markers the header is not recognised: the first short
        // line is the title, as for any upload.
        QTest::newRow("no markers: untouched")
            << u"Title: A Tale\n\nAuthor: Ann Lee, 1900\n\n"_s + book << u"Title: A Tale"_s
            << u"Unknown Author"_s << u"Author: Ann Lee, 1900\n\n"_s + book;
    }
    void readsOnlyTheBookBetweenMarkers()
    {
        // Each row compares title, author and content of one parse.
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, content);
        const Book parsed = parse(text);
        QCOMPARE(parsed.title, title);
        QCOMPARE(parsed.author, author);
        QCOMPARE(parsed.content, content);
    }

    // --- Real books ---

    void parsesGutenbergTexts_data()
    {
        // "passages" are strings that must appear in the content. "replaced" says whether the
        // content is expected to contain U+FFFD.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QStringList>("passages");
        QTest::addColumn<bool>("replaced");

        const QString frankenstein = u"Frankenstein; Or, The Modern Prometheus"_s;
        const QString shelley = u"Mary Wollstonecraft Shelley"_s;
        const QString letter =
            u"\n\nYou will rejoice to hear that no disaster has accompanied the commencement of an "
            u"enterprise "
            u"which you have regarded with such evil forebodings. I arrived here yesterday, and my first "
            u"task is to "
            u"assure my dear sister of my welfare and increasing confidence in the success of my undertaking.\n\n"_s;
        // These passages are shared between the UTF-8 row and the Windows-1252 row of the same
        // book.
        const QStringList frankensteinPassages{letter, u"\n\nChapter 1\n\n"_s, u"\n\nChapter 24\n\n"_s};

        // The translator of the current edition is a credit; the nobiliary
        // "graf" is not how a reader names the author.
        QTest::newRow("War and Peace")
            << u"books/pg2600.txt"_s << u"War and Peace"_s << u"Leo Tolstoy"_s
            << QStringList{u"\n\nIt was in July, 1805, and the speaker was the well-known Anna P\u00E1vlovna "
                           u"Sch\u00E9rer, maid of honor and favorite of the Empress M\u00E1rya "
                           u"F\u00EBdorovna. "
                           u"With these words she greeted Prince"_s,
                           u"\n\nCHAPTER IX\n\n"_s}
            << false;
        // The Mr. and sentence-end passages check that wrapped lines inside one paragraph are
        // joined with a space.
        QTest::newRow("Pride and Prejudice")
            << u"books/pg1342.txt"_s << u"Pride and Prejudice"_s << u"Jane Austen"_s
            << QStringList{u"\n\nIt is a truth universally acknowledged, that a single man in possession of "
                           u"a good "
                           u"fortune must be in want of a wife.\n\n"_s,
                           u"\n\n\u201CIndeed!\u201D\n\n"_s, u"\n\n\u201CNot one.\u201D\n\n"_s,
                           u"\n\nCHAPTER V.\n\n"_s,
                           // Wrapped lines that end a sentence, or end on "Mr.", inside one paragraph.
                           u"the advent of Mr. Collins, the visit to Hunsford"_s,
                           u"build up the picture like magic. Nothing is false; nothing is superfluous."_s}
            << false;
        QTest::newRow("Frankenstein")
            << u"books/pg84.txt"_s << frankenstein << shelley << frankensteinPassages << false;
        // These passages are bounded by single newlines, so the lines of the verse must stay set
        // line by line inside one paragraph.
        QTest::newRow("Romeo and Juliet")
            << u"books/pg1513.txt"_s << u"Romeo and Juliet"_s << u"William Shakespeare"_s
            << QStringList{u"\nTwo households, both alike in dignity,\n"_s,
                           u"\nIn fair Verona, where we lay our scene,\nFrom ancient grudge break to new mutiny,\n"_s}
            << false;
        QTest::newRow("The Yellow Wallpaper")
            << u"books/pg1952.txt"_s << u"The Yellow Wallpaper"_s << u"Charlotte Perkins Gilman"_s
            << QStringList{u"\n\nIt is very seldom that mere ordinary people like John and myself secure "
                           u"ancestral "
                           u"halls for the summer.\n\n"_s}
            << false;
        QTest::newRow("Du c\u00F4t\u00E9 de chez Swann")
            << u"books/pg2650.txt"_s << u"Du c\u00F4t\u00E9 de chez Swann"_s << u"Marcel Proust"_s
            << QStringList{u"\n\nLongtemps, je me suis couch\u00E9 de bonne heure."_s} << false;
        // Single-byte encodings decoded as UTF-8: accented letters become
        // U+FFFD. The older header says "THIS PROJECT GUTENBERG EBOOK" and
        // closes the book with an "End of the Project Gutenberg EBook" line.
        QTest::newRow("Latin-1 War and Peace, LF")
            << u"books/legacy_latin1_lf_pg2600.txt"_s << u"War and Peace"_s << u"Leo Tolstoy"_s
            << QStringList{u"\n\nIt was in July, 1805, and the speaker was the well-known Anna Pavlovna Scherer"_s}
            << true;
        // The CRLF file has no BOM. It must still match the UTF-8 edition's title, author and
        // passages, with U+FFFD expected in the content.
        QTest::newRow("Windows-1252 Frankenstein, CRLF")
            << u"books/cp1252_crlf_nobom_pg84.txt"_s << frankenstein << shelley << frankensteinPassages
            << true;
    }
    void parsesGutenbergTexts()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QStringList, passages);
        QFETCH(bool, replaced);

        // Every fixture is decoded as UTF-8, whatever its actual encoding. That is why the legacy
        // rows expect replacement characters.
        const QString text = QString::fromUtf8(readFixture(file));
        QElapsedTimer timer;
        timer.start();
        // The caller title passed in is the file name without its directory.
        const Book book = parse(text, file.section(u'/', -1));
        // The paragraph count is the number of separators plus one, and it is logged with the
        // elapsed time.
        qInfo("%s: %lld ms, %lld paragraphs", qPrintable(file), timer.elapsed(),
              qlonglong(book.content.count(u"\n\n"_s) + 1));

        QCOMPARE(book.title, title);
        QCOMPARE(book.author, author);
        checkShape(book.content);
        // checkShape's QVERIFY returns only from the helper. Stopping here keeps later checks from
        // piling up failures once the shape is wrong.
        if (QTest::currentTestFailed())
            return;
        // No carriage return or U+FEFF may remain anywhere in the content.
        QVERIFY(!book.content.contains(u'\r'));
        QVERIFY(!book.content.contains(QChar(0xFEFF)));
        // None of these books mentions its publisher: any mention is header
        // or licence text left in.
        QVERIFY(!book.content.contains(u"Gutenberg"_s, Qt::CaseInsensitive));
        for (const QString &passage : passages)
            QVERIFY2(book.content.contains(passage), qPrintable(passage));
        // U+FFFD must be present exactly when the row says the source was decoded wrongly.
        QCOMPARE(book.content.contains(QChar::ReplacementCharacter), replaced);
    }

    // --- Paragraphs as the author wrote them ---

    // In every real book, no paragraph keeps a line break of the file
    // unless it is set line by line (verse, a play's speech, a list of
    // contents), and then a verse range covers it; and each passage stands
    // whole in one paragraph.
    void reflowsRealBooks_data()
    {
        // Rows with empty lists check only that no raw line break remains outside a verse range.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("paragraphs"); // whole paragraphs of the book
        QTest::addColumn<QStringList>("passages");   // inside one paragraph
        QTest::newRow("Frankenstein")
            << u"books/pg84.txt"_s << QStringList{}
            << QStringList{u"It was here that Charles I. had collected his forces. This city had remained "
                           u"faithful to him,"_s,
                           u"not on that account the less valuable. In M. Waldman I found a true friend."_s,
                           u"But success shall crown my endeavours."_s};
        QTest::newRow("Romeo and Juliet")
            << u"books/pg1513.txt"_s
            << QStringList{u"FRIAR LAWRENCE.\nNot in a grave\nTo lay one in, another out to have."_s,
                           u"ROMEO.\nHe jests at scars that never felt a wound."_s,
                           u"GREGORY.\nTo move is to stir; and to be valiant is to stand: therefore, if thou "
                           u"art moved, thou runn\u2019st away."_s}
            << QStringList{
                   u"But soft, what light through yonder window breaks?\nIt is the east, and Juliet is "
                   u"the sun!\nArise fair sun and kill the envious moon,\n"_s};
        QTest::newRow("Pride and Prejudice") << u"books/pg1342.txt"_s << QStringList{} << QStringList{};
        QTest::newRow("War and Peace") << u"books/pg2600.txt"_s << QStringList{} << QStringList{};
        QTest::newRow("Du c\u00F4t\u00E9 de chez Swann")
            << u"books/pg2650.txt"_s << QStringList{} << QStringList{};
        QTest::newRow("The Yellow Wallpaper") << u"books/pg1952.txt"_s << QStringList{} << QStringList{};
    }
    void reflowsRealBooks()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, paragraphs);
        QFETCH(QStringList, passages);
        const Book book = parse(QString::fromUtf8(readFixture(file)), file.section(u'/', -1));
        const QStringList broken = rawLineBreaks(book);
        // Only the first five broken paragraphs are printed, separated by a marker line.
        QVERIFY2(broken.isEmpty(), qPrintable(broken.mid(0, 5).join(u"\n----\n"_s)));
        const QStringList all = book.content.split(u"\n\n"_s);
        // A paragraph in the list must equal a whole element of the split, not just appear
        // somewhere in the content.
        for (const QString &paragraph : paragraphs)
            QVERIFY2(all.contains(paragraph), qPrintable(paragraph));
        for (const QString &passage : passages) {
            // Each passage must appear in exactly one paragraph. Zero means it was split or lost,
            // and two means it was duplicated.
            const auto holding = std::count_if(all.cbegin(), all.cend(),
                                               [&](const QString &p) { return p.contains(passage); });
            QVERIFY2(holding == 1, qPrintable(passage));
        }
    }

    // Small texts, each showing one way a file sets its paragraphs.
    void reflowsMadeUpTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paragraphs"); // the whole content, in order
        // These are indices into "paragraphs" of the paragraphs that a verse range must cover
        // entirely.
        QTest::addColumn<QList<int>>("verse");       // the paragraphs set line by line

        const QString hamletLines[] = {
            u"To be, or not to be, that is the question:"_s,
            u"Whether \u2019tis nobler in the mind to suffer"_s,
            u"The slings and arrows of outrageous fortune,"_s,
            u"Or to take arms against a sea of troubles,"_s,
            u"And by opposing end them? To die\u2014to sleep,"_s,
            u"No more; and by a sleep to say we end"_s,
        };
        QString speech;
        for (const QString &line : hamletLines)
            speech += (speech.isEmpty() ? QString() : u"\n"_s) + line;
        const QString prose =
            u"The king and queen had gone in, and the lords with them; the hall was empty but for"
            u" the guards at the door, who had seen the prince go by without a word to any of them."_s;
        const QString wrappedProse =
            u"The king and queen had gone in, and the lords with them; the hall was\n"
            u"empty but for the guards at the door, who had seen the prince go by\n"
            u"without a word to any of them.\n"_s;
        // "A Made-Up Book" is taken as the title. Only the two speeches, at indices 4 and 5, are
        // expected under verse ranges. The leading space before "Enter Hamlet." is trimmed.
        QTest::newRow("a play: speaker, then verse lines")
            << u"A Made-Up Book\n\nACT III\n\nSCENE I. A room in the castle.\n\n"_s + wrappedProse +
                   u"\n Enter Hamlet.\n\nHAMLET.\n"_s + speech +
                   u"\n\nOPHELIA.\nGood my lord,\nHow does your "
                   u"honour for this many a day?\n"_s
            << QStringList{u"ACT III"_s,
                           u"SCENE I. A room in the castle."_s,
                           prose,
                           u"Enter Hamlet."_s,
                           u"HAMLET.\n"_s + speech,
                           u"OPHELIA.\nGood my lord,\nHow does your honour for this many a day?"_s}
            << QList<int>{4, 5};
        // The older layout: the speaker abbreviated before the first line,
        // the lines set in, a stage direction in brackets.
        QString older = u"  Ham. "_s + hamletLines[0] + u"\n"_s;
        for (int i = 1; i < 6; ++i)
            older += u"    "_s + hamletLines[i] + u"\n"_s;
        // The expected speech paragraph is "Ham. " followed by the lines with their indents
        // removed, and only index 1 is verse. The bracketed stage direction stays a paragraph of
        // its own.
        QTest::newRow("a play: abbreviated speaker, indented verse")
            << u"A Made-Up Book\n\n"_s + wrappedProse + u"\n"_s + older + u"\n  [Enter Ophelia.]\n\n"_s +
                   wrappedProse
            << QStringList{prose, u"Ham. "_s + speech, u"[Enter Ophelia.]"_s, prose} << QList<int>{1};
        // Hard-wrapped prose: lines that start with an initial, a numeral,
        // "Mr.", "M." or "St." and lines that end a sentence are all inside
        // the paragraph.
        const QString charles = u"there, more than a century and a half before. It was here that Charles\n"
                                u"I. had collected his forces. This town had remained faithful to him, as\n"
                                u"M. Waldman and Mr. Collins walked to the church of the town, where the\n"
                                u"St. Paul was the saint of the place, with 1805 carved above the door and\n"
                                u"nobody answered, and the night went on without another sound at all.\n"_s;
        // The wrapped lines beginning "I.", "M.", "St." and running past "1805" all join into one
        // paragraph. The expected text is the source with its newlines replaced by spaces.
        QTest::newRow("wrapped prose between blank lines")
            << charles + u"\n"_s + wrappedProse
            << QStringList{QString(charles).replace(u'\n', u' ').trimmed(), prose} << QList<int>{};
        // Here a four-space indent is the only mark of a new paragraph.
        QTest::newRow("wrapped prose without blank lines, indented paragraphs")
            << u"    "_s + charles + u"    "_s + wrappedProse + u"    "_s + wrappedProse
            << QStringList{QString(charles).replace(u'\n', u' ').trimmed(), prose, prose} << QList<int>{};
        // Without blank lines or indents, a sentence that ends short of
        // the wrap ends its paragraph.
        QTest::newRow("wrapped prose without blank lines or indents")
            << charles + wrappedProse + wrappedProse
            << QStringList{QString(charles).replace(u'\n', u' ').trimmed(), prose, prose} << QList<int>{};
        // A letter's lines and a list of contents are set line by line.
        QTest::newRow("contents listed line by line")
            << u"A Made-Up Book\n\n CONTENTS\n\n Letter 1\n Letter 2\n Chapter 1\n Chapter 2\n\n"_s +
                   wrappedProse
            << QStringList{u"CONTENTS"_s, u"Letter 1\nLetter 2\nChapter 1\nChapter 2"_s, prose}
            << QList<int>{1};
    }
    void reflowsMadeUpTexts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, paragraphs);
        QFETCH(QList<int>, verse);
        const Book book = parse(text);
        // The whole content, split on "\n\n", must equal the expected list exactly and in order.
        QCOMPARE(book.content.split(u"\n\n"_s), paragraphs);
        QList<int> setByLine;
        qsizetype at = 0;
        // Offsets advance as in rawLineBreaks: each paragraph's size plus 2 for the separator.
        for (int i = 0; i < paragraphs.size(); ++i) {
            if (coveredBy(book, StyleKind::verse, at, at + paragraphs[i].size()))
                setByLine.append(i);
            at += paragraphs[i].size() + 2;
        }
        QCOMPARE(setByLine, verse);
    }

    // Chinese novels indent each paragraph's first line with ideographic
    // spaces and wrap at a fixed number of characters, with or without
    // blank lines; a preface often has none between its paragraphs.
    void reflowsChineseParagraphs_data()
    {
        // "blankLines" adds an empty line after each paragraph. "prefaceRunIn" then leaves that
        // line out after the first three.
        QTest::addColumn<bool>("blankLines");
        QTest::addColumn<bool>("prefaceRunIn");
        QTest::newRow("no blank lines") << false << false;
        QTest::newRow("blank lines") << true << false;
        QTest::newRow("blank lines, preface without") << true << true;
    }
    void reflowsChineseParagraphs()
    {
        QFETCH(bool, blankLines);
        QFETCH(bool, prefaceRunIn);
        const QString sentence =
            u"\u8bdd\u8bf4\u5929\u4e0b\u5927\u52bf\uff0c\u5206\u4e45\u5fc5\u5408\uff0c\u5408\u4e45\u5fc5"
            u"\u5206\u3002"
            u"\u5468\u672b\u4e03\u56fd\u5206\u4e89\uff0c\u5e76\u5165\u4e8e\u79e6\u3002"_s;
        // Each paragraph differs in its first character and repeats the sentence 4, 5 or 6 times.
        // The sentence is 29 characters, so paragraph 0 is 1 + 29 × 4 = 117 characters.
        QStringList paragraphs;
        // Each long enough not to be taken for the title.
        for (int i = 0; i < 8; ++i)
            paragraphs.append(QChar(char16_t(0x4e00 + i)) + sentence.repeated(4 + i % 3));
        // 20 characters a line, so commas land at the start of some.
        QString text;
        // With the two U+3000 characters of indent, paragraph 0 is 119 characters. That breaks
        // into six CRLF lines: five of 20 and one of 19.
        for (int i = 0; i < paragraphs.size(); ++i) {
            const QString indented = u"\u3000\u3000"_s + paragraphs[i];
            for (qsizetype at = 0; at < indented.size(); at += 20)
                text += indented.mid(at, 20) + u"\r\n"_s;
            // When "prefaceRunIn" is set, paragraphs 0 to 2 are followed by no blank line, even in
            // the blank-lines row.
            if (blankLines && !(prefaceRunIn && i < 3))
                text += u"\r\n"_s;
        }
        const Book book = parse(text, u"novel.txt"_s);
        // The expected content has no indents, no line breaks inside a paragraph, and no title
        // taken out.
        QCOMPARE(book.content, paragraphs.join(u"\n\n"_s));
    }

    // Headings, verse, scene breaks, quotations and Gutenberg's italics,
    // as ranges over the text; the underscores leave the text.
    void stylesPlainText_data()
    {
        // "styled" lists every range as describeStyles gives it, in book.styles order.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("styled"); // "style: text" for every range, in order
        const QString prose = u"The evening was quiet, and the house had gone to sleep long before."_s;
        // Underscores around a span become an italic range and are removed from the text. This
        // works for a single word, for a phrase, and for a whole paragraph.
        QTest::newRow("underscores are italics")
            << u"But success _shall_ crown my endeavours, _my dear sister_.\n\n_To Mrs. Saville, England._"_s
            << u"But success shall crown my endeavours, my dear sister.\n\nTo Mrs. Saville, England."_s
            << QStringList{u"italic: shall"_s, u"italic: my dear sister"_s,
                           u"italic: To Mrs. Saville, England."_s};
        // An italic span split across a wrapped line covers the joined text, including the space
        // that replaced the line break.
        QTest::newRow("italics across a wrapped line")
            << u"He read the whole of the book his friend had sent, and the _Sorrows of\nWerter_ twice, and "
               u"the lines of it stayed with him all the night."_s
            << u"He read the whole of the book his friend had sent, and the Sorrows of Werter twice, and the "
               u"lines of it stayed with him all the night."_s
            << QStringList{u"italic: Sorrows of Werter"_s};
        // Underscores inside a word, or standing alone, are neither removed nor made italic.
        QTest::newRow("underscores inside words and alone stay")
            << u"A file named snake_case_name and a lone _ mark, neither of them italic."_s
            << u"A file named snake_case_name and a lone _ mark, neither of them italic."_s << QStringList{};
        // Both lines in capitals are expected to be level-2 headings, and the asterisk line a
        // sceneBreak range, with the content unchanged.
        QTest::newRow("headings, front matter, scene break")
            << u"ETYMOLOGY.\n\n"_s + prose + u"\n\nCHAPTER 1. Loomings.\n\n"_s + prose +
                   u"\n\n*       *       *       *       *\n\n"_s + prose
            << u"ETYMOLOGY.\n\n"_s + prose + u"\n\nCHAPTER 1. Loomings.\n\n"_s + prose +
                   u"\n\n*       *       *       *       *\n\n"_s + prose
            << QStringList{u"heading 2: ETYMOLOGY."_s, u"heading 2: CHAPTER 1. Loomings."_s,
                           u"sceneBreak: *       *       *       *       *"_s};
        // A title page's lines in capitals are the title, not headings;
        // once the text has begun, a line in capitals is one.
        QTest::newRow("title page fragments are no headings")
            << u"THE TRAGEDY OF HAMLET\n\nWITH\n\nAS PERFORMED ON\n\nLONDON:\n\n"_s
               u"BOOK I. THE PLAY\n\n"_s +
                   prose + u"\n\nTHE LAST WORD\n\n"_s + prose
            << u"WITH\n\nAS PERFORMED ON\n\nLONDON:\n\nBOOK I. THE PLAY\n\n"_s + prose +
                   u"\n\nTHE LAST WORD\n\n"_s + prose
            << QStringList{u"heading 1: BOOK I. THE PLAY"_s, u"heading 2: THE LAST WORD"_s};
        // Two indented lines give both a verse range and a blockQuote range over the same text, in
        // that order. The indents are removed from the content.
        QTest::newRow("indented verse is a quotation set line by line")
            << prose +
                   u"\n\n    Where have the summer swallows gone to?\n    They flew above the hills and "
                   u"then away.\n\n"_s +
                   prose
            << prose +
                   u"\n\nWhere have the summer swallows gone to?\nThey flew above the hills and then "
                   u"away.\n\n"_s +
                   prose
            << QStringList{u"verse: Where have the summer swallows gone to?\nThey flew above the hills and "
                           u"then away."_s,
                           u"blockQuote: Where have the summer swallows gone to?\nThey flew above the hills "
                           u"and then away."_s};
    }
    void stylesPlainText()
    {
        QFETCH(QString, text);
        QFETCH(QString, content);
        QFETCH(QStringList, styled);
        const Book book = parse(text);
        QCOMPARE(book.content, content);
        QCOMPARE(describeStyles(book), styled);
    }

    // The text file of Frankenstein without its distributor's header: the
    // title page names the book and its author.
    void readsATitlePage()
    {
        // The slice starts after the line holding "*** START OF". No markers remain, so the title
        // and author come from the title page itself.
        const QString text = QString::fromUtf8(readFixture(u"books/pg84.txt"_s));
        const qsizetype start = text.indexOf(u"*** START OF"_s);
        // If the marker is missing from the fixture, indexOf returns -1 and the slice would be
        // meaningless, so the test stops here.
        QVERIFY(start > 0);
        const Book book = parse(text.sliced(text.indexOf(u'\n', start) + 1), u"pg84.txt"_s);
        QCOMPARE(book.title, u"Frankenstein"_s);
        QCOMPARE(book.author, u"Mary Wollstonecraft (Godwin) Shelley"_s);
    }

    // --- Hostile input: each must finish and give a book ---

    void survivesFiftyMegabytesWithoutLineBreak()
    {
        // The sentence is 57 bytes, so the text repeats it 52,428,800 / 57 = 919,803 times, with
        // no line break anywhere.
        const QByteArray sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
        const QByteArray bytes = sentence.repeated(50 * 1024 * 1024 / sentence.size());
        const QString text = QString::fromUtf8(bytes);
        QElapsedTimer timer;
        timer.start();
        const Book book = parse(text, u"huge.txt"_s);
        qInfo("50 MB without a line break: %lld ms", timer.elapsed());
        // No short first line exists, so the title falls back to the caller's "huge.txt".
        QCOMPARE(book.title, u"huge.txt"_s);
        QCOMPARE(book.author, u"Unknown Author"_s);
        // The content must be the input less its one trailing space. Nothing inside may be dropped
        // or collapsed.
        QCOMPARE(book.content.size(), text.size() - 1); // only the last space is trimmed
        QVERIFY(book.content.startsWith(u"Lorem ipsum dolor sit amet, consectetur"_s));
        QVERIFY(book.content.endsWith(u"adipiscing elit."_s));
    }

    void survivesLongRunsOfSpacesAfterBy()
    {
        // Every failed author attempt scans spaces no later attempt starts in.
        const QString text = (u"by"_s + QString(100'000, u' ') + u"x "_s).repeated(100);
        QElapsedTimer timer;
        timer.start();
        const Book book = parse(text);
        qInfo("10 MB of 'by' and spaces: %lld ms", timer.elapsed());
        // Only the absence of an author is checked. The logged time shows whether scanning stayed
        // linear.
        QCOMPARE(book.author, u"Unknown Author"_s);
    }

    void keepsNulCharacters()
    {
        // The text holds four U+0000 characters: one in the first line, then two together, then
        // one in the second paragraph.
        const QString text =
            u"Some text\0with NUL characters\0\0 inside the first line.\n\nAnd a second paragraph "
            u"holds one \0 too."_s;
        const Book book = parse(text);
        // The first line is too long to be a title, so the whole text, NULs included, must come
        // back unchanged.
        QCOMPARE(book.content, text);
        QCOMPARE(book.content.count(QChar(0)), 4);
    }

    void survivesAMegabyteOfWhitespace()
    {
        // Ten characters repeated 100,000 times give one million characters. Although U+0085 is
        // outside the trimmed set, the test expects an empty title and empty content.
        const QString text = u" \t\r\n\u00A0\u3000\u2028\n\uFEFF\u0085"_s.repeated(100'000);
        const Book book = parse(text, u"blank.txt"_s);
        QCOMPARE(book.title, QString());
        QCOMPARE(book.author, u"Unknown Author"_s);
        QCOMPARE(book.content, QString());
    }

    void survivesManyLinesInOneBlock()
    {
        // 200,000 lines with no blank line and no rule that splits them: the
        // verse average must not be recomputed from the start on every line.
        const QString line =
            u"and so the story went on, line after line, without a stop anywhere in sight\n"_s;
        // Every line is lower case and ends without sentence punctuation, so no rule starts a new
        // paragraph.
        const QString text = u"It began like this, with many words and no end\n"_s + line.repeated(200'000);
        QElapsedTimer timer;
        timer.start();
        const Book book = parse(text);
        qInfo("200,000 lines in one block: %lld ms", timer.elapsed());
        // All 200,001 lines must join into one paragraph.
        QCOMPARE(book.content.count(u"\n\n"_s), 0);
        // Each newline becomes one space and the final newline is trimmed, so the length is the
        // input's less one.
        QCOMPARE(book.content.size(), text.size() - 1);
    }
};

// QTEST_GUILESS_MAIN runs these tests under a QCoreApplication. None of them lays out text or
// needs fonts.
QTEST_GUILESS_MAIN(TestBookParserService)
#include "tst_bookparserservice.moc"
