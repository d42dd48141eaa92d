/*
 * Tests how BookParserService turns HTML into a Book: which elements become paragraphs, how their
 * text is cleaned, where the title and author come from, which style ranges the markup yields, and
 * which hostile pages are refused. Most tests are data-driven: a _data slot lists rows of markup
 * with the exact content, metadata or refusal message expected, and the slot of the same name
 * parses each row and compares. The parsers are coroutines, so the helpers and tests block on them
 * with QCoro::waitFor or syncWait. The last test builds random tag soup and checks
 * htmlShapeProblem against the depth of the tree the Gumbo parser really builds, measured by
 * gumboDepth.
 */
#include "parsing/booklimits.h"
#include "parsing/bookparserservice.h"
#include "parsing/htmlshape.h"
#include "util/syncwait.h"

#include "fixtures.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <gumbo.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Expected content when a page yields no usable text: the parser puts this message in the book's
// content rather than leaving it empty, as the rows that use it show.
const QString kNoText = u"Could not extract text content from this HTML file."_s;

// Parses markup synchronously through a fresh service; callers that do not care about the title
// get "page.html", which is why several rows expect that title back.
Book parseHtml(const QString &html, const QString &title = u"page.html"_s)
{
    // The temporary service lives until the end of this full expression, so it outlives the wait
    // on its own task.
    return QCoro::waitFor(BookParserService().parseHtml(html, title));
}

// The depth of the deepest element of the tree the HTML parser builds.
int gumboDepth(const QByteArray &html)
{
    // Starting from the defaults keeps Gumbo's usual parsing rules, so the depth measured is the
    // depth any Gumbo-based parse would reach.
    GumboOptions options = kGumboDefaultOptions;
    // With a limit of zero Gumbo records no parse errors, which random tag soup would otherwise
    // pile up by the thousand in the output.
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, html.constData(), size_t(html.size()));
    // The document node is depth 0; for "<div>text" Gumbo adds html and body itself, so html is 1,
    // body 2, div 3 and the text node 4, giving 4.
    int deepest = 0;
    // An explicit stack on the heap instead of recursion, because the pages measured here can be
    // built far deeper than the call stack would allow.
    std::vector<std::pair<const GumboNode *, int>> stack{{output->document, 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        // Every popped node raises the maximum before the type check, so text, comment and
        // whitespace nodes count at their own level even though they are never descended into.
        deepest = std::max(deepest, depth);
        // Only element, document and template nodes have children in Gumbo's tree; every other
        // node type is a leaf.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT &&
            node->type != GUMBO_NODE_TEMPLATE)
            continue;
        // The document keeps its children in a different union member from elements; template
        // nodes use the element member like any other element.
        const GumboVector &children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned int i = 0; i < children.length; ++i)
            stack.push_back({static_cast<const GumboNode *>(children.data[i]), depth + 1});
    }
    // The tree is freed by recursion, which this shallow a page allows.
    gumbo_destroy_output(&options, output);
    // The output is destroyed before returning, so only the number leaves this function.
    return deepest;
}

} // namespace

