// Book parser timings: plain-text parsing of War and Peace against the bare
// cost of decoding the file and splitting it into lines, the largest HTML
// page against gumbo's own parse, and the hostile inputs the parser must
// survive, each against real HTML of the same size. Prints medians of wall
// time (the parser works on a thread of its own, so the caller's CPU time
// would say nothing); asserts nothing.

#include "parsing/booklimits.h"
#include "parsing/bookparserservice.h"
#include "parsing/htmlpage.h"
#include "util/syncwait.h"
#include "wallclock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Exits the process with status 1 when the fixture cannot be opened, so every section below can
// use the bytes without checking; the path is taken relative to AMBLELEAF_FIXTURES.
QByteArray readFixture(const char *relative)
{
    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/") + QString::fromUtf8(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open fixture %s\n", relative);
        std::exit(1);
    }
    return file.readAll();
}

// Keeps results alive so the work is not optimised away.
qsizetype g_sink = 0;

// Blocks until the parser's task finishes and returns its Book; a BookRefused from the parser
// reaches the caller, which must catch it where refusal is expected.
Book parsePlain(const QString &text, const QString &title)
{
    return syncWait(BookParserService().parsePlainText(text, title));
}

Book parseHtml(const QString &html, const QString &title)
{
    return syncWait(BookParserService().parseHtml(html, title));
}

// The content's length, or -1 when the parser refused the page.
qsizetype htmlOutcome(const QString &html)
{
    // Only BookRefused becomes -1; any other exception still ends the whole benchmark.
    try {
        return parseHtml(html, u"x.html"_s).content.size();
    } catch (const BookRefused &) {
        return -1;
    }
}

// Real HTML of exactly `size` characters: Pride and Prejudice's page,
// repeated as often as needed.
QString realHtmlOfSize(qsizetype size)
{
    // Static, so the fixture is read and decoded once per process, however many hostile pages ask
    // for a match.
    static const QString page = QString::fromUtf8(readFixture("books/pg1342-images.html"));
    // One copy more than whole copies fill, then cut back: for a 1,000,000-character request and a
    // 800,000-character page, 1,000,000 / 800,000 + 1 = 2 copies give 1,600,000, truncated to
    // 1,000,000.
    QString html = page.repeated(size / page.size() + 1);
    html.truncate(size);
    return html;
}

void plainText()
{
    const QByteArray bytes = readFixture("books/pg2600.txt");
    const int runs = 15;

    // Four tiers on the same bytes: decoding alone, decoding plus a line split as the bare
    // baseline, parsing already decoded text, and decoding plus parsing.
    const double decode = medianMs(runs, [&] { g_sink += QString::fromUtf8(bytes).size(); });
    const double baseline = medianMs(runs, [&] {
        const QString text = QString::fromUtf8(bytes);
        g_sink += text.split(u'\n').size();
    });
    // Decoded once outside the timed work, so parseOnly times the parser alone.
    const QString text = QString::fromUtf8(bytes);
    const double parseOnly =
        medianMs(runs, [&] { g_sink += parsePlain(text, u"pg2600.txt"_s).content.size(); });
    const double pipeline = medianMs(
        runs, [&] { g_sink += parsePlain(QString::fromUtf8(bytes), u"pg2600.txt"_s).content.size(); });

    std::printf("War and Peace, plain text (%.1f MB, median wall time of %d runs)\n", bytes.size() / 1e6,
                runs);
    std::printf("  decode UTF-8                         %8.1f ms\n", decode);
    std::printf("  baseline: decode + split into lines  %8.1f ms\n", baseline);
    std::printf("  parsePlainText on decoded text       %8.1f ms\n", parseOnly);
    std::printf("  decode + parsePlainText              %8.1f ms\n", pipeline);
    // The goal compares the decode-and-parse pipeline rather than parseOnly, so both sides of the
    // ratio include the same UTF-8 decoding.
    std::printf("  ratio (decode + parse) / baseline    %8.2f x   (goal <= 5)\n", pipeline / baseline);
}

