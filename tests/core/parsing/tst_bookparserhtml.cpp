#include "parsing/bookparserservice.h"

#include "fixtures.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QString kNoText = u"Could not extract text content from this HTML file."_s;

Book parseHtml(const QString &html, const QString &title = u"page.html"_s)
{
    return QCoro::waitFor(BookParserService().parseHtml(html, title));
}

QString levelLine(int level)
{
    return u"Division %1 holds a line of text that is long enough."_s.arg(level);
}

} // namespace

// HTML parsing: which elements give paragraphs, how their text is read, the
// title and author, real Gutenberg pages, and hostile markup.
class TestBookParserHtml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractsParagraphs_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("content");

        QTest::newRow("short paragraphs kept, punctuation alone dropped")
            << u"<p>Aye.</p><p>This paragraph is long enough to count.</p><p>* * *</p><p>. . ,</p>"_s
            << u"Aye.\n\nThis paragraph is long enough to count.\n\n* * *"_s;
        QTest::newRow("whitespace collapses")
            << u"<p>\r\n  Line one of the paragraph\r\n  line two  </p>"_s
            << u"Line one of the paragraph line two"_s;
        QTest::newRow("line-break element is a line break")
            << u"<p>first part <br>\n  second part of it</p>"_s << u"first part\nsecond part of it"_s;
        QTest::newRow("pre keeps its lines")
            << u"<pre>  one line\n  two   line</pre>"_s << u"one line\ntwo   line"_s;
        QTest::newRow("headings in document order with paragraphs")
            << u"<h1>PRIDE AND PREJUDICE</h1><p>The text begins.</p><h2>CHAPTER II.</h2><p>It goes on.</p>"_s
            << u"PRIDE AND PREJUDICE\n\nThe text begins.\n\nCHAPTER II.\n\nIt goes on."_s;
        QTest::newRow("blockquote, list items and cells")
            << u"<blockquote>Quoted words</blockquote><ul><li>First item</li><li>Second</li></ul>"
               u"<table><tr><td>Cell one</td><td>Cell two</td></tr></table>"_s
            << u"Quoted words\n\nFirst item\n\nSecond\n\nCell one\n\nCell two"_s;
        QTest::newRow("page numbers left out")
            << u"<p><span class=\"pagenum\"><a id=\"page_iv\">{iv}</a></span>She smiled [Pg 12] at him.</p>"
               u"<div class=\"blk\"><span class=\"pagenum\">{v}</span></div>"_s
            << u"She smiled at him."_s;
        QTest::newRow("publisher boilerplate left out")
            << u"<section class=\"pg-boilerplate\" id=\"pg-header\"><p>The Project Gutenberg eBook</p></section>"
               u"<p>The book itself.</p><section id=\"pg-footer\"><p>Licence text</p></section>"_s
            << u"The book itself."_s;
        QTest::newRow("start and end markers in the page text")
            << u"<p>Header words of the publisher</p><p>*** START OF THE PROJECT GUTENBERG EBOOK X ***</p>"
               u"<p>The book itself.</p><p>*** END OF THE PROJECT GUTENBERG EBOOK X ***</p><p>Licence</p>"_s
            << u"The book itself."_s;
        QTest::newRow("markup inside a paragraph")
            << u"<p><span class=\"letra\">I</span>T is a truth <em>universally</em> acknowledged</p>"_s
            << u"IT is a truth universally acknowledged"_s;
        QTest::newRow("whitespace between elements is text")
            << u"<p><b>Word</b> <i>another</i>\n<u>word</u> and more</p>"_s << u"Word another word and more"_s;
        QTest::newRow("CDATA in foreign content is text")
            << u"<p>Before the drawing <svg><![CDATA[cdata words]]></svg> after</p>"_s
            << u"Before the drawing cdata words after"_s;
        QTest::newRow("character references decoded")
            << u"<p>Fish &amp; chips &mdash; a classic&nbsp;dish &#x263A;</p>"_s
            << u"Fish & chips \u2014 a classic\u00A0dish \u263A"_s;
        QTest::newRow("script, style, nav and header removed")
            << u"<header><p>Header paragraph hidden from text</p></header>"
               u"<nav><p>Navigation paragraph hidden too</p></nav>"
               u"<p>Visible paragraph text stays here<script>var hidden = 'script text here';</script></p>"
               u"<style>p { color: red; }</style><footer><p>Footer paragraph is not removed</p></footer>"_s
            << u"Visible paragraph text stays here\n\nFooter paragraph is not removed"_s;
        QTest::newRow("unclosed p elements")
            << u"<p>First paragraph without an end tag<p>Second paragraph without an end"_s
            << u"First paragraph without an end tag\n\nSecond paragraph without an end"_s;
        QTest::newRow("comments hold no text")
            << u"<p>Visible words of the paragraph<!-- a long hidden comment here --> here</p>"_s
            << u"Visible words of the paragraph here"_s;
        QTest::newRow("template contents hold no text")
            << u"<template><p>Template paragraph that is long enough</p></template>"
               u"<p>Real paragraph that is long enough</p>"_s
            << u"Real paragraph that is long enough"_s;
        QTest::newRow("div and p in document order")
            << u"<div>Some division text that is long enough to be used if it were needed.</div>"
               u"<p>A paragraph that is long enough</p>"_s
            << u"Some division text that is long enough to be used if it were needed.\n\n"
               u"A paragraph that is long enough"_s;

        QTest::newRow("blank lines in a div are whitespace")
            << u"<div>First piece of the division text here\n   \n\nSecond piece\n\nshort</div>"_s
            << u"First piece of the division text here Second piece short"_s;
        QTest::newRow("nested div elements give their text once")
            << u"<div>Outer text that is long enough to be split into pieces.\n\n"
               u"<div>Inner division text.</div>Outer tail.</div>"_s
            << u"Outer text that is long enough to be split into pieces.\n\nInner division text.\n\nOuter tail."_s;
        const QString fifty = u"Fifty characters of division text, not one more..."_s;
        QCOMPARE(fifty.size(), 50);
        QTest::newRow("text after a div is its own block")
            << u"<div>"_s + fifty + u"</div>\n\nTail text outside the division here"_s
            << fifty + u"\n\nTail text outside the division here"_s;
        QTest::newRow("body text is one block")
            << u"Just some text in the body that is long\r\n\r\nand another piece of body text here\n\ntiny"_s
            << u"Just some text in the body that is long and another piece of body text here tiny"_s;
        QTest::newRow("head text is not body text")
            << u"<title>A title that is long enough to count</title>Body text that is long enough to count"_s
            << u"Body text that is long enough to count"_s;
        QTest::newRow("NUL characters are dropped from the body")
            << u"<p>Some paragraph\0 text with a NUL inside</p>"_s << u"Some paragraph text with a NUL inside"_s;
        QTest::newRow("short texts are kept") << u"<p>short</p><div>also short</div>tiny"_s
                                              << u"short\n\nalso short\n\ntiny"_s;
        QTest::newRow("punctuation only") << u"<p>* *</p><div>[Illustration]</div>"_s << kNoText;
        QTest::newRow("empty") << QString() << kNoText;
        QTest::newRow("whitespace only") << u" \r\n\t\u00A0 \n"_s.repeated(1000) << kNoText;
        QTest::newRow("frameset has no body") << u"<frameset><frame src=\"a.html\"></frameset>"_s << kNoText;
    }
    void extractsParagraphs()
    {
        QFETCH(QString, html);
        QFETCH(QString, content);
        const Book book = parseHtml(html);
        QCOMPARE(book.content, content);
        QCOMPARE(book.source, BookSource::file);
        QVERIFY(!book.coverUrl);
        QVERIFY(!book.gutenbergId);
    }

    void takesTitleAndAuthor_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("callerTitle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        const QString body = u"<p>Paragraph text that is long enough</p>"_s;
        const QString unknown = u"Unknown Author"_s;
        QTest::newRow("title element names the book")
            << u"<html><head><title>Page Title</title></head><body>"_s + body << u"page.html"_s << u"Page Title"_s
            << unknown;
        QTest::newRow("publisher suffix")
            << u"<title>Alice\u2019s Adventures in Wonderland | Project Gutenberg</title>"_s + body << u"p.html"_s
            << u"Alice\u2019s Adventures in Wonderland"_s << unknown;
        QTest::newRow("publisher prefix and by-line")
            << u"<title>\n The Project Gutenberg eBook of Pride and prejudice, by Jane Austen.\n</title>"_s + body
            << u"p.html"_s << u"Pride and prejudice"_s << u"Jane Austen"_s;
        QTest::newRow("header fields win, translator is no author")
            << u"<title>Other</title><section id=\"pg-header\"><p><strong>Title</strong>: War and Peace</p>"
               u"<p><strong>Author</strong>: graf Leo Tolstoy</p><p>Translator: Aylmer Maude</p></section>"_s + body
            << u"p.html"_s << u"War and Peace"_s << u"Leo Tolstoy"_s;
        QTest::newRow("caller title stripped") << body << u"\uFEFF page.html \n"_s << u"page.html"_s << unknown;
        QTest::newRow("meta author trimmed")
            << u"<meta name=\"author\" content=\"  Jane Austen \n\">"_s + body << u"p.html"_s << u"p.html"_s
            << u"Jane Austen"_s;
        QTest::newRow("upper-case markup")
            << u"<META NAME=\"author\" CONTENT=\"Jane Austen\">"_s + body << u"p.html"_s << u"p.html"_s
            << u"Jane Austen"_s;
        QTest::newRow("name value is case-sensitive")
            << u"<meta name=\"Author\" content=\"Jane Austen\">"_s + body << u"p.html"_s << u"p.html"_s << unknown;
        QTest::newRow("dc.creator reordered")
            << u"<meta name=\"dc.creator\" content=\"Austen, Jane, 1775-1817\">"_s + body << u"p.html"_s << u"p.html"_s
            << u"Jane Austen"_s;
        QTest::newRow("first match has no content")
            << u"<meta name=\"author\"><meta name=\"author\" content=\"Second\">"_s + body << u"p.html"_s
            << u"p.html"_s << unknown;
        QTest::newRow("first of two")
            << u"<meta name=\"author\" content=\"First\"><meta name=\"author\" content=\"Second\">"_s + body
            << u"p.html"_s << u"p.html"_s << u"First"_s;
        QTest::newRow("empty content") << u"<meta name=\"author\" content=\"\">"_s + body << u"p.html"_s
                                       << u"p.html"_s << unknown;
        QTest::newRow("meta in the body") << body + u"<meta name=\"author\" content=\"Body Author\">"_s
                                          << u"p.html"_s << u"p.html"_s << u"Body Author"_s;
        QTest::newRow("meta in a removed element")
            << u"<nav><meta name=\"author\" content=\"Nav Author\"></nav>"_s + body << u"p.html"_s << u"p.html"_s
            << u"Nav Author"_s;
        QTest::newRow("meta in a template")
            << u"<template><meta name=\"author\" content=\"Hidden\"></template>"_s + body << u"p.html"_s
            << u"p.html"_s << unknown;
        QTest::newRow("references in the content")
            << u"<meta name=\"author\" content=\"Charlotte Bront&euml;\">"_s + body << u"p.html"_s << u"p.html"_s
            << u"Charlotte Bront\u00EB"_s;
        QTest::newRow("byte-order mark in the content")
            << u"<meta name=\"author\" content=\"&#xFEFF;Anne Lee\">"_s + body << u"p.html"_s << u"p.html"_s
            << u"Anne Lee"_s;
    }
    void takesTitleAndAuthor()
    {
        QFETCH(QString, html);
        QFETCH(QString, callerTitle);
        QFETCH(QString, title);
        QFETCH(QString, author);
        const Book book = parseHtml(html, callerTitle);
        QCOMPARE(book.title, title);
        QCOMPARE(book.author, author);
        QCOMPARE(book.content, u"Paragraph text that is long enough"_s);
    }

    void ignoresByteOrderMarks()
    {
        const QString html = u"<meta name=\"author\" content=\"A. Writer\"><p>Paragraph text that is long enough</p>"_s;
        const Book plain = parseHtml(html);
        for (const QString &mark : {u"\uFEFF"_s, u"\u00EF\u00BB\u00BF"_s, u"\uFEFF\u00EF\u00BB\u00BF  \n"_s}) {
            const Book marked = parseHtml(mark + html);
            QCOMPARE(marked.author, plain.author);
            QCOMPARE(marked.content, plain.content);
        }
    }

    void parsesGutenbergPages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("passage");
        QTest::addColumn<QString>("styleText");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("heading");
        QTest::newRow("Pride and Prejudice")
            << u"books/pg1342-images.html"_s
            << u"\n\nIT is a truth universally acknowledged, that a single man in possession of a good fortune must "
               u"be in want of a wife.\n\n"_s
            << u"a:link"_s << u"Pride and Prejudice"_s << u"Jane Austen"_s << u"\n\nChapter I.\n\nIT is a truth"_s;
        QTest::newRow("Alice's Adventures in Wonderland")
            << u"books/pg11-images.html"_s
            << u"\n\nAlice was beginning to get very tired of sitting by her sister on the bank, and of having "
               u"nothing to do:"_s
            << u"text-align"_s << u"Alice's Adventures in Wonderland"_s << u"Lewis Carroll"_s
            << u"\n\nCHAPTER I.\nDown the Rabbit-Hole\n\n"_s;
    }
    void parsesGutenbergPages()
    {
        QFETCH(QString, file);
        QFETCH(QString, passage);
        QFETCH(QString, styleText);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, heading);
        const QByteArray bytes = readFixture(file);
        QVERIFY(bytes.contains(styleText.toUtf8()));
        const QString name = file.section(u'/', -1);

        QElapsedTimer timer;
        timer.start();
        const Book book = parseHtml(QString::fromUtf8(bytes), name);
        qInfo("%s: %lld ms", qPrintable(file), timer.elapsed());

        QCOMPARE(book.title, title);
        QCOMPARE(book.author, author);
        QVERIFY2(book.content.contains(heading), qPrintable(heading));
        QVERIFY(!book.content.contains(u"Gutenberg"_s));
        QVERIFY(!book.content.contains(u"{iv}"_s));
        QVERIFY2(book.content.contains(passage), qPrintable(passage));
        QVERIFY(!book.content.contains(styleText));
        QVERIFY(!book.content.contains(u'\r'));
        QCOMPARE(book.content.trimmed(), book.content);
        QVERIFY(book.content.count(u"\n\n"_s) > 500);
    }

    // --- Hostile markup: each must finish and give a book ---

    void survivesDeeplyNestedDivisions_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("content");
        const QString line = u"A sentence in the innermost division, long enough to count."_s;
        // Every division holds the same text; the div step stops after
        // reading eight times the page's text.
        QTest::newRow("text at the bottom")
            << u"<div>"_s.repeated(20'000) + line << line;
        QString everyLevel;
        for (int i = 0; i < 20'000; ++i)
            everyLevel += u"<div>"_s + levelLine(i) + u"\n\n"_s;
        QTest::newRow("text at every level") << everyLevel << QString();
        QTest::newRow("no text") << u"<div>\n"_s.repeated(20'000) << kNoText;
    }
    void survivesDeeplyNestedDivisions()
    {
        QFETCH(QString, html);
        QFETCH(QString, content);
        // A thread with a small stack: walking or freeing the tree by
        // recursion would overflow it.
        Book book;
        qint64 elapsed = 0;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            QElapsedTimer timer;
            timer.start();
            book = parseHtml(html);
            elapsed = timer.elapsed();
        }));
        thread->setStackSize(256 * 1024);
        thread->start();
        QVERIFY(thread->wait(QDeadlineTimer(QDeadlineTimer::Forever)));
        qInfo("20,000 unclosed div elements (%s): %lld ms, %lld characters", QTest::currentDataTag(), elapsed,
              qlonglong(book.content.size()));

        if (!content.isNull()) {
            QCOMPARE(book.content, content);
            return;
        }
        // Each division gives its own line once, in order.
        const QStringList paragraphs = book.content.split(u"\n\n"_s);
        QCOMPARE(paragraphs.size(), 20'000);
        for (int i = 0; i < 20'000; ++i)
            QCOMPARE(paragraphs.at(i), levelLine(i));
    }
};

QTEST_GUILESS_MAIN(TestBookParserHtml)
#include "tst_bookparserhtml.moc"