// HTML parsing: which elements give paragraphs, how their text is read, the
// title and author, real Gutenberg pages, and hostile markup.
class TestBookParserHtml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a page with the exact content expected: blocks joined by one blank line, with
    // no leading or trailing whitespace.
    void extractsParagraphs_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("content");

        // Short paragraphs survive and "* * *" is kept, while a paragraph of scattered stops and
        // commas alone is dropped entirely.
        QTest::newRow("short paragraphs kept, punctuation alone dropped")
            << u"<p>Aye.</p><p>This paragraph is long enough to count.</p><p>* * *</p><p>. . ,</p>"_s
            << u"Aye.\n\nThis paragraph is long enough to count.\n\n* * *"_s;
        // Carriage returns, newlines and runs of spaces inside a paragraph all become single
        // spaces, and the ends are trimmed.
        QTest::newRow("whitespace collapses") << u"<p>\r\n  Line one of the paragraph\r\n  line two  </p>"_s
                                              << u"Line one of the paragraph line two"_s;
        // A br turns into a newline, and the whitespace around it is absorbed rather than left at
        // the line's ends.
        QTest::newRow("line-break element is a line break")
            << u"<p>first part <br>\n  second part of it</p>"_s << u"first part\nsecond part of it"_s;
        // Preformatted text keeps its newlines and inner spacing, but the leading spaces of each
        // line are removed, as the expected "two   line" shows.
        QTest::newRow("pre keeps its lines")
            << u"<pre>  one line\n  two   line</pre>"_s << u"one line\ntwo   line"_s;
        QTest::newRow("headings in document order with paragraphs")
            << u"<h1>PRIDE AND PREJUDICE</h1><p>The text begins.</p><h2>CHAPTER II.</h2><p>It goes on.</p>"_s
            << u"PRIDE AND PREJUDICE\n\nThe text begins.\n\nCHAPTER II.\n\nIt goes on."_s;
        // Each blockquote, list item and table cell becomes its own block, not one block per list
        // or table.
        QTest::newRow("blockquote, list items and cells")
            << u"<blockquote>Quoted words</blockquote><ul><li>First item</li><li>Second</li></ul>"
               u"<table><tr><td>Cell one</td><td>Cell two</td></tr></table>"_s
            << u"Quoted words\n\nFirst item\n\nSecond\n\nCell one\n\nCell two"_s;
        // Page-number spans are removed with their contents, and a bracketed "[Pg 12]" marker in
        // running text is removed with its surrounding space; the division that held only a page
        // number gives no block.
        QTest::newRow("page numbers left out")
            << u"<p><span class=\"pagenum\"><a id=\"page_iv\">{iv}</a></span>She smiled [Pg 12] at him.</p>"
               u"<div class=\"blk\"><span class=\"pagenum\">{v}</span></div>"_s
            << u"She smiled at him."_s;
        // Sections marked as the publisher's header or footer are removed before text is taken,
        // leaving only the book between them.
        QTest::newRow("publisher boilerplate left out")
            << u"<section class=\"pg-boilerplate\" id=\"pg-header\"><p>The Project Gutenberg "
               u"eBook</p></section>"
               u"<p>The book itself.</p><section id=\"pg-footer\"><p>Licence text</p></section>"_s
            << u"The book itself."_s;
        // Without marked sections, the start and end marker lines bound the book: everything
        // before the start line and after the end line is dropped.
        QTest::newRow("start and end markers in the page text")
            << u"<p>Header words of the publisher</p><p>*** START OF THE PROJECT GUTENBERG EBOOK X ***</p>"
               u"<p>The book itself.</p><p>*** END OF THE PROJECT GUTENBERG EBOOK X ***</p><p>Licence</p>"_s
            << u"The book itself."_s;
        // Inline markup splits no words: a drop-cap span joins with the letters after it to give
        // "IT".
        QTest::newRow("markup inside a paragraph")
            << u"<p><span class=\"letra\">I</span>T is a truth <em>universally</em> acknowledged</p>"_s
            << u"IT is a truth universally acknowledged"_s;
        // Whitespace text nodes between inline elements become single spaces, so words in adjacent
        // elements do not run together.
        QTest::newRow("whitespace between elements is text")
            << u"<p><b>Word</b> <i>another</i>\n<u>word</u> and more</p>"_s
            << u"Word another word and more"_s;
        // CDATA is allowed only inside foreign content such as svg, where its words are read as
        // ordinary text.
        QTest::newRow("CDATA in foreign content is text")
            << u"<p>Before the drawing <svg><![CDATA[cdata words]]></svg> after</p>"_s
            << u"Before the drawing cdata words after"_s;
        // Named and numeric references are decoded; a no-break space stays U+00A0 rather than
        // being collapsed as whitespace.
        QTest::newRow("character references decoded")
            << u"<p>Fish &amp; chips &mdash; a classic&nbsp;dish &#x263A;</p>"_s
            << u"Fish & chips \u2014 a classic\u00A0dish \u263A"_s;
        // Header and nav lose their paragraphs and script and style lose their text, while footer,
        // which looks like them, keeps its paragraph.
        QTest::newRow("script, style, nav and header removed")
            << u"<header><p>Header paragraph hidden from text</p></header>"
               u"<nav><p>Navigation paragraph hidden too</p></nav>"
               u"<p>Visible paragraph text stays here<script>var hidden = 'script text here';</script></p>"
               u"<style>p { color: red; }</style><footer><p>Footer paragraph is not removed</p></footer>"_s
            << u"Visible paragraph text stays here\n\nFooter paragraph is not removed"_s;
        // HTML parsing closes the first p when the second opens, so two blocks come out.
        QTest::newRow("unclosed p elements")
            << u"<p>First paragraph without an end tag<p>Second paragraph without an end"_s
            << u"First paragraph without an end tag\n\nSecond paragraph without an end"_s;
        QTest::newRow("comments hold no text")
            << u"<p>Visible words of the paragraph<!-- a long hidden comment here --> here</p>"_s
            << u"Visible words of the paragraph here"_s;
        // A template's contents are a separate fragment, not part of the page, so its paragraph
        // never appears.
        QTest::newRow("template contents hold no text")
            << u"<template><p>Template paragraph that is long enough</p></template>"
               u"<p>Real paragraph that is long enough</p>"_s
            << u"Real paragraph that is long enough"_s;
        // A div with its own text is a block in document order next to paragraphs, not a fallback
        // used only when there are none.
        QTest::newRow("div and p in document order")
            << u"<div>Some division text that is long enough to be used if it were needed.</div>"
               u"<p>A paragraph that is long enough</p>"_s
            << u"Some division text that is long enough to be used if it were needed.\n\n"
               u"A paragraph that is long enough"_s;

        // Blank lines inside one division do not split it; it stays one block with the whitespace
        // collapsed.
        QTest::newRow("blank lines in a div are whitespace")
            << u"<div>First piece of the division text here\n   \n\nSecond piece\n\nshort</div>"_s
            << u"First piece of the division text here Second piece short"_s;
        // Text of an outer division before and after a nested one becomes separate blocks, and the
        // inner text is not repeated in the outer block.
        QTest::newRow("nested div elements give their text once")
            << u"<div>Outer text that is long enough to be split into pieces.\n\n"
               u"<div>Inner division text.</div>Outer tail.</div>"_s
            << u"Outer text that is long enough to be split into pieces.\n\nInner division text.\n\nOuter tail."_s;
        // This row relies on the division text being exactly this long; the check below fails the
        // data slot if an edit changes its length.
        const QString fifty = u"Fifty characters of division text, not one more..."_s;
        QCOMPARE(fifty.size(), 50);
        // Text following a division in the body becomes a block of its own rather than joining the
        // division's block.
        QTest::newRow("text after a div is its own block")
            << u"<div>"_s + fifty + u"</div>\n\nTail text outside the division here"_s
            << fifty + u"\n\nTail text outside the division here"_s;
        // Loose body text is one block however many blank lines it holds; "tiny" at the end is
        // kept within it.
        QTest::newRow("body text is one block")
            << u"Just some text in the body that is long\r\n\r\nand another piece of body text here\n\ntiny"_s
            << u"Just some text in the body that is long and another piece of body text here tiny"_s;
        // Text in the head, such as a title, never becomes content; text after it lands in the
        // body.
        QTest::newRow("head text is not body text")
            << u"<title>A title that is long enough to count</title>Body text that is long enough to count"_s
            << u"Body text that is long enough to count"_s;
        // The _s literal keeps the embedded NUL because its length comes from the literal, so the
        // parser really sees one and drops it.
        QTest::newRow("NUL characters are dropped from the body")
            << u"<p>Some paragraph\0 text with a NUL inside</p>"_s
            << u"Some paragraph text with a NUL inside"_s;
        QTest::newRow("short texts are kept")
            << u"<p>short</p><div>also short</div>tiny"_s << u"short\n\nalso short\n\ntiny"_s;
        // Punctuation alone and a bracketed illustration label leave nothing, so the whole page
        // counts as having no text.
        QTest::newRow("punctuation only") << u"<p>* *</p><div>[Illustration]</div>"_s << kNoText;
        QTest::newRow("empty") << QString() << kNoText;
        // A thousand repeats of mixed whitespace including no-break spaces still count as no text.
        QTest::newRow("whitespace only") << u" \r\n\t\u00A0 \n"_s.repeated(1000) << kNoText;
        // A frameset page has no body element, so no text can be found.
        QTest::newRow("frameset has no body") << u"<frameset><frame src=\"a.html\"></frameset>"_s << kNoText;
    }
    // Besides the content, every HTML parse must give a file-sourced book with no cover address
    // and no Gutenberg number.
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

    // callerTitle is the title passed to the parser, and it becomes the book's title when the page
    // names none, as the "p.html" rows show.
    void takesTitleAndAuthor_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("callerTitle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        const QString body = u"<p>Paragraph text that is long enough</p>"_s;
        const QString unknown = u"Unknown Author"_s;
        QTest::newRow("title element names the book")
            << u"<html><head><title>Page Title</title></head><body>"_s + body << u"page.html"_s
            << u"Page Title"_s << unknown;
        // A trailing " | Project Gutenberg" is cut from the title element's text.
        QTest::newRow("publisher suffix")
            << u"<title>Alice\u2019s Adventures in Wonderland | Project Gutenberg</title>"_s + body
            << u"p.html"_s << u"Alice\u2019s Adventures in Wonderland"_s << unknown;
        // The publisher's prefix, the ", by Jane Austen." by-line and the surrounding newlines are
        // stripped; the by-line becomes the author.
        QTest::newRow("publisher prefix and by-line")
            << u"<title>\n The Project Gutenberg eBook of Pride and prejudice, by Jane Austen.\n</title>"_s +
                   body
            << u"p.html"_s << u"Pride and prejudice"_s << u"Jane Austen"_s;
        // Title and Author fields in the publisher header beat the title element; the "graf "
        // before the name is dropped and the Translator field is ignored.
        QTest::newRow("header fields win, translator is no author")
            << u"<title>Other</title><section id=\"pg-header\"><p><strong>Title</strong>: War and Peace</p>"
               u"<p><strong>Author</strong>: graf Leo Tolstoy</p><p>Translator: Aylmer Maude</p></section>"_s +
                   body
            << u"p.html"_s << u"War and Peace"_s << u"Leo Tolstoy"_s;
        // The caller's title loses its byte-order mark and surrounding whitespace before use.
        QTest::newRow("caller title stripped")
            << body << u"\uFEFF page.html \n"_s << u"page.html"_s << unknown;
        QTest::newRow("meta author trimmed")
            << u"<meta name=\"author\" content=\"  Jane Austen \n\">"_s + body << u"p.html"_s << u"p.html"_s
            << u"Jane Austen"_s;
        // Element and attribute names match without regard to case, unlike the name attribute's
        // value in the next row.
        QTest::newRow("upper-case markup") << u"<META NAME=\"author\" CONTENT=\"Jane Austen\">"_s + body
                                           << u"p.html"_s << u"p.html"_s << u"Jane Austen"_s;
        QTest::newRow("name value is case-sensitive")
            << u"<meta name=\"Author\" content=\"Jane Austen\">"_s + body << u"p.html"_s << u"p.html"_s
            << unknown;
        // "Last, First, dates" becomes "First Last" with the life dates dropped.
        QTest::newRow("dc.creator reordered")
            << u"<meta name=\"dc.creator\" content=\"Austen, Jane, 1775-1817\">"_s + body << u"p.html"_s
            << u"p.html"_s << u"Jane Austen"_s;
        // The first matching meta element settles the author even without content; the search does
        // not move on to the second.
        QTest::newRow("first match has no content")
            << u"<meta name=\"author\"><meta name=\"author\" content=\"Second\">"_s + body << u"p.html"_s
            << u"p.html"_s << unknown;
        QTest::newRow("first of two")
            << u"<meta name=\"author\" content=\"First\"><meta name=\"author\" content=\"Second\">"_s + body
            << u"p.html"_s << u"p.html"_s << u"First"_s;
        QTest::newRow("empty content")
            << u"<meta name=\"author\" content=\"\">"_s + body << u"p.html"_s << u"p.html"_s << unknown;
        // A meta element is read wherever the parser places it, even in the body.
        QTest::newRow("meta in the body") << body + u"<meta name=\"author\" content=\"Body Author\">"_s
                                          << u"p.html"_s << u"p.html"_s << u"Body Author"_s;
        // Removing nav from the text does not hide its meta element from the author search.
        QTest::newRow("meta in a removed element")
            << u"<nav><meta name=\"author\" content=\"Nav Author\"></nav>"_s + body << u"p.html"_s
            << u"p.html"_s << u"Nav Author"_s;
        // Template contents are outside the document tree, so their meta element is not found.
        QTest::newRow("meta in a template")
            << u"<template><meta name=\"author\" content=\"Hidden\"></template>"_s + body << u"p.html"_s
            << u"p.html"_s << unknown;
        QTest::newRow("references in the content")
            << u"<meta name=\"author\" content=\"Charlotte Bront&euml;\">"_s + body << u"p.html"_s
            << u"p.html"_s << u"Charlotte Bront\u00EB"_s;
        // A byte-order mark given as a reference is stripped from the author after decoding.
        QTest::newRow("byte-order mark in the content")
            << u"<meta name=\"author\" content=\"&#xFEFF;Anne Lee\">"_s + body << u"p.html"_s << u"p.html"_s
            << u"Anne Lee"_s;
    }
    // Every row uses the same body paragraph, so each also checks that metadata leaves the content
    // untouched.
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

    // Without a header, meta element or telling title, the author is the
    // title page's by-line; a "by" inside the text is not.
    void readsTheTitlePagesByLine_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("author");
        // The repeated sentence holds ", by the light of a candle", so every row also checks that
        // a mid-sentence "by" is never taken as a by-line.
        const QString prose = u"<p>"_s +
                              u"It was on a dreary night of November that I beheld the accomplishment "
                              u"of my toils, by the light of a candle. "_s.repeated(4) +
                              u"</p>"_s;
        QTest::newRow("heading by-line, parenthesised part kept")
            << u"<h1>Frankenstein;</h1><h3>or, the Modern Prometheus</h3>"
               u"<h2>by Mary Wollstonecraft (Godwin) Shelley</h2>"_s +
                   prose
            << u"Mary Wollstonecraft (Godwin) Shelley"_s;
        // The by-line is matched case-insensitively, its inner whitespace collapsed and its final
        // stop dropped, keeping the name's capitals.
        QTest::newRow("paragraph by-line, trailing stop dropped")
            << u"<p class=\"center\">BY\n  LEWIS   CARROLL.</p>"_s + prose << u"LEWIS CARROLL"_s;
        QTest::newRow("a by in the text is no by-line")
            << prose + u"<p>By Heaven, he said, the night is cold.</p>"_s << u"Unknown Author"_s;
        // A by followed by a lower-case word is no by-line.
        QTest::newRow("lower-case word after by")
            << u"<p>by the same author</p>"_s + prose << u"Unknown Author"_s;
        // A meta author beats a heading by-line on the same page.
        QTest::newRow("meta author wins")
            << u"<meta name=\"author\" content=\"Mary Shelley\"><h2>by Someone Else</h2>"_s + prose
            << u"Mary Shelley"_s;
    }
    void readsTheTitlePagesByLine()
    {
        QFETCH(QString, html);
        QFETCH(QString, author);
        QCOMPARE(parseHtml(html).author, author);
    }

    // The markup's emphasis and structure as ranges over the text, which
    // reads exactly as it would without them.
    void stylesFromMarkup_data()
    {
        // Each expected entry reads "kind: covered text", with a heading's level after its kind,
        // in the order the parser lists the ranges.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("styled");
        QTest::newRow("italics and bold")
            << u"<p>She <i>would</i> go, <em>whatever</em> they said, and <b>at once</b>, "
               u"<strong>alone</strong>; see <cite>Cecilia</cite>.</p>"_s
            << u"She would go, whatever they said, and at once, alone; see Cecilia."_s
            << QStringList{u"italic: would"_s, u"italic: whatever"_s, u"bold: at once"_s, u"bold: alone"_s,
                           u"italic: Cecilia"_s};
        // Spaces inside the element move out of the range, so it covers only "very" and "late".
        QTest::newRow("spaces at a range's ends are not styled")
            << u"<p>It was <i> very </i>\n  <b>late\n</b> that night, and all were asleep.</p>"_s
            << u"It was very late that night, and all were asleep."_s
            << QStringList{u"italic: very"_s, u"bold: late"_s};
        // The outer range is listed before the inner one it contains.
        QTest::newRow("nested styles")
            << u"<p><i>Walt Whitman has <b>somewhere</b> said it</i>, long ago.</p>"_s
            << u"Walt Whitman has somewhere said it, long ago."_s
            << QStringList{u"italic: Walt Whitman has somewhere said it"_s, u"bold: somewhere"_s};
        // Small capitals come from either a class or an inline font-variant style.
        QTest::newRow("small capitals by class and by CSS")
            << u"<p><span class=\"smcap\">Walt Whitman</span> and <span style=\"font-variant: "
               u"small-caps\">Jane</span> wrote of it.</p>"_s
            << u"Walt Whitman and Jane wrote of it."_s
            << QStringList{u"smallCaps: Walt Whitman"_s, u"smallCaps: Jane"_s};
        // A heading range comes before the italic range inside it, and the heading's level follows
        // the element's number.
        QTest::newRow("headings with their levels")
            << u"<h1>PRIDE AND PREJUDICE</h1><p>The text begins here, at last.</p>"
               u"<h3>CHAPTER <i>II.</i></h3><p>It goes on for a while.</p>"_s
            << u"PRIDE AND PREJUDICE\n\nThe text begins here, at last.\n\nCHAPTER II.\n\nIt goes on for a "
               u"while."_s
            << QStringList{u"heading 1: PRIDE AND PREJUDICE"_s, u"heading 3: CHAPTER II."_s,
                           u"italic: II."_s};
        QTest::newRow("block quotation")
            << u"<p>He wrote:</p><blockquote><p>Dear Sir, I am in receipt of your letter.</p></blockquote>"_s
            << u"He wrote:\n\nDear Sir, I am in receipt of your letter."_s
            << QStringList{u"blockQuote: Dear Sir, I am in receipt of your letter."_s};
        // Lines of a poem division and a pre element each become one verse range, newlines
        // included.
        QTest::newRow("a poem's lines and pre are verse")
            << u"<div class=\"poem\"><span>How doth the little crocodile<br>Improve his shining tail,</span>"
               u"</div><pre>  A  table\n  of  figures</pre>"_s
            << u"How doth the little crocodile\nImprove his shining tail,\n\nA  table\nof  figures"_s
            << QStringList{u"verse: How doth the little crocodile\nImprove his shining tail,"_s,
                           u"verse: A  table\nof  figures"_s};
        // A run of spaced asterisks is normalised to "* * *" and marked as a scene break.
        QTest::newRow("scene break")
            << u"<p>The first part ends here, quietly.</p><p>*       *       *</p>"
               u"<p>The second part begins now.</p>"_s
            << u"The first part ends here, quietly.\n\n* * *\n\nThe second part begins now."_s
            << QStringList{u"sceneBreak: * * *"_s};
        // Italics left open across a paragraph end continue in the next paragraph as a separate
        // range, never spanning the blank line.
        QTest::newRow("italics around a paragraph's end go on in the next")
            << u"<p>One <i>two</p><p>three</i> four, and more.</p>"_s << u"One two\n\nthree four, and more."_s
            << QStringList{u"italic: two"_s, u"italic: three"_s};
        // Removing "[Pg 12]" and its space shifts the later ranges left so that they still cover
        // "second".
        QTest::newRow("page numbers removed, ranges moved with their text")
            << u"<p>The <i>first</i> <span>[Pg 12]</span> and <b>second</b> parts.</p>"_s
            << u"The first and second parts."_s << QStringList{u"italic: first"_s, u"bold: second"_s};
    }
    void stylesFromMarkup()
    {
        QFETCH(QString, html);
        QFETCH(QString, content);
        QFETCH(QStringList, styled);
        const Book book = parseHtml(html);
        QCOMPARE(book.content, content);
        QStringList described;
        // For "She would go", the italic range starts at 4 and ends at 9, and slicing five
        // characters from 4 gives "would".
        for (const StyleRange &range : book.styles) {
            QString name = styleKindName(range.style);
            // Only headings carry a level worth naming; other kinds are described by kind alone.
            if (range.style == StyleKind::heading)
                name += u' ' + QString::number(range.level);
            described.append(name + u": "_s + book.content.sliced(range.start, range.end - range.start));
        }
        // Lists compare in order, so the parser must emit ranges in the expected sequence as well
        // as with the expected extents.
        QCOMPARE(described, styled);
    }

    // Real pages: their italics are kept, and no paragraph keeps a line
    // break that no verse range covers.
    void stylesGutenbergPages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("italic");
        QTest::newRow("Pride and Prejudice")
            << u"books/pg1342-images.html"_s << u"its completeness, finish, and"_s;
        QTest::newRow("Alice's Adventures in Wonderland") << u"books/pg11-images.html"_s << u"very"_s;
    }
    void stylesGutenbergPages()
    {
        QFETCH(QString, file);
        QFETCH(QString, italic);
        // The title passed is the file name without its directory.
        const Book book = parseHtml(QString::fromUtf8(readFixture(file)), file.section(u'/', -1));
        // At least one italic range must cover exactly the given words, showing that real pages
        // keep their emphasis.
        QVERIFY(std::any_of(book.styles.cbegin(), book.styles.cend(), [&](const StyleRange &r) {
            return r.style == StyleKind::italic && book.content.sliced(r.start, r.end - r.start) == italic;
        }));
        // at is the offset of the current paragraph in the content; the "\n\n" between paragraphs
        // adds 2, so in "ab\n\ncd" the second paragraph starts at 4.
        qsizetype at = 0;
        for (const QString &paragraph : book.content.split(u"\n\n"_s)) {
            // A single newline inside a paragraph is allowed only when one verse range covers the
            // whole paragraph, from at to at plus its length.
            if (paragraph.contains(u'\n')) {
                const bool verse =
                    std::any_of(book.styles.cbegin(), book.styles.cend(), [&](const StyleRange &r) {
                        return r.style == StyleKind::verse && r.start <= at && r.end >= at + paragraph.size();
                    });
                QVERIFY2(verse, qPrintable(paragraph));
            }
            at += paragraph.size() + 2;
        }
        // Every range must be non-empty and lie inside the content, or slicing it would run off
        // the text.
        for (const StyleRange &range : book.styles)
            QVERIFY(range.start >= 0 && range.start < range.end && range.end <= book.content.size());
    }

    // Marks at the start must change neither the author found nor the content.
    void ignoresByteOrderMarks()
    {
        const QString html =
            u"<meta name=\"author\" content=\"A. Writer\"><p>Paragraph text that is long enough</p>"_s;
        const Book plain = parseHtml(html);
        // The marks tried are U+FEFF, the three characters a UTF-8 mark becomes when its bytes are
        // read one per character, and both together with trailing whitespace.
        for (const QString &mark :
             {u"\uFEFF"_s, u"\u00EF\u00BB\u00BF"_s, u"\uFEFF\u00EF\u00BB\u00BF  \n"_s}) {
            const Book marked = parseHtml(mark + html);
            QCOMPARE(marked.author, plain.author);
            QCOMPARE(marked.content, plain.content);
        }
    }

    // styleText is a piece of each page's style sheet: it must be in the file's bytes but never in
    // the content.
    void parsesGutenbergPages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("passage");
        QTest::addColumn<QString>("styleText");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("heading");
        QTest::newRow("Pride and Prejudice") << u"books/pg1342-images.html"_s
                                             << u"\n\nIT is a truth universally acknowledged, that a single "
                                                u"man in possession of a good fortune must "
                                                u"be in want of a wife.\n\n"_s
                                             << u"a:link"_s << u"Pride and Prejudice"_s << u"Jane Austen"_s
                                             << u"\n\nChapter I.\n\nIT is a truth"_s;
        // The Alice heading keeps its chapter title on a second line, so headings may contain a
        // single newline.
        QTest::newRow("Alice's Adventures in Wonderland")
            << u"books/pg11-images.html"_s
            << u"\n\nAlice was beginning to get very tired of sitting by her sister on the bank, and of "
               u"having "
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
        // The raw bytes are checked first, so the style-sheet check below cannot pass merely
        // because the text was never in the file.
        const QByteArray bytes = readFixture(file);
        QVERIFY(bytes.contains(styleText.toUtf8()));
        const QString name = file.section(u'/', -1);

        QElapsedTimer timer;
        timer.start();
        const Book book = parseHtml(QString::fromUtf8(bytes), name);
        // Parse time is logged for information only; no limit is asserted on it.
        qInfo("%s: %lld ms", qPrintable(file), timer.elapsed());

        QCOMPARE(book.title, title);
        QCOMPARE(book.author, author);
        QVERIFY2(book.content.contains(heading), qPrintable(heading));
        // No publisher word, page number, carriage return or style-sheet text may reach the
        // content.
        QVERIFY(!book.content.contains(u"Gutenberg"_s));
        QVERIFY(!book.content.contains(u"{iv}"_s));
        QVERIFY2(book.content.contains(passage), qPrintable(passage));
        QVERIFY(!book.content.contains(styleText));
        QVERIFY(!book.content.contains(u'\r'));
        // The content begins and ends with text, not whitespace.
        QCOMPARE(book.content.trimmed(), book.content);
        // More than 500 paragraph breaks show the page was split into paragraphs rather than run
        // together.
        QVERIFY(book.content.count(u"\n\n"_s) > 500);
    }

    // A book is parsed while the caller's event loop goes on: a window
    // stays live. Done in the call, the parse would be over before the
    // loop turned once.
    void callersEventLoopRunsDuringAParse_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("plain text") << u"books/pg2600.txt"_s;
        QTest::newRow("HTML") << u"books/pg1342-images.html"_s;
    }
    // A zero-interval timer fires on each turn of the event loop, so turns counts the turns taken
    // while syncWait waits for the parse.
    void callersEventLoopRunsDuringAParse()
    {
        QFETCH(QString, file);
        const QString text = QString::fromUtf8(readFixture(file));
        const BookParserService parser;
        // The file's suffix picks the parser, so the plain-text row exercises the plain-text path
        // and the HTML row the HTML path.
        QCoro::Task<Book> parsing =
            file.endsWith(u".html"_s) ? parser.parseHtml(text, file) : parser.parsePlainText(text, file);
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start();
        const Book book = syncWait(std::move(parsing));
        QVERIFY2(turns > 0, "the caller's loop did not turn while the book was parsed");
        // A large content shows the whole book was parsed, not a cut or empty result.
        QVERIFY(book.content.size() > 100'000);
    }

    // --- Hostile markup: refused at once, or read as a book ---

    void refusesPagesNoBookIsLike_data()
    {
        // Each row pairs a hostile page with the exact problem text the refusal must carry.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("problem");
        const QString line = u"A sentence in the innermost division, long enough to count."_s;
        const QString deep = u"nests its elements more than 256 deep"_s;

        // Two hundred thousand closed divisions still nest that deep before they close, far past
        // the depth limit.
        QTest::newRow("200,000 nested empty divisions")
            << u"<div>"_s.repeated(200'000) + u"</div>"_s.repeated(200'000) << deep;
        // Without end tags, every division opens inside the one before it, so the text does not
        // stop the nesting.
        QTest::newRow("100,000 unclosed divisions with text")
            << (u"<div>"_s + line + u"\n\n"_s).repeated(100'000) << deep;
        // Unclosed b elements nest inside each other, each level counting toward the limit.
        QTest::newRow("20,000 unclosed b") << u"<b>"_s.repeated(20'000) + line << deep;
        // The parser ignores an end tag that would close a span across a
        // division, so every round leaves both open.
        QTest::newRow("spans closed across divisions")
            << (u"<span><div>"_s + line + u"</span>"_s).repeated(2'000) << deep;
        // Each end tag of a b around a division rebuilds the tree and leaves
        // the division open.
        QTest::newRow("b closed across divisions") << u"<b><div>x</b>"_s.repeated(2'000) << deep;
        // Each unclosed cell opens a new table inside itself, nesting three elements a round.
        QTest::newRow("unclosed cells of nested tables")
            << u"<table><tr><td>"_s.repeated(2'000) + line << deep;

        // Attribute names a0, a1 and so on are all distinct, so none can be dropped as a duplicate
        // and all 200,000 count.
        QString attributes = u"<p"_s;
        for (int i = 0; i < 200'000; ++i)
            attributes += u" a%1=\"v\""_s.arg(i);
        QTest::newRow("200,000 attributes on one element")
            << attributes + u">"_s + line << u"has an element with more than 100 attributes"_s;
        // The parser reads the attributes of a tag the page ends in, and of
        // an end tag, before it drops them, each against all those before it.
        QString fewer;
        for (int i = 0; i < 20'000; ++i)
            fewer += u" a%1=1"_s.arg(i);
        QTest::newRow("20,000 attributes on a tag the page ends in")
            << u"<p>"_s + line + u"</p><p"_s + fewer << u"has an element with more than 100 attributes"_s;
        QTest::newRow("20,000 attributes on an end tag") << u"<p>"_s + line + u"</p"_s + fewer + u">"_s
                                                         << u"has an element with more than 100 attributes"_s;
        // Each tag has five attributes, so 200,001 tags give 1,000,005 in all, past a million,
        // while no single tag comes near 100.
        QTest::newRow("1,000,001 attributes in all")
            << u"<a href=1 id=2 class=3 title=4 name=5>"_s.repeated(200'001) + line
            << u"holds more than 1,000,000 attributes"_s;
        // One p plus 1,000,001 br elements is more than a million elements though the page nests
        // only a few deep.
        QTest::newRow("1,000,001 line breaks")
            << u"<p>"_s + line + u"<br>"_s.repeated(1'000'001) << u"holds more than 1,000,000 elements"_s;
        // Formatting elements left open with different attributes are
        // copied into every later paragraph: 120 elements each time.
        QString reopened = u"<div>"_s;
        // Distinct ids keep the 120 b elements from matching each other, so all of them are
        // copied.
        for (int i = 0; i < 120; ++i)
            reopened += u"<b id=b%1>"_s.arg(i);
        // Ten thousand paragraphs times 120 copied b elements makes 1,200,000 elements, past the
        // million limit.
        reopened += u"</div>"_s + (u"<p>"_s + line + u"</p>"_s).repeated(10'000);
        QTest::newRow("distinct formatting reopened in every paragraph")
            << reopened << u"holds more than 1,000,000 elements"_s;
    }
    // A page must be refused with BookRefused; making any book fails the row and reports its size.
    void refusesPagesNoBookIsLike()
    {
        QFETCH(QString, html);
        QFETCH(QString, problem);
        try {
            const Book book = syncWait(BookParserService().parseHtml(html, u"hostile.html"_s));
            QFAIL(qPrintable(u"made a book of %1 characters"_s.arg(book.content.size())));
        } catch (const BookRefused &refused) {
            QCOMPARE(refused.problem(), problem);
            // The message is the problem prefixed with "Not a book: it ".
            QCOMPARE(refused.message(), u"Not a book: it "_s + problem);
        }
    }

    void refusesTextLongerThanAnyBook_data()
    {
        QTest::addColumn<bool>("html");
        QTest::newRow("plain text") << false;
        QTest::newRow("HTML") << true;
    }
    // Both parsers must apply the same length limit, refusing one character past it and accepting
    // the limit itself.
    void refusesTextLongerThanAnyBook()
    {
        QFETCH(bool, html);
        const BookParserService parser;
        // Just past the limit; one character less is a book. Paragraphs
        // are already apart as the book's content will have them, so the
        // content is no longer than the text.
        const QString paragraph = u"A line of a book that is long enough to count.\n\n"_s;
        // Dividing the limit by the paragraph length and adding two copies makes the text longer
        // than the limit before it is cut to limit plus one.
        QString text = paragraph.repeated(booklimits::maxTextLength / paragraph.size() + 2);
        text.truncate(booklimits::maxTextLength + 1);
        try {
            syncWait(html ? parser.parseHtml(text, u"huge"_s) : parser.parsePlainText(text, u"huge"_s));
            QFAIL("made a book");
        } catch (const BookRefused &refused) {
            // The message gives the limit as a grouped number of characters.
            QCOMPARE(refused.problem(), u"is too large to be a book: more than 67,108,864 characters"_s);
        }
        // Cutting one more character brings the text to exactly the limit, which must parse into a
        // book.
        text.truncate(booklimits::maxTextLength);
        const Book book =
            syncWait(html ? parser.parseHtml(text, u"huge"_s) : parser.parsePlainText(text, u"huge"_s));
        // More than half the limit must come through, so the accepted text was really read and not
        // mostly dropped.
        QVERIFY(book.content.size() > booklimits::maxTextLength / 2);
    }

    // Markup that leaves elements open the way old pages do is closed by
    // the parser's own rules and must not be taken for deep nesting.
    void readsLegacyMarkupWithinLimits_data()
    {
        // The expected paragraph count is compared with the content's "\n\n" count plus one.
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("paragraphs");
        const QString line = u"A paragraph of an old page, long enough to count."_s;
        QTest::newRow("100,000 paragraphs never closed") << (u"<p>"_s + line).repeated(100'000) << 100'000;
        // 5,000 list items plus 5,000 rows of two cells each give 15,000 blocks.
        QTest::newRow("list items, rows and cells never closed")
            << u"<ul>"_s + (u"<li>"_s + line).repeated(5'000) + u"</ul><table>"_s +
                   (u"<tr><td>"_s + line + u"<td>"_s + line).repeated(5'000) + u"</table>"_s
            << 15'000;
        // Reopening the same italic in each paragraph must not nest 20,000 deep.
        QTest::newRow("the same italics left open in every paragraph")
            << (u"<p><i>"_s + line).repeated(20'000) << 20'000;
        // Each round gives a paragraph and a division, 20,000 blocks in all; the division closes
        // the open paragraph.
        QTest::newRow("paragraphs closed by a division")
            << (u"<p>"_s + line + u"<div>"_s + line + u"</div>"_s).repeated(10'000) << 20'000;
        // 5,000 terms and 5,000 definitions give 10,000 blocks; the empty options add none.
        QTest::newRow("definitions and options never closed")
            << u"<dl>"_s + (u"<dt>"_s + line + u"<dd>"_s + line).repeated(5'000) + u"</dl><select>"_s +
                   u"<option>"_s.repeated(5'000) + u"</select>"_s
            << 10'000;
        // Self-closed shapes inside svg do not stay open, so each of the 20 rounds adds just its
        // one paragraph.
        QTest::newRow("drawings with self-closed shapes")
            << (u"<svg>"_s + u"<path d=\"M0 0\"/>"_s.repeated(1'000) + u"</svg><p>"_s + line + u"</p>"_s)
                   .repeated(20)
            << 20;
        // Two hundred nested divisions stay under the depth limit and give a single block.
        QTest::newRow("200 nested divisions") << u"<div>"_s.repeated(200) + line << 1;
    }
    void readsLegacyMarkupWithinLimits()
    {
        QFETCH(QString, html);
        QFETCH(int, paragraphs);
        const Book book = syncWait(BookParserService().parseHtml(html, u"old.html"_s));
        QCOMPARE(book.content.count(u"\n\n"_s) + 1, paragraphs);
    }

    // The limit check follows the parser's tree building closely enough to
    // be an upper bound of its depth: no page of random tag soup that the
    // HTML parser builds deeper than the limit passes the check. Some pages
    // the check refuses are shallower; none it passes is deeper.
    void depthCheckBoundsTheParsersDepth()
    {
        // A mix of ordinary, formatting, table, list, foreign-content and template elements whose
        // tree-building rules differ, so the random pages exercise many of them.
        static const char *const names[] = {
            "div",   "span", "b",          "i",   "p",    "li",     "ul",       "td",     "tr",
            "table", "a",    "font",       "svg", "math", "button", "select",   "option", "h1",
            "em",    "dd",   "blockquote", "pre", "nobr", "object", "template", "tbody"};
        constexpr int nameCount = int(sizeof(names) / sizeof(names[0]));
        // A fixed seed makes the 400 pages the same on every run, so a failing round can be
        // reproduced.
        QRandomGenerator random(20'26);
        int deeperThanLimit = 0;
        int passed = 0;
        for (int round = 0; round < 400; ++round) {
            QByteArray page;
            // Each page has 1,500 to 2,999 tags.
            const int tags = 1'500 + int(random.bounded(1'500));
            // Between 25 and 74 percent of the tags are end tags, so some pages close most of what
            // they open and others nest deep.
            const int closeShare = 25 + int(random.bounded(50)); // percent of tags that are end tags
            for (int t = 0; t < tags; ++t) {
                const char *name = names[random.bounded(nameCount)];
                if (int(random.bounded(100)) < closeShare) {
                    page += "</" + QByteArray(name) + ">";
                } else {
                    page += "<" + QByteArray(name);
                    // A quarter of the start tags get one of five ids, so some formatting elements
                    // match each other and some differ.
                    if (random.bounded(4) == 0)
                        page += " id=x" + QByteArray::number(random.bounded(5));
                    // One start tag in ten is written self-closed.
                    page += random.bounded(10) == 0 ? "/>" : ">";
                }
                if (random.bounded(3) == 0)
                    page += "text";
            }
            // The true depth from Gumbo's tree is set against the check's verdict on the same
            // bytes.
            const int depth = gumboDepth(page);
            const bool refused = htmlShapeProblem(page).has_value();
            deeperThanLimit += depth > booklimits::maxHtmlDepth;
            passed += !refused;
            // Only a page built deeper than the limit that the check passed fails; refusing a
            // shallower page is allowed.
            if (depth > booklimits::maxHtmlDepth && !refused)
                QFAIL(qPrintable(u"round %1: the parser builds %2 deep, the check passed it:\n%3"_s.arg(round)
                                     .arg(depth)
                                     .arg(QString::fromUtf8(page.left(2'000)))));
        }
        // The counts are logged so the balance of the random pages can be seen in the test output.
        qInfo("%d of 400 pages built deeper than the limit, %d passed the check", deeperThanLimit, passed);
        // Both kinds occurred, so the rounds tested something.
        QVERIFY2(deeperThanLimit > 20, qPrintable(QString::number(deeperThanLimit)));
        // Without more than 20 of each kind, the rounds would not have tested both sides of the
        // bound.
        QVERIFY2(passed > 20, qPrintable(QString::number(passed)));
    }
};

// Runs the tests with a core application and no GUI, which the parsers' event loop needs.
QTEST_GUILESS_MAIN(TestBookParserHtml)
#include "tst_bookparserhtml.moc"
