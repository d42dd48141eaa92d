#pragma once

#include "models/chatmessage.h"
#include "models/pagesummary.h"
#include "util/json.h"
#include "util/localdatetime.h"

#include <QList>
#include <QString>

#include <optional>

struct Book;
struct PageBounds;

// A span of pages whose summary of `tier` is due.
struct SummarySpan
{
    int startPage = 0;
    int endPage = 0;
    int tier = 0;

    friend bool operator==(const SummarySpan &, const SummarySpan &) = default;
};

// The reading log of one book: where the reader is, the page count of the
// last layout, the summaries of pages read, and the discussion. The log
// owns its two lists; a copy never shares them with the log it came from.
class ReadingLog
{
public:
    // What a log is made of; any field left out takes its default: a new
    // id, no summaries or messages, page 0, no total, created and updated now.
    struct Fields
    {
        std::optional<QString> id = {};
        QString bookId = {};
        QList<PageSummary> pageSummaries = {};
        QList<ChatMessage> chatMessages = {};
        int currentPage = 0;
        std::optional<qint64> currentChar = {};
        std::optional<int> totalPages = {};
        std::optional<LocalDateTime> createdAt = {};
        std::optional<LocalDateTime> updatedAt = {};
    };

    // More pages than any book has in any layout a window allows. Page
    // numbers are bounded by it wherever a log is read or changed, so that
    // page arithmetic cannot overflow and no loop over pages runs away.
    static constexpr int maxPages = 1'000'000;

    explicit ReadingLog(const QString &bookId);
    explicit ReadingLog(Fields fields);

    [[nodiscard]] const QString &id() const { return m_id; }
    [[nodiscard]] const QString &bookId() const { return m_bookId; }
    [[nodiscard]] const QList<PageSummary> &pageSummaries() const { return m_pageSummaries; }
    [[nodiscard]] const QList<ChatMessage> &chatMessages() const { return m_chatMessages; }
    // 0-based index of the page being read; pages 1..currentPage are finished.
    [[nodiscard]] int currentPage() const { return m_currentPage; }
    // Where the reader is in the text, whatever the layout: the offset in
    // Book.content of the first character they were shown. Absent in logs
    // written before it was kept; then the page number is all there is.
    [[nodiscard]] std::optional<qint64> currentChar() const { return m_currentChar; }
    [[nodiscard]] std::optional<int> totalPages() const { return m_totalPages; }
    [[nodiscard]] const LocalDateTime &createdAt() const { return m_createdAt; }
    [[nodiscard]] const LocalDateTime &updatedAt() const { return m_updatedAt; }

    // The changes made in place on a live log; each sets updatedAt to now.
    // Pages are bounded to 0..maxPages; a negative total means none is known.
    void setCurrentPage(int page);
    // The page being read and the first character shown on it. Without a
    // character (and by setCurrentPage) the page number alone places the
    // reader, as in logs written before characters were kept.
    void setPosition(int page, std::optional<qint64> firstChar);
    void setTotalPages(std::optional<int> total);
    // Appends the message, or replaces the one with its id where it stands.
    void addMessage(const ChatMessage &message);

    // A new log with the same id, book, pages and creation time, the given
    // summaries (or the same ones), the same messages, updated now. Its
    // lists are its own.
    [[nodiscard]] ReadingLog copyWith(std::optional<QList<PageSummary>> pageSummaries = std::nullopt) const;

    [[nodiscard]] Json toJson() const;
    // Throws TypeError when a required key is missing, a value has the wrong
    // JSON kind, or a date-time text does not parse; nothing is read then.
    // Page numbers are taken as a reader would expect to find them: a total
    // below 0 is unknown, both are bounded to maxPages, and the current page
    // lies inside a known total (the last page when past it).
    [[nodiscard]] static ReadingLog fromJson(const Json &object);

    // Summary queries. All are pure and sort what they return.

    // The summaries of one tier, by page number.
    [[nodiscard]] QList<PageSummary> getSummariesForTier(int tier) const;
    // The pages 1..lastPage without a page summary, ascending.
    [[nodiscard]] QList<int> getMissingPageSummaries(int lastPage) const;
    // The whole spans ending on or before lastPage whose summary of tiers 1
    // to 3 is due: no summary of the tier starts there yet, and five
    // summaries of the tier below lie inside. Tier 1 first, then 2, then 3.
    [[nodiscard]] QList<SummarySpan> getMissingHigherTierSummaries(int lastPage) const;
    // The summaries that stand for pages 1..lastPage, coarser tiers first,
    // each tier bounded by the coverage of the tier above it.
    [[nodiscard]] QList<PageSummary> getHierarchicalContext(int lastPage) const;

    // Companion context. Page texts and summaries are inserted unescaped.

    // The text of the page at a 0-based index, or the empty text when there
    // is no such page.
    [[nodiscard]] static QString getPageText(const Book &book, const QList<PageBounds> &pages, int index);
    // The current page (1-based number) in full with up to two pages before
    // it; the empty text when the pages do not reach it.
    [[nodiscard]] static QString buildFullPagesXml(const Book &book, const QList<PageBounds> &pages,
                                                   int pageNumber);
    // The hierarchical context for pages 1..lastPage as a summaries block,
    // or the empty text when there is none.
    [[nodiscard]] QString buildHierarchicalSummariesXml(int lastPage) const;
    // A summaries block of these summaries, in the order given.
    [[nodiscard]] static QString summariesXml(const QList<PageSummary> &summaries);
    // The discussion so far and then the new message, as Messages API turns:
    // a JSON array of {"role", "content"} objects.
    [[nodiscard]] Json buildContextMessages(const std::optional<QString> &highlighted,
                                            const QString &message) const;

private:
    [[nodiscard]] static QString _buildHighlightedTextXml(const std::optional<QString> &passage);
    [[nodiscard]] static QString _buildUserMessageXml(const QString &text);
    [[nodiscard]] static QString userTurnText(const std::optional<QString> &passage, const QString &text);

    QString m_id;
    QString m_bookId;
    QList<PageSummary> m_pageSummaries;
    QList<ChatMessage> m_chatMessages;
    int m_currentPage = 0;
    std::optional<qint64> m_currentChar;
    std::optional<int> m_totalPages;
    LocalDateTime m_createdAt;
    LocalDateTime m_updatedAt;
};
