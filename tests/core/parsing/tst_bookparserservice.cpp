#include "parsing/bookparserservice.h"

#include "fixtures.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// Plain-text parsing: the line rules one by one, the documented edge cases,
// real Gutenberg books in their several encodings, and hostile input.
class TestBookParserService : public QObject
{
    Q_OBJECT

    using LineBlock = BookParserService::LineBlock;

    static Book parse(const QString &text, const QString &title = u"book.txt"_s)
    {
        return QCoro::waitFor(BookParserService().parsePlainText(text, title));
    }

    // What every content text must look like when it was built from
    // paragraphs: separated by exactly "\n\n", none empty or padded, each
    // with a letter or digit or a scene break.
    static void checkShape(const QString &content)
    {
        QVERIFY(!content.contains(u"\n\n\n"_s));
        QVERIFY(!content.startsWith(u'\n'));
        QVERIFY(!content.endsWith(u'\n'));
        const QStringList paragraphs = content.split(u"\n\n"_s);
        for (const QString &paragraph : paragraphs) {
            QVERIFY2(BookParserService::_isReadingMatter(paragraph), qPrintable(paragraph));
            QCOMPARE(paragraph.trimmed(), paragraph);
        }
    }

private Q_SLOTS:
    // --- Character classes, seen through the rules that use them ---