void html()
{
    const QByteArray bytes = readFixture("books/pg1342-images.html");
    const QString text = QString::fromUtf8(bytes);
    const int runs = 15;

    // Parses the raw bytes, not the decoded QString, and frees the tree inside the timed work,
    // which is why the label reads parse + free.
    const double gumboOnly = medianMs(runs, [&] {
        GumboOptions options = kGumboDefaultOptions;
        // In gumbo a limit of 0 keeps no parse errors, so time spent recording them stays out of
        // the comparison.
        options.max_errors = 0;
        GumboOutput *output = gumbo_parse_with_options(&options, bytes.constData(), size_t(bytes.size()));
        g_sink += output->root ? 1 : 0;
        gumbo_destroy_output(&options, output);
    });
    // HtmlPage is timed between gumbo alone and the full parseHtml, so the text walk and the rest
    // of parsing show up as separate steps.
    const double page = medianMs(runs, [&] { g_sink += HtmlPage(text).text().size(); });
    const double parse =
        medianMs(runs, [&] { g_sink += parseHtml(text, u"pg1342-images.html"_s).content.size(); });

    std::printf("\nPride and Prejudice, HTML (%.1f MB, median wall time of %d runs)\n", bytes.size() / 1e6,
                runs);
    std::printf("  gumbo parse + free alone             %8.1f ms\n", gumboOnly);
    std::printf("  HtmlPage (gumbo + text walk)         %8.1f ms\n", page);
    std::printf("  parseHtml                            %8.1f ms\n", parse);
    std::printf("  ratio parseHtml / gumbo alone        %8.2f x\n", parse / gumboOnly);
}

// A single run timed by QElapsedTimer::elapsed, so the time is wall clock in whole milliseconds; a
// size of -1 printed means the work reported a refusal.
void once(const char *label, const std::function<qsizetype()> &work)
{
    QElapsedTimer timer;
    timer.start();
    const qsizetype size = work();
    std::printf("  %-48s %8lld ms  (content %lld characters)\n", label, timer.elapsed(), qlonglong(size));
}

// A hostile page against real HTML of the same size: parse (or refusal)
// time of each, and their ratio.
void againstReal(const char *label, const QString &html)
{
    // The real page is built to the hostile page's exact length, so a ratio above 1 is the cost of
    // the hostile shape itself; the hostile outcome is kept for the printed verdict, the real one
    // only feeds the sink.
    const int runs = 5;
    qsizetype outcome = 0;
    const double hostileMs = medianMs(runs, [&] { outcome = htmlOutcome(html); });
    const QString real = realHtmlOfSize(html.size());
    const double realMs = medianMs(runs, [&] { g_sink += htmlOutcome(real); });
    std::printf("  %-46s %5.2f M chars %8.1f ms  real %7.1f ms  ratio %6.3f x  %s\n", label,
                html.size() / 1e6, hostileMs, realMs, hostileMs / realMs,
                outcome < 0 ? "refused" : qPrintable(u"read, %1 characters"_s.arg(outcome)));
}

