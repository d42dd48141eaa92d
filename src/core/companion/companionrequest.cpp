/*
 * Builds what one discussion turn sends: up to three pages in full, the summaries of the text
 * before them, and the stored discussion followed by the new message. assembleRequest turns the
 * 0-based page into a 1-based count and works out the character offset where the full pages begin.
 * It keeps only the summaries that end by that offset, and it wraps the filtered discussion in a
 * temporary ReadingLog to build the turns.
 */
#include "companionrequest.h"

#include "models/textcoverage.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString cutOffNote()
{
    return u"\n\n*(The reply was cut off here.)*"_s;
}

namespace {

// The discussion as the companion is to read it.
QList<ChatMessage> discussionBefore(const QList<ChatMessage> &stored, const std::optional<QString> &asked)
{
    QList<ChatMessage> messages;
    messages.reserve(stored.size());
    for (const ChatMessage &message : stored) {
        // Only a reader's message with the asked id is dropped; a reply with that id stays.
        if (asked && message.isUser && message.id == *asked)
            continue;
        messages.append(message);
        if (message.cutOff && !message.isUser)
            messages.last().content += cutOffNote();
    }
    return messages;
}

} // namespace

CompanionRequest assembleRequest(const ReadingLog &log, const Book &book, const QList<PageBounds> &pages,
                                 int currentPage, const std::optional<QString> &passage,
                                 const QString &message, const std::optional<QString> &asked)
{
    // For example, currentPage 5 gives n 6 and oldestFull 4, so pages 4 to 6 go in full, while
    // currentPage 0 gives 1 and 1.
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
    ReadingLog::Fields discussion;
    discussion.bookId = log.bookId();
    discussion.chatMessages = discussionBefore(log.chatMessages(), asked);
    request.turns = ReadingLog(std::move(discussion)).buildContextMessages(passage, message);
    return request;
}
