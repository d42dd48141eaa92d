#include "paginatecommand.h"

#include "models/book.h"
#include "models/layoutconfig.h"
#include "pagination/pagecalculator.h"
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

const QString usageLine =
    u"usage: ambleleaf-tool paginate FILE --font-size F --width W --height H [--reference]"_s;

int usage(QTextStream &err, const QString &problem)
{
    err << problem << u'\n' << usageLine << u'\n';
    return 2;
}

} // namespace

int runPaginateCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString path;
    std::optional<double> fontSize;
    std::optional<double> width;
    std::optional<double> height;
    bool reference = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        std::optional<double> *number = arg == u"--font-size"_s ? &fontSize
                                        : arg == u"--width"_s   ? &width
                                        : arg == u"--height"_s  ? &height
                                                                : nullptr;
        if (number) {
            if (i + 1 == args.size())
                return usage(err, arg + u" needs a value"_s);
            if (*number)
                return usage(err, arg + u" given twice"_s);
            bool ok = false;
            const double value = args.at(++i).toDouble(&ok);
            if (!ok || !std::isfinite(value))
                return usage(err, arg + u" needs a number, not: "_s + args.at(i));
            *number = value;
        } else if (arg == u"--reference"_s) {
            reference = true;
        } else if (arg.startsWith(u"--"_s)) {
            return usage(err, u"unknown option: "_s + arg);
        } else if (path.isEmpty()) {
            path = arg;
        } else {
            return usage(err, u"unexpected argument: "_s + arg);
        }
    }
    if (path.isEmpty())
        return usage(err, u"no FILE given"_s);
    if (!fontSize || !width || !height)
        return usage(err, u"--font-size, --width and --height are all needed"_s);
    if (*fontSize <= 0)
        return usage(err, u"--font-size must be above 0"_s);

    // The parse command reads and parses the file exactly as the upload
    // screen would, and reports a file it cannot read in its own words.
    QString parsed;
    QTextStream parsedOut(&parsed);
    if (const int code = runParseCommand({path}, parsedOut, err); code != 0)
        return code;
    parsedOut.flush();
    const Book book = Book::fromJson(json::parse(json::toStd(parsed)));

    const LayoutConfig layout{*fontSize, 1.7, 24, 24, *width, *height};
    const ReadingStyle style = ReadingStyle::forLayout(layout);
    QElapsedTimer timer;
    timer.start();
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
    err.flush();
    return 0;
}
