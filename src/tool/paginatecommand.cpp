/*
 * Reads the paginate command's own arguments with CommandArguments, checks the three sizes, then
 * runs the parse command into a string instead of stdout and rebuilds the Book from that JSON. The
 * pages are computed on the chosen path from a LayoutConfig and its ReadingStyle, blocking until
 * the coroutine finishes. Only the page computation is timed. The page JSON goes on `out`, and the
 * count, timing and stranded-line tallies go on `err`.
 */
#include "paginatecommand.h"

#include "commandarguments.h"
#include "models/book.h"
#include "models/layoutconfig.h"
#include "pagination/pageaudit.h"
#include "pagination/pagecalculator.h"
#include "pagination/pagegeometry.h"
#include "pagination/readingstyle.h"
#include "parsecommand.h"
#include "util/failure.h"
#include "util/json.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A size given on the command line: a finite number, or a problem written.
std::optional<double> number(const CommandArguments &arguments, const QCommandLineOption &option,
                             QTextStream &err)
{
    // With an option that was given, e.g. "12.5" gives 12.5, while "abc" or "" fails the
    // conversion and writes "--width needs a number, not: abc".
    const QString text = arguments.parser().value(option);
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The conversion can succeed and still yield an infinity or NaN, which isfinite turns away.
    if (ok && std::isfinite(value))
        return value;
    arguments.fail(err, u"--"_s + option.names().constFirst() + u" needs a number, not: "_s + text);
    return std::nullopt;
}

} // namespace

// Exits with 2 for every usage problem found here, and passes through the parse command's own code
// for a file it refuses.
int runPaginateCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    CommandArguments arguments(
        u"usage: ambleleaf-tool paginate FILE --font-size F --width W --height H [--reference]"_s,
        u"Parses a book file as the upload screen does and prints its pages as JSON, for a page area of W by "
        u"H logical pixels at font size F."_s);
    const QCommandLineOption fontSizeOption(u"font-size"_s, u"The font size, above 0."_s, u"F"_s);
    const QCommandLineOption widthOption(u"width"_s, u"The page area's width."_s, u"W"_s);
    const QCommandLineOption heightOption(u"height"_s, u"The page area's height."_s, u"H"_s);
    const QCommandLineOption referenceOption(u"reference"_s,
                                             u"Uses the plain search instead of the production path."_s);
    for (const QCommandLineOption &option : {fontSizeOption, widthOption, heightOption, referenceOption})
        arguments.addOption(option);
    arguments.addPositional(u"FILE"_s, u"A .txt, .html, .htm or .epub file."_s);
    // A non-empty result is --help (0) or a problem already written (2).
    if (const std::optional<int> code = arguments.parse(args, out, err))
        return *code;
    const QCommandLineParser &parser = arguments.parser();
    const QString path = arguments.onlyPositional(u"FILE"_s, err);
    if (path.isEmpty())
        return 2;
    // The order of these three arrays must match the binding below: font size, width, height.
    std::optional<double> sizes[3];
    const QCommandLineOption *sizeOptions[3] = {&fontSizeOption, &widthOption, &heightOption};
    for (int i = 0; i < 3; ++i) {
        // An option left out stays empty, so all the missing ones are reported together in one
        // message. A malformed value stops at once, since number() has already written its
        // problem.
        if (!parser.isSet(*sizeOptions[i]))
            continue;
        sizes[i] = number(arguments, *sizeOptions[i], err);
        if (!sizes[i])
            return 2;
    }
    const auto &[fontSize, width, height] = sizes;
    if (!fontSize || !width || !height)
        return arguments.fail(err, u"--font-size, --width and --height are all needed"_s);
    // Zero is refused too: "--font-size 0" fails here.
    if (*fontSize <= 0)
        return arguments.fail(err, u"--font-size must be above 0"_s);
    const bool reference = parser.isSet(referenceOption);

    // The parse command reads and parses the file exactly as the upload
    // screen would, and reports a file it cannot read in its own words.
    QString parsed;
    // The parse command's JSON is caught in `parsed` rather than printed.
    QTextStream parsedOut(&parsed);
    // "--" keeps a file name that starts with a dash a file name.
    const QStringList parseArgs{u"--"_s, path};
    // A non-zero code (1 for an unreadable or unsupported file, 2 for usage) is returned
    // unchanged, with its message already on `err`.
    if (const int code = runParseCommand(parseArgs, parsedOut, err); code != 0)
        return code;
    // QTextStream buffers, so without this flush `parsed` could still be short of the JSON.
    parsedOut.flush();
    const Book book = Book::fromJson(json::parse(json::toStd(parsed)));

    // Per the header, these are the reader's line height 1.7 and padding 24, with the given font
    // size and page area.
    const LayoutConfig layout{*fontSize, 1.7, 24, 24, *width, *height};
    const ReadingStyle style = ReadingStyle::forLayout(layout);
    QElapsedTimer timer;
    timer.start();
    // waitFor runs the coroutine to its end here, so `elapsed` covers only the page computation,
    // not the parsing.
    const QList<PageBounds> pages =
        QCoro::waitFor(reference ? PageCalculator::calculatePagesReference(book.content, layout.padding(),
                                                                           style, layout.viewportSize())
                                 : PageCalculator::calculatePages(book.content, layout.padding(), style,
                                                                  layout.viewportSize()));
    const qint64 elapsed = timer.elapsed();

    Json array = Json::array();
    for (const PageBounds &page : pages)
        array.push_back(page.toJson());
    out << QString::fromUtf8(json::dump(array)) << u'\n';
    out.flush();
    err << pages.size() << u" pages of "_s << book.content.size() << u" characters in "_s << elapsed
        << u" ms ("_s << (reference ? u"reference"_s : u"production"_s) << u")\n"_s;
    // How the pages are set: lines a page break leaves alone.
    const PageGeometry geometry = PageGeometry::of(layout.padding(), style, layout.viewportSize());
    // Counts use the same padding, style and viewport as the pages, so the content width matches
    // the one the pages were set at.
    const StrandedLines stranded = findStrandedLines(book.content, pages, style, geometry.contentWidth);
    err << u"Pages ending with a paragraph's first line alone: "_s << stranded.firstLineAtFoot.size() << u'\n'
        << u"Pages starting with a paragraph's last line alone: "_s << stranded.lastLineAtHead.size()
        << u'\n';
    err.flush();
    return 0;
}
