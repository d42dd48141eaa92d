// Book parser timings: plain-text parsing of War and Peace against the bare
// cost of decoding the file and splitting it into lines, the largest HTML
// page against gumbo's own parse, and the hostile inputs the parser must
// survive. Prints medians; asserts nothing.

#include "parsing/bookparserservice.h"
#include "parsing/htmlpage.h"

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

QByteArray readFixture(const char *relative)
{
    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/") + QString::fromUtf8(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open fixture %s\n", relative);
        std::exit(1);
    }
    return file.readAll();
}

// This thread's CPU time in milliseconds: steadier than wall time on a
// machine shared with other work.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Median CPU time in milliseconds of `runs` calls.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        work();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Keeps results alive so the work is not optimised away.
qsizetype g_sink = 0;

Book parsePlain(const QString &text, const QString &title)
{
    return QCoro::waitFor(BookParserService().parsePlainText(text, title));
}

Book parseHtml(const QString &html, const QString &title)
{
    return QCoro::waitFor(BookParserService().parseHtml(html, title));
}

void plainText()
{
    const QByteArray bytes = readFixture("books/pg2600.txt");
    const int runs = 15;

    const double decode = medianMs(runs, [&] { g_sink += QString::fromUtf8(bytes).size(); });
    const double baseline = medianMs(runs, [&] {
        const QString text = QString::fromUtf8(bytes);
        g_sink += text.split(u'\n').size();
    });
    const QString text = QString::fromUtf8(bytes);
    const double parseOnly = medianMs(runs, [&] { g_sink += parsePlain(text, u"pg2600.txt"_s).content.size(); });
    const double pipeline = medianMs(runs, [&] {
        g_sink += parsePlain(QString::fromUtf8(bytes), u"pg2600.txt"_s).content.size();
    });

    std::printf("War and Peace, plain text (%.1f MB, median CPU time of %d runs)\n", bytes.size() / 1e6, runs);
    std::printf("  decode UTF-8                         %8.1f ms\n", decode);
    std::printf("  baseline: decode + split into lines  %8.1f ms\n", baseline);
    std::printf("  parsePlainText on decoded text       %8.1f ms\n", parseOnly);
    std::printf("  decode + parsePlainText              %8.1f ms\n", pipeline);
    std::printf("  ratio (decode + parse) / baseline    %8.2f x   (goal <= 5)\n", pipeline / baseline);
}

void html()
{
    const QByteArray bytes = readFixture("books/pg1342-images.html");
    const QString text = QString::fromUtf8(bytes);
    const int runs = 15;

    const double gumboOnly = medianMs(runs, [&] {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        GumboOutput *output = gumbo_parse_with_options(&options, bytes.constData(), size_t(bytes.size()));
        g_sink += output->root ? 1 : 0;
        gumbo_destroy_output(&options, output);
    });
    const double page = medianMs(runs, [&] { g_sink += HtmlPage(text).text().size(); });
    const double parse = medianMs(runs, [&] { g_sink += parseHtml(text, u"pg1342-images.html"_s).content.size(); });

    std::printf("\nPride and Prejudice, HTML (%.1f MB, median CPU time of %d runs)\n", bytes.size() / 1e6, runs);
    std::printf("  gumbo parse + free alone             %8.1f ms\n", gumboOnly);
    std::printf("  HtmlPage (gumbo + text walk)         %8.1f ms\n", page);
    std::printf("  parseHtml                            %8.1f ms\n", parse);
    std::printf("  ratio parseHtml / gumbo alone        %8.2f x\n", parse / gumboOnly);
}

void once(const char *label, const std::function<qsizetype()> &work)
{
    QElapsedTimer timer;
    timer.start();
    const qsizetype size = work();
    std::printf("  %-48s %8lld ms  (content %lld characters)\n", label, timer.elapsed(), qlonglong(size));
}

void hostile()
{
    std::printf("\nHostile input (one run each, wall time)\n");

    const QString line = u"A sentence in the innermost division, long enough to count."_s;
    const QString bottom = u"<div>"_s.repeated(20'000) + line;
    once("gumbo alone: 20,000 unclosed divs", [&] {
        const QByteArray utf8 = bottom.toUtf8();
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
        gumbo_destroy_output(&options, output);
        return qsizetype(0);
    });
    once("HTML: 20,000 unclosed divs, text at bottom", [&] { return parseHtml(bottom, u"x.html"_s).content.size(); });
    QString everyLevel;
    for (int i = 0; i < 20'000; ++i)
        everyLevel += u"<div>Division %1 holds a line of text that is long enough.\n\n"_s.arg(i);
    once("HTML: 20,000 unclosed divs, text at every level",
         [&] { return parseHtml(everyLevel, u"x.html"_s).content.size(); });

    const QByteArray sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    const QByteArray fifty = sentence.repeated(50 * 1024 * 1024 / sentence.size());
    once("plain: 50 MB without a line break, decoded", [&] {
        return parsePlain(QString::fromUtf8(fifty), u"x.txt"_s).content.size();
    });
    once("HTML: 50 MB without a line break, decoded", [&] {
        return parseHtml(QString::fromUtf8(fifty), u"x.html"_s).content.size();
    });

    QByteArray nuls = "Text with NUL\0bytes inside it, line after line.\r\n\0\0\r\n";
    nuls = nuls.repeated(10 * 1024 * 1024 / nuls.size());
    once("plain: 10 MB with NUL bytes", [&] { return parsePlain(QString::fromUtf8(nuls), u"x.txt"_s).content.size(); });
    once("HTML: 10 MB with NUL bytes", [&] { return parseHtml(QString::fromUtf8(nuls), u"x.html"_s).content.size(); });

    const QString blank = u" \t\r\n\u00A0\u3000\n"_s.repeated(1024 * 1024);
    once("plain: 7 M characters of whitespace", [&] { return parsePlain(blank, u"x.txt"_s).content.size(); });
    once("HTML: 7 M characters of whitespace", [&] { return parseHtml(blank, u"x.html"_s).content.size(); });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Optional section names ("plain", "html", "hostile") run only those.
    const QStringList sections = app.arguments().mid(1);
    auto wanted = [&](const QString &name) { return sections.isEmpty() || sections.contains(name); };
    if (wanted(u"plain"_s))
        plainText();
    if (wanted(u"html"_s))
        html();
    if (wanted(u"hostile"_s))
        hostile();
    return g_sink == -1 ? 1 : 0;
}
