#include "readinglog.h"

#include "recordjson.h"
#include "util/uuid.h"

#include <QHash>
#include <QSet>

#include <algorithm>

ReadingLog::ReadingLog(const QString &bookId) : ReadingLog(Fields{.bookId = bookId})
{}

ReadingLog::ReadingLog(Fields fields)
    : m_id(fields.id ? std::move(*fields.id) : newUuid()), m_bookId(std::move(fields.bookId)),
      m_pageSummaries(std::move(fields.pageSummaries)), m_chatMessages(std::move(fields.chatMessages)),
      m_currentPage(fields.currentPage), m_currentChar(fields.currentChar), m_totalPages(fields.totalPages)
{
    // One reading of the clock, so a new log's two times are equal.
    const LocalDateTime now = fields.createdAt && fields.updatedAt ? LocalDateTime() : LocalDateTime::now();
    m_createdAt = fields.createdAt.value_or(now);
    m_updatedAt = fields.updatedAt.value_or(now);
}

namespace {

int boundedPage(qint64 page)
{
    return int(std::clamp<qint64>(page, 0, ReadingLog::maxPages));
}

std::optional<int> boundedTotal(std::optional<qint64> total)
{
    if (!total || *total < 0)
        return std::nullopt;
    return boundedPage(*total);
}

} // namespace

void ReadingLog::setCurrentPage(int page)
{
    setPosition(page, std::nullopt);
}

void ReadingLog::setPosition(int page, std::optional<qint64> firstChar)
{
    m_currentPage = boundedPage(page);
    m_currentChar = firstChar ? std::optional<qint64>(std::max<qint64>(*firstChar, 0)) : std::nullopt;
    m_updatedAt = LocalDateTime::now();
}

void ReadingLog::setTotalPages(std::optional<int> total)
{
    m_totalPages = boundedTotal(total);
    m_updatedAt = LocalDateTime::now();
}

void ReadingLog::addMessage(const ChatMessage &message)
{
    // A reply stored while it is still being written is stored again, in
    // its place, each time more of it has come.
    const auto same = std::find_if(m_chatMessages.begin(), m_chatMessages.end(),
                                   [&message](const ChatMessage &stored) { return stored.id == message.id; });
    if (same != m_chatMessages.end())
        *same = message;
    else
        m_chatMessages.append(message);
    m_updatedAt = LocalDateTime::now();
}

ReadingLog ReadingLog::copyWith(std::optional<QList<PageSummary>> pageSummaries) const
{
    // QList copies are values: the copy's lists change apart from this log's
    // from their first change on, which is what "never shares" asks.
    return ReadingLog(Fields{
        .id = m_id,
        .bookId = m_bookId,
        .pageSummaries = pageSummaries ? std::move(*pageSummaries) : m_pageSummaries,
        .chatMessages = m_chatMessages,
        .currentPage = m_currentPage,
        .currentChar = m_currentChar,
        .totalPages = m_totalPages,
        .createdAt = m_createdAt,
        .updatedAt = LocalDateTime::now(),
    });
}

Json ReadingLog::toJson() const
{
    Json object = Json::object();
    object["id"] = json::toStd(m_id);
    object["bookId"] = json::toStd(m_bookId);
    object["pageSummaries"] = recordjson::writeList(m_pageSummaries);
    object["chatMessages"] = recordjson::writeList(m_chatMessages);
    object["currentPage"] = m_currentPage;
    // Only when known, so that a log without one reads back without one.
    if (m_currentChar)
        object["currentChar"] = *m_currentChar;
    object["totalPages"] = recordjson::fromOptional(m_totalPages);
    object["createdAt"] = recordjson::fromDateTime(m_createdAt);
    object["updatedAt"] = recordjson::fromDateTime(m_updatedAt);
    return object;
}

ReadingLog ReadingLog::fromJson(const Json &value)
{
    const Json &object = json::requireObject(value, "readingLog");
    Fields fields;
    fields.id = json::requireString(object, "id");
    fields.bookId = json::requireString(object, "bookId");
    if (const Json *summaries = json::optionalArray(object, "pageSummaries"))
        fields.pageSummaries = recordjson::readList<PageSummary>(*summaries, "pageSummaries");
    fields.chatMessages =
        recordjson::readList<ChatMessage>(json::requireArray(object, "chatMessages"), "chatMessages");
    // Any integer is taken and bounded: a page far out of range is a place
    // to put right, not a reason to lose the discussion.
    fields.totalPages = boundedTotal(json::optionalInt(object, "totalPages"));
    fields.currentPage = boundedPage(json::optionalInt(object, "currentPage").value_or(0));
    if (fields.totalPages)
        fields.currentPage = std::min(fields.currentPage, std::max(*fields.totalPages - 1, 0));
    // An offset past the end of the text is placed on the last page by the
    // reader; one below 0 is the start.
    if (const std::optional<qint64> firstChar = json::optionalInt(object, "currentChar"))
        fields.currentChar = std::max<qint64>(*firstChar, 0);
    // Stored times are kept as they are; nothing is set to now.
    fields.createdAt = recordjson::requireDateTime(object, "createdAt");
    fields.updatedAt = recordjson::requireDateTime(object, "updatedAt");
    return ReadingLog(std::move(fields));
}