void hostile()
{
    std::printf(
        "\nHostile HTML against real HTML of the same size (median wall time of 5 runs; goal <= 5 x)\n");
    const QString line = u"A sentence in the innermost division, long enough to count."_s;

    againstReal("200,000 nested empty divs", u"<div>"_s.repeated(200'000) + u"</div>"_s.repeated(200'000));
    QString attributes = u"<p"_s;
    for (int i = 0; i < 200'000; ++i)
        attributes += u" a%1=\"v\""_s.arg(i);
    againstReal("200,000 attributes on one element", attributes + u">"_s + line);
    againstReal("100,000 unclosed divs with text", (u"<div>"_s + line + u"\n\n"_s).repeated(100'000));
    againstReal("20,000 unclosed b", u"<b>"_s.repeated(20'000) + line);
    againstReal("spans closed across divs, 20,000 rounds",
                (u"<span><div>"_s + line + u"</span>"_s).repeated(20'000));
    againstReal("1,000,001 line breaks", u"<p>"_s + line + u"<br>"_s.repeated(1'000'001));
    QString reopened = u"<div>"_s;
    for (int i = 0; i < 120; ++i)
        reopened += u"<b id=b%1>"_s.arg(i);
    reopened += u"</div>"_s + (u"<p>"_s + line + u"</p>"_s).repeated(10'000);
    againstReal("120 distinct b reopened in 10,000 paragraphs", reopened);

    std::printf("\nThe worst pages still read, against real HTML of the same size\n");
    againstReal("250 open divs, then 50,000 paragraphs",
                u"<div>"_s.repeated(250) + (u"<p>"_s + line + u"</p>"_s).repeated(50'000));
    QString wide = u"<p"_s;
    for (int i = 0; i < 100; ++i)
        wide += u" a%1=\"v\""_s.arg(i);
    againstReal("9,000 elements of 100 attributes", (wide + u">"_s + line + u"</p>"_s).repeated(9'000));
    againstReal("100,000 paragraphs never closed", (u"<p>"_s + line).repeated(100'000));

    std::printf("\nOther hostile input (one run each, wall time)\n");
    const QByteArray sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    // The 57-byte sentence repeated 52,428,800 / 57 = 919,803 times gives 52,428,771 bytes with no
    // line break anywhere.
    const QByteArray fifty = sentence.repeated(50 * 1024 * 1024 / sentence.size());
    // Decoding happens inside the timed work, so these two lines include UTF-8 decoding of the
    // whole 50 MB.
    once("plain: 50 MB without a line break, decoded",
         [&] { return parsePlain(QString::fromUtf8(fifty), u"x.txt"_s).content.size(); });
    once("HTML: 50 MB without a line break, decoded", [&] { return htmlOutcome(QString::fromUtf8(fifty)); });
    once("plain: 64 Mi + 1 characters (refused)", [&] {
        try {
            // One character past booklimits::maxTextLength; the catch turns the expected refusal
            // into -1 so once prints it rather than ending the run.
            return parsePlain(QString(booklimits::maxTextLength + 1, u'a'), u"x.txt"_s).content.size();
        } catch (const BookRefused &) {
            return qsizetype(-1);
        }
    });

    QByteArray nuls = "Text with NUL\0bytes inside it, line after line.\r\n\0\0\r\n";
    nuls = nuls.repeated(10 * 1024 * 1024 / nuls.size());
    once("plain: 10 MB with NUL bytes",
         [&] { return parsePlain(QString::fromUtf8(nuls), u"x.txt"_s).content.size(); });
    once("HTML: 10 MB with NUL bytes", [&] { return htmlOutcome(QString::fromUtf8(nuls)); });

    // Seven whitespace characters, ASCII and non-ASCII (no-break space and ideographic space),
    // repeated 1,048,576 times give 7,340,032 characters with no visible text.
    const QString blank = u" \t\r\n\u00A0\u3000\n"_s.repeated(1024 * 1024);
    once("plain: 7 M characters of whitespace", [&] { return parsePlain(blank, u"x.txt"_s).content.size(); });
    once("HTML: 7 M characters of whitespace", [&] { return htmlOutcome(blank); });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Optional section names ("plain", "html", "hostile") run only those.
    const QStringList sections = app.arguments().mid(1);
    // With no arguments every section runs; a name not in the list below matches nothing, so only
    // unknown names run no section at all.
    auto wanted = [&](const QString &name) { return sections.isEmpty() || sections.contains(name); };
    if (wanted(u"plain"_s))
        plainText();
    if (wanted(u"html"_s))
        html();
    if (wanted(u"hostile"_s))
        hostile();
    // Reading g_sink in the exit status keeps its sum observable, so the compiler cannot drop the
    // work that feeds it.
    return g_sink == -1 ? 1 : 0;
}
