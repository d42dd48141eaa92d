#include "companionrequest.h"

#include "models/textcoverage.h"

#include <algorithm>

CompanionRequest assembleRequest(const ReadingLog &log, const Book &book, const QList<PageBounds> &pages,
                                 int currentPage, const std::optional<QString> &passage,
                                 const QString &message)
{
    const int n = currentPage + 1;
    const int oldestFull = std::max(1, n - 2); // 1-based
    CompanionRequest request;
    request.pages = ReadingLog::buildFullPagesXml(book, pages, n);
    // With no pages to send, the summaries stop where the text the pages
    // reach ends, never past the current page.
    request.windowStart = textcoverage::textBefore(pages, std::min(oldestFull - 1, int(pages.size())));
    const QList<PageSummary> placed = textcoverage::placedSummaries(log, pages);
    request.summaries =
        ReadingLog::summariesXml(textcoverage::contextSummaries(placed, pages, request.windowStart));
    request.turns = log.buildContextMessages(passage, message);
    return request;
}