namespace {

bool byPageNumber(const PageSummary &a, const PageSummary &b)
{
    return a.pageNumber < b.pageNumber;
}

// The largest coverage end among the summaries of a tier, or 0.
qint64 coverageEndOfTier(const QList<PageSummary> &summaries, int tier)
{
    qint64 end = 0;
    for (const PageSummary &summary : summaries) {
        if (summary.tier == tier)
            end = std::max<qint64>(end, summary.coverageEnd());
    }
    return end;
}

} // namespace

QList<PageSummary> ReadingLog::getSummariesForTier(int tier) const
{
    QList<PageSummary> result;
    for (const PageSummary &summary : m_pageSummaries) {
        if (summary.tier == tier)
            result.append(summary);
    }
    std::stable_sort(result.begin(), result.end(), byPageNumber);
    return result;
}

QList<int> ReadingLog::getMissingPageSummaries(int lastPage) const
{
    QSet<int> summarised;
    for (const PageSummary &summary : m_pageSummaries) {
        if (summary.tier == 0)
            summarised.insert(summary.pageNumber);
    }
    QList<int> missing;
    for (qint64 page = 1; page <= lastPage; ++page) {
        if (!summarised.contains(int(page)))
            missing.append(int(page));
    }
    return missing;
}

QList<SummarySpan> ReadingLog::getMissingHigherTierSummaries(int lastPage) const
{
    QList<SummarySpan> due;
    for (int tier = 1; tier <= PageSummary::highestTier; ++tier) {
        const qint64 size = PageSummary::spanSizes[tier];
        const qint64 needed = size / PageSummary::spanSizes[tier - 1];

        QSet<int> existingStarts;
        // Lower-tier summaries counted per aligned span. One whose coverage
        // ends before it starts (only in damaged data) may fit several
        // spans, so those are checked span by span instead.
        QHash<qint64, qint64> countBySpan;
        QList<const PageSummary *> backwards;
        for (const PageSummary &summary : m_pageSummaries) {
            if (summary.tier == tier) {
                existingStarts.insert(summary.pageNumber);
            } else if (summary.tier == tier - 1 && summary.pageNumber >= 1) {
                if (summary.coverageEnd() < summary.pageNumber) {
                    backwards.append(&summary);
                    continue;
                }
                // Only the span holding its first page can hold all of it.
                const qint64 span = (summary.pageNumber - 1) / size;
                if (summary.coverageEnd() <= span * size + size)
                    ++countBySpan[span];
            }
        }

        for (qint64 start = 1; start + size - 1 <= lastPage; start += size) {
            const qint64 end = start + size - 1;
            if (existingStarts.contains(int(start)))
                continue;
            qint64 count = countBySpan.value((start - 1) / size);
            for (const PageSummary *summary : std::as_const(backwards)) {
                if (summary->pageNumber >= start && summary->coverageEnd() <= end)
                    ++count;
            }
            if (count >= needed)
                due.append(SummarySpan{int(start), int(end), tier});
        }
    }
    return due;
}

QList<PageSummary> ReadingLog::getHierarchicalContext(int lastPage) const
{
    if (lastPage < 1)
        return {};
    // Selections from the finest tier up; each coarser one goes in front.
    QList<QList<PageSummary>> selections;
    qint64 bound = lastPage;
    for (int tier = 0; tier <= PageSummary::highestTier && bound > 0; ++tier) {
        const qint64 higherEnd =
            tier < PageSummary::highestTier ? coverageEndOfTier(m_pageSummaries, tier + 1) : 0;
        QList<PageSummary> selection;
        for (const PageSummary &summary : m_pageSummaries) {
            if (summary.tier == tier && summary.pageNumber > higherEnd && summary.coverageEnd() <= bound)
                selection.append(summary);
        }
        std::stable_sort(selection.begin(), selection.end(), byPageNumber);
        selections.append(std::move(selection));
        bound = higherEnd;
    }
    QList<PageSummary> result;
    for (auto it = selections.crbegin(); it != selections.crend(); ++it)
        result.append(*it);
    return result;
}