    void trimsExactlyTheWhitespaceSet_data()
    {
        QTest::addColumn<QChar>("character");
        QTest::addColumn<bool>("trimmed");
        for (char16_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                           0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF})
            QTest::addRow("U+%04X", unsigned(c)) << QChar(c) << true;
        for (char16_t c : {0x08, 0x1C, 0x1F, 0x180E, 0x200B, 0x200C, 0x2060, 0xFFFD, 0x00})
            QTest::addRow("U+%04X kept", unsigned(c)) << QChar(c) << false;
    }
    void trimsExactlyTheWhitespaceSet()
    {
        QFETCH(QChar, character);
        QFETCH(bool, trimmed);
        const QString text = QString(character) + u"word"_s + character;
        QCOMPARE(BookParserService::_stripBom(text).toString(), trimmed ? u"word"_s : text);
    }

    void stripsByteOrderMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("U+FEFF") << u"\uFEFFabc"_s << u"abc"_s;
        QTest::newRow("Latin-1 read mark") << u"\u00EF\u00BB\u00BFabc"_s << u"abc"_s;
        QTest::newRow("both, in order") << u"\uFEFF\u00EF\u00BB\u00BF abc "_s << u"abc"_s;
        QTest::newRow("Latin-1 mark then U+FEFF, trimmed away")
            << u"\u00EF\u00BB\u00BF\uFEFFabc"_s << u"abc"_s;
        QTest::newRow("mark after a space stays")
            << u" \u00EF\u00BB\u00BFabc"_s << u"\u00EF\u00BB\u00BFabc"_s;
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
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("heading");
        QTest::newRow("capitals") << u"CHAPTER I"_s << true;
        QTest::newRow("7 of 10 capitals is not more than 0.7") << u"ABCDEFG hij"_s << false;
        QTest::newRow("8 of 10 capitals") << u"ABCDEFGH ij"_s << true;
        QTest::newRow("59 capitals") << QString(59, u'A') << true;
        QTest::newRow("60 capitals") << QString(60, u'A') << false;
        QTest::newRow("81 long chapter line") << u"Chapter 1 "_s + QString(71, u'x') << false;
        QTest::newRow("80 long chapter line") << u"Chapter 1 "_s + QString(70, u'x') << true;
        QTest::newRow("period space and lower case") << u"Chapter 1. The beginning"_s << false;
        QTest::newRow("period space, capitals only") << u"CHAPTER. ONE"_s << true;
        QTest::newRow("no letters") << u"1234 5678"_s << false;
        QTest::newRow("word and digits") << u"Chapter 12"_s << true;
        QTest::newRow("lower-case word and numeral") << u"chapter xii"_s << true;
        QTest::newRow("section") << u"Section 4 of the report"_s << true;
        QTest::newRow("part") << u"Part vi"_s << true;
        QTest::newRow("book and any word with a numeral letter") << u"Book lovers unite"_s << true;
        QTest::newRow("book glued to the next word") << u"Bookkeeping for all"_s << false;
        QTest::newRow("no space after the word") << u"Chapter-1 began"_s << false;
        QTest::newRow("word alone") << u"Chapter"_s << false;
        QTest::newRow("no-break space is \\s") << u"Part\u00A0II of it all"_s << true;
        QTest::newRow("U+0085 is not \\s") << u"Part\u0085II"_s << false;
        QTest::newRow("long s does not fold to s") << u"\u017Fection 1"_s << false;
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
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("item");
        QTest::newRow("number and period") << u"1. Item"_s << true;
        QTest::newRow("bracketed number") << u"(2) item"_s << true;
        QTest::newRow("square brackets") << u"[3] item"_s << true;
        QTest::newRow("number and parenthesis") << u"12) item"_s << true;
        QTest::newRow("no space after the mark") << u"1.5 litres"_s << false;
        QTest::newRow("mark at the end") << u"1."_s << false;
        QTest::newRow("year with a period") << u"1805. It began"_s << true;
        QTest::newRow("hyphen") << u"- item"_s << true;
        QTest::newRow("asterisk") << u"* item"_s << true;
        QTest::newRow("bullet") << u"\u2022 item"_s << true;
        QTest::newRow("small square") << u"\u25AA item"_s << true;
        QTest::newRow("white small square") << u"\u25AB item"_s << true;
        QTest::newRow("plus is no bullet") << u"+ item"_s << false;
        QTest::newRow("hyphen glued to a word") << u"-item"_s << false;
        QTest::newRow("letter and period") << u"a. item"_s << true;
        QTest::newRow("an initial") << u"J. Smith wrote this"_s << true;
        QTest::newRow("letter and parenthesis") << u"Z) last"_s << true;
        QTest::newRow("bracketed letter") << u"(a) item"_s << false;
        QTest::newRow("two letters") << u"Mr. Smith"_s << false;
        QTest::newRow("accented letter") << u"\u00C9. item"_s << false;
        QTest::newRow("no-break space after the mark") << u"1.\u00A0item"_s << true;
        QTest::newRow("U+FEFF is \\s") << u"1.\uFEFFitem"_s << true;
        QTest::newRow("U+0085 is not \\s") << u"1.\u0085item"_s << false;
        QTest::newRow("full-width digit") << u"\uFF11. item"_s << false;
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
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("dialogue");
        QTest::newRow("quotation mark") << u"\"Hello,\" she said"_s << true;
        QTest::newRow("apostrophe") << u"'Tis but a scratch"_s << true;
        QTest::newRow("curly quotation mark") << u"\u201CHello\u201D"_s << false;
        QTest::newRow("speaker") << u"ROMEO: Good night"_s << true;
        QTest::newRow("speaker with space") << u"FIRST MURDERER: Ay"_s << true;
        QTest::newRow("one letter after the first") << u"AB: too short"_s << false;
        QTest::newRow("two letters after the first") << u"ABC: enough"_s << true;
        QTest::newRow("thirty after the first") << u"A"_s + QString(30, u'B') + u":"_s << true;
        QTest::newRow("thirty-one after the first") << u"A"_s + QString(31, u'B') + u":"_s << false;
        QTest::newRow("lower case inside the name") << u"Romeo: Good night"_s << false;
        QTest::newRow("period instead of colon") << u"ROMEO. Good night"_s << false;
        QTest::newRow("two words and said") << u"Mr Smith said hello"_s << true;
        QTest::newRow("verb in capitals") << u"He quietly REPLIED at once"_s << true;
        QTest::newRow("verb as a prefix") << u"He quietly saidx"_s << true;
        QTest::newRow("answered") << u"she then answered"_s << true;
        QTest::newRow("asked, many spaces") << u"John \t then   asked"_s << true;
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
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<bool>("verse");
        QTest::newRow("one line is never verse") << QList<int>{40} << 40 << false;
        QTest::newRow("close to the average") << QList<int>{40, 40} << 45 << true;
        QTest::newRow("average 50") << QList<int>{50, 50} << 50 << false;
        QTest::newRow("line of 60") << QList<int>{49, 49} << 60 << false;
        QTest::newRow("line of 59") << QList<int>{49, 49} << 59 << true;
        QTest::newRow("difference of 20") << QList<int>{10, 10} << 30 << false;
        QTest::newRow("difference under 20") << QList<int>{10, 10} << 29 << true;
        QTest::newRow("real-valued average") << QList<int>{10, 11} << 30 << true;
    }
    void recognisesVerse()
    {
        QFETCH(QList<int>, lengths);
        QFETCH(int, lineLength);
        QFETCH(bool, verse);
        QStringList storage;
        for (int length : lengths)
            storage.append(QString(length, u'x'));
        LineBlock block;
        for (const QString &line : std::as_const(storage))
            block.append(line);
        QCOMPARE(BookParserService::_isPoetry(QString(lineLength, u'y'), block), verse);
    }

    void recognisesSentenceEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ends");
        QTest::newRow("period") << u"the end."_s << true;
        QTest::newRow("exclamation") << u"the end!"_s << true;
        QTest::newRow("question") << u"the end?"_s << true;
        QTest::newRow("trailing spaces") << u"the end.  \r"_s << true;
        QTest::newRow("closing quotation mark") << u"the end.\u201D"_s << false;
        QTest::newRow("colon") << u"as follows:"_s << false;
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
        QTest::newRow("capital after spaces") << u"  Hello"_s << true;
        QTest::newRow("lower case") << u"hello"_s << false;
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
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("callerTitle");

        const QString prose1 = u"The first sentence of this paragraph ends right here, after many words."_s;
        const QString prose2 = u"Then a second sentence follows on the very next line of the text file."_s;

        QTest::newRow("empty") << QString() << QString() << QString() << u"book.txt"_s;
        QTest::newRow("whitespace only")
            << u"  \r\n\t\u3000\n \u00A0 \r\n"_s << QString() << QString() << u"book.txt"_s;
        QTest::newRow("one short line")
            << u"A Short Title\r\n"_s << u"A Short Title"_s << QString() << u"book.txt"_s;
        QTest::newRow("short line with a period stays content")
            << u"Short. But long enough"_s << u"book.txt"_s << u"Short. But long enough"_s << u"book.txt"_s;
        QTest::newRow("short first line is the title")
            << u"Ten chars!\n\nThe second paragraph has no period"_s << u"Ten chars!"_s
            << u"The second paragraph has no period"_s << u"book.txt"_s;
        QTest::newRow("short paragraphs stay")
            << u"A second paragraph. With a period.\r\n\r\nTen chars.\n\nAye."_s << u"book.txt"_s
            << u"A second paragraph. With a period.\n\nTen chars.\n\nAye."_s << u"book.txt"_s;
        QTest::newRow("nothing but punctuation: the whole text, unchanged")
            << u"...\r\n\r\n-- ,"_s << u"book.txt"_s << u"...\r\n\r\n-- ,"_s << u"book.txt"_s;

        const QString before = u"The evening was quiet, and the house had gone to sleep long before."_s;
        const QString after = u"Nobody answered, and the night went on without another sound at all."_s;
        QTest::newRow("heading of 10 kept") << before + u"\n\nCHAPTER IX\n\n"_s + after << u"book.txt"_s
                                            << before + u"\n\nCHAPTER IX\n\n"_s + after << u"book.txt"_s;
        QTest::newRow("heading of 11 kept") << before + u"\n\nCHAPTER XII\n\n"_s + after << u"book.txt"_s
                                            << before + u"\n\nCHAPTER XII\n\n"_s + after << u"book.txt"_s;
        QTest::newRow("heading of 11 first is the title")
            << u"CHAPTER XII\n\n"_s + before << u"CHAPTER XII"_s << before << u"book.txt"_s;
        // The heading starts a paragraph, but nothing ends it before the
        // next line, which is no sentence start after "XII".
        QTest::newRow("heading starts a paragraph without a blank line")
            << before + u"\nCHAPTER XII\n"_s + after << u"book.txt"_s
            << before + u"\n\nCHAPTER XII "_s + after << u"book.txt"_s;

        QTest::newRow("two lines of about 40 are verse")
            << before +
                   u"\n\nthe quiet river runs beneath the hill and\nthe evening settles softly on the town.\n"_s
            << u"book.txt"_s
            << before +
                   u"\n\nthe quiet river runs beneath the hill and\nthe evening settles softly on the town."_s
            << u"book.txt"_s;

        const QString l1 = u"Where have the summer swallows gone to?"_s;  // 39, ends with "?"
        const QString l2 = u"They flew above the hills and then away:"_s; // 40, ends with ":"
        const QString l3 = u"Beyond the sea where the warm winds blow ever"_s;
        const QString l4 = u"And we remain to watch the cold rains falling"_s;
        QCOMPARE(l1.size(), 39);
        QCOMPARE(l2.size(), 40);
        QCOMPARE(l3.size(), 45);
        QCOMPARE(l4.size(), 45);
        // Without blank lines the sentence ends also break: the "?" line
        // stands alone, and the verse test splits the rest.
        QTest::newRow("four verse lines make three paragraphs")
            << before + u"\n"_s + l1 + u"\n"_s + l2 + u"\n"_s + l3 + u"\n"_s + l4 + u"\n"_s + after
            << u"book.txt"_s
            << before + u"\n\n"_s + l1 + u"\n\n"_s + l2 + u"\n"_s + l3 + u"\n\n"_s + l4 + u" "_s + after
            << u"book.txt"_s;
        QTest::newRow("a stanza between blank lines keeps its breaks")
            << before + u"\n\n"_s + l1 + u"\n"_s + l2 + u"\n"_s + l3 + u"\n"_s + l4 + u"\n\n"_s + after
            << u"book.txt"_s
            << before + u"\n\n"_s + l1 + u"\n"_s + l2 + u"\n\n"_s + l3 + u"\n"_s + l4 + u"\n\n"_s + after
            << u"book.txt"_s;

        QTest::newRow("initial starts a paragraph that keeps its breaks")
            << before + u"\nJ. Smith wrote this line of the text\nand this line continues the thought.\n"_s
            << u"book.txt"_s
            << before + u"\n\nJ. Smith wrote this line of the text\nand this line continues the thought."_s
            << u"book.txt"_s;
        QTest::newRow("sentence end and a long capital line split")
            << prose1 + u"\n"_s + prose2 << u"book.txt"_s << prose1 + u"\n\n"_s + prose2 << u"book.txt"_s;
        QTest::newRow("sentence end inside a blank-line paragraph joins")
            << prose1 + u"\n"_s + prose2 + u"\n\n"_s + before + u"\n\n"_s + after << u"book.txt"_s
            << prose1 + u" "_s + prose2 + u"\n\n"_s + before + u"\n\n"_s + after << u"book.txt"_s;
        QTest::newRow("title abbreviation ends no sentence")
            << u"All the minor passages, the loves of Jane and Bingley, the advent of Mr.\n"
               u"Collins, the visit to Hunsford, fit in after the same fashion.\n"_s
            << u"book.txt"_s
            << u"All the minor passages, the loves of Jane and Bingley, the advent of Mr. "
               u"Collins, the visit to Hunsford, fit in after the same fashion."_s
            << u"book.txt"_s;
        QTest::newRow("sentence end and a short capital line join")
            << prose1 + u"\nThen we went.\n"_s << u"book.txt"_s << prose1 + u" Then we went."_s
            << u"book.txt"_s;
        QTest::newRow("closing quotation mark defeats the sentence end")
            << u"He looked out at the sea and said that it was \u201Cgrey and cold.\u201D\n"_s + prose2
            << u"book.txt"_s
            << u"He looked out at the sea and said that it was \u201Cgrey and cold.\u201D "_s + prose2
            << u"book.txt"_s;
        QTest::newRow("prose lines join and spaces collapse")
            << u"This is the first long line of a paragraph that goes on and on and\r\n"
               u"   continues   here\twith \u00A0odd spacing\u3000and more words to be long\r\n"
               u"enough, and it ends here.\r\n"_s
            << u"book.txt"_s
            << u"This is the first long line of a paragraph that goes on and on and continues here with odd "
               u"spacing and more words to be long enough, and it ends here."_s
            << u"book.txt"_s;
        QTest::newRow("U+0085 is not collapsed")
            << u"This is the first long line of a paragraph that goes on and on and\u0085 on until the end.\n"_s
            << u"book.txt"_s
            << u"This is the first long line of a paragraph that goes on and on and\u0085 on until the end."_s
            << u"book.txt"_s;
        QTest::newRow("list items each start a paragraph")
            << before + u"\n1. Take the first road to the north\n2. Turn left at the old mill there\n"_s
            << u"book.txt"_s
            << before + u"\n\n1. Take the first road to the north\n\n2. Turn left at the old mill there"_s
            << u"book.txt"_s;
        QTest::newRow("speaker starts a paragraph")
            << before + u"\nROMEO: I dreamt a dream tonight.\n"_s << u"book.txt"_s
            << before + u"\n\nROMEO: I dreamt a dream tonight."_s << u"book.txt"_s;
        QTest::newRow("caller title is stripped")
            << prose1 << u"my book.txt"_s << prose1 << u"\uFEFF my book.txt \n"_s;
    }
    void parsesEdgeCases()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, callerTitle);
        const Book book = parse(text, callerTitle);
        QCOMPARE(book.title, title);
        QCOMPARE(book.content, content);
        QCOMPARE(book.source, BookSource::file);
        QVERIFY(!book.coverUrl);
        QVERIFY(!book.gutenbergId);
        QCOMPARE(QUuid::fromString(book.id).version(), QUuid::Random);
    }

    void findsTheAuthor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("author");
        const QString unknown = u"Unknown Author"_s;
        QTest::newRow("by") << u"Pride and Prejudice\n\nby Jane Austen, 1813"_s << u"Jane Austen"_s;
        QTest::newRow("By") << u"By Mary Shelley; a novel"_s << u"Mary Shelley"_s;
        QTest::newRow("BY") << u"WRITTEN BY ANN LEE: a tale"_s << u"ANN LEE"_s;
        QTest::newRow("bY is no match") << u"bY Someone Else"_s << unknown;
        QTest::newRow("end of a longer word") << u"The Standby Mode is on, mostly"_s << unknown;
        QTest::newRow("credit line") << u"Produced by Judith Boss, and David Widger"_s << unknown;
        QTest::newRow("copyright line then a real by-line")
            << u"Copyright 1920 by Brown Company.\n\nby Ann Lee,"_s << u"Ann Lee"_s;
        QTest::newRow("runs on over blank lines")
            << u"A Tale\n\nby\nMary Shelley\n\nChapter 1 begins here"_s << u"Mary Shelley\n\nChapter"_s;
        QTest::newRow("keeps CR inside") << u"by Ann\r\nLee\r\n\r\n1850"_s << u"Ann\r\nLee"_s;
        QTest::newRow("periods belong to it") << u"by J. R. Smith. 1901"_s << u"J. R. Smith."_s;
        QTest::newRow("capital alone is too short") << u"by A"_s << unknown;
        QTest::newRow("capital and period") << u"by A."_s << u"A."_s;
        QTest::newRow("lower-case name then a later match")
            << u"by the way, written BY Ann Lee."_s << u"Ann Lee."_s;
        QTest::newRow("no space") << u"byAnn Lee"_s << unknown;
        QTest::newRow("no-break space") << u"by\u00A0John Smith"_s << u"John Smith"_s;
        QTest::newRow("U+0085 is not \\s") << u"by\u0085John Smith"_s << unknown;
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
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<bool>("kept");
        QTest::newRow("chapter heading") << u"Chapter 1"_s << true;
        QTest::newRow("one-word dialogue") << u"\u201CIndeed!\u201D"_s << true;
        QTest::newRow("two-word dialogue") << u"\u201CNot one.\u201D"_s << true;
        QTest::newRow("roman numeral heading") << u"CHAPTER IX"_s << true;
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
        const Book book = parse(before + u"\n\n"_s + paragraph + u"\n\n"_s + after);
        QCOMPARE(book.content,
                 kept ? before + u"\n\n"_s + paragraph + u"\n\n"_s + after : before + u"\n\n"_s + after);
    }

    void joinsCjkProse_data()
    {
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
        // A quatrain of five-character lines keeps its lines, paired as the
        // verse rule pairs English verse.
        const QString verse = u"\u5e8a\u524d\u660e\u6708\u5149\uff0c\n\u7591\u662f\u5730\u4e0a\u971c\u3002\n"
                              u"\u4e3e\u5934\u671b\u660e\u6708\uff0c\n\u4f4e\u5934\u601d\u6545\u4e61\u3002"_s;
        const QString prose = u"The evening was quiet, and the house had gone to sleep long before."_s;
        QTest::newRow("Chinese verse")
            << prose + u"\n\n"_s + verse << prose + u"\n\n"_s + QString(verse).replace(13, 1, u"\n\n"_s);
    }
    void joinsCjkProse()
    {
        QFETCH(QString, text);
        QFETCH(QString, content);
        QCOMPARE(parse(text, u"cjk.txt"_s).content, content);
    }

    // Header wordings of several decades of Gutenberg files, shortened.
    void readsOnlyTheBookBetweenMarkers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("content");
        const QString book = u"CHAPTER I\n\nIt was a dark night.\n\n\u201CAye.\u201D"_s;
        const QString header =
            u"The Project Gutenberg eBook of A Tale, by Ann Lee\r\n\r\nTitle: A Tale\r\n"
            u"        of Two Towns\r\n\r\nAuthor: Ann Lee\r\n\r\nTranslator: Bob Roe\r\n\r\n"
            u"Release date: 2001\r\n\r\n"_s;
        QTest::newRow("current wording, CRLF, title runs on")
            << header + u"*** START OF THE PROJECT GUTENBERG EBOOK A TALE ***\r\n\r\n"_s + book +
                   u"\r\n\r\n*** END OF THE PROJECT GUTENBERG EBOOK A TALE ***\r\n\r\nLicence words, by Someone."_s
            << u"A Tale of Two Towns"_s << u"Ann Lee"_s << book;
        QTest::newRow("older wording, closing line and credit")
            << u"Title: A Tale\n\nAuthor: Ann Lee\n\n*** START OF THIS PROJECT GUTENBERG EBOOK A TALE ***\n\n"
               u"Produced by An Anonymous Volunteer\n\n"_s +
                   book +
                   u"\n\nEnd of the Project Gutenberg EBook of A Tale, by Ann Lee\n\n"
                   u"*** END OF THIS PROJECT GUTENBERG EBOOK A TALE ***\n\nLicence"_s
            << u"A Tale"_s << u"Ann Lee"_s << book;
        QTest::newRow("no space after the stars, indented end marker")
            << u"Title: A Tale\nAuthor: Ann Lee\n***START OF THE PROJECT GUTENBERG EBOOK A TALE***\n"_s +
                   book + u"\n\n      *** END OF THE PROJECT GUTENBERG EBOOK A TALE ***\nLicence"_s
            << u"A Tale"_s << u"Ann Lee"_s << book;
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

        const QString text = QString::fromUtf8(readFixture(file));
        QElapsedTimer timer;
        timer.start();
        const Book book = parse(text, file.section(u'/', -1));
        qInfo("%s: %lld ms, %lld paragraphs", qPrintable(file), timer.elapsed(),
              qlonglong(book.content.count(u"\n\n"_s) + 1));

        QCOMPARE(book.title, title);
        QCOMPARE(book.author, author);
        checkShape(book.content);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!book.content.contains(u'\r'));
        QVERIFY(!book.content.contains(QChar(0xFEFF)));
        // None of these books mentions its publisher: any mention is header
        // or licence text left in.
        QVERIFY(!book.content.contains(u"Gutenberg"_s, Qt::CaseInsensitive));
        for (const QString &passage : passages)
            QVERIFY2(book.content.contains(passage), qPrintable(passage));
        QCOMPARE(book.content.contains(QChar::ReplacementCharacter), replaced);
    }

    // --- Hostile input: each must finish and give a book ---

    void survivesFiftyMegabytesWithoutLineBreak()
    {
        const QByteArray sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
        const QByteArray bytes = sentence.repeated(50 * 1024 * 1024 / sentence.size());
        const QString text = QString::fromUtf8(bytes);
        QElapsedTimer timer;
        timer.start();
        const Book book = parse(text, u"huge.txt"_s);
        qInfo("50 MB without a line break: %lld ms", timer.elapsed());
        QCOMPARE(book.title, u"huge.txt"_s);
        QCOMPARE(book.author, u"Unknown Author"_s);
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
        QCOMPARE(book.author, u"Unknown Author"_s);
    }

    void keepsNulCharacters()
    {
        const QString text =
            u"Some text\0with NUL characters\0\0 inside the first line.\n\nAnd a second paragraph "
            u"holds one \0 too."_s;
        const Book book = parse(text);
        QCOMPARE(book.content, text);
        QCOMPARE(book.content.count(QChar(0)), 4);
    }

    void survivesAMegabyteOfWhitespace()
    {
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
        const QString text = u"It began like this, with many words and no end\n"_s + line.repeated(200'000);
        QElapsedTimer timer;
        timer.start();
        const Book book = parse(text);
        qInfo("200,000 lines in one block: %lld ms", timer.elapsed());
        QCOMPARE(book.content.count(u"\n\n"_s), 0);
        QCOMPARE(book.content.size(), text.size() - 1);
    }
};

QTEST_GUILESS_MAIN(TestBookParserService)
#include "tst_bookparserservice.moc"
