#pragma once

#include "models/book.h"
#include "models/layoutconfig.h"
#include "models/pagebounds.h"
#include "paginationstate.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ReadingLogNotifier;
class StorageService;

// The pages of the open book for the current layout. A book is measured at
// most once per layout: a stored pagination is used when there is one, and
// a calculated one is stored before it is shown. The pages go to this
// notifier's state, which the reader watches, and to the page layout that
// the discussion drawer reads; the reading log's total follows their count.
class PaginationNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PaginationState state READ state NOTIFY stateChanged)

public:
    // Receives each published page list (the page layout of the app state).
    using PageLayoutSetter = std::function<void(QList<PageBounds>)>;
    // Calculates the pages of a book's content for a layout.
    using PageSource = std::function<QCoro::Task<QList<PageBounds>>(QString content, LayoutConfig layout)>;

    PaginationNotifier(StorageService &storage, ReadingLogNotifier &readingLog,
                       PageLayoutSetter setPageLayout, QObject *parent = nullptr);
    // The same with another source of pages (tests control when it ends).
    PaginationNotifier(StorageService &storage, ReadingLogNotifier &readingLog,
                       PageLayoutSetter setPageLayout, PageSource calculate, QObject *parent = nullptr);

    [[nodiscard]] const PaginationState &state() const { return m_state; }
    // How many times pages have been measured (not taken from storage)
    // since this notifier was made.
    [[nodiscard]] int measuringRuns() const { return m_measuringRuns; }

    // The pages of `book` for `layout`, from storage or calculated. Finishes
    // when they are published, or at once when they already are. A failure
    // (storage, calculation) publishes nothing and leaves the state as it
    // was, calculating if the calculation had begun.
    //
    // Runs may overlap: a call can come while an earlier one calculates.
    // Only the latest request publishes, so the pages left in place are
    // those of the layout asked for last; an earlier run still stores what
    // it calculated, for the next time its layout is asked for.
    QCoro::Task<void> calculateForBook(Book book, LayoutConfig layout);

    // Back to no pages, not calculating, no layout, and an empty page
    // layout. Runs still going will not publish.
    void clear();

Q_SIGNALS:
    void stateChanged();

private:
    struct Request
    {
        QString bookId;
        QString layoutKey;
        friend bool operator==(const Request &, const Request &) = default;
    };

    [[nodiscard]] static QCoro::Task<QList<PageBounds>> calculateWithPageCalculator(QString content,
                                                                                    LayoutConfig layout);
    void setState(PaginationState state);
    void publish(QList<PageBounds> pages, const LayoutConfig &layout);
    void _updateReadingLogTotalPages(qsizetype count);

    StorageService &m_storage;
    ReadingLogNotifier &m_readingLog;
    PageLayoutSetter m_setPageLayout;
    PageSource m_calculate;
    PaginationState m_state;
    std::optional<Request> m_latest;
    int m_measuringRuns = 0;
};
