#pragma once

#include "models/layoutconfig.h"
#include "models/pagebounds.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

// One measuring of a book's pages for one layout, on a worker thread. The
// thread that made the run (the UI thread) only receives pages: the first
// one as soon as it is measured, then the others in batches, so a reader
// can read while the rest of the book is measured. Cancelling stops the
// worker before its next page and ends the run at once; a run that is
// destroyed is cancelled. The worker keeps its own share of the text and
// the pages, so it may finish its last page after the run has gone.
class PaginationRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { running, complete, cancelled, failed };
    // Called on the worker thread before each page is measured, with the
    // number measured so far; an exception thrown here fails the run.
    // Tests hold a worker here to see a run part-way.
    using Pacer = std::function<void(const LayoutConfig &layout, qsizetype measured)>;

    PaginationRun(QString text, LayoutConfig layout, QObject *parent = nullptr);
    ~PaginationRun() override;
    PaginationRun(const PaginationRun &) = delete;
    PaginationRun &operator=(const PaginationRun &) = delete;

    // Starts measuring on one of the pool's threads; once only.
    void start(QThreadPool &pool, Pacer pacer = {});
    // Stops the run: it ends as cancelled now, and no page arrives after.
    void cancel();

    [[nodiscard]] const LayoutConfig &layout() const { return m_layout; }
    // The pages received so far, in order from the start of the text.
    [[nodiscard]] const QList<PageBounds> &pages() const { return m_pages; }
    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    [[nodiscard]] bool isRunning() const { return m_outcome == Outcome::running; }
    // Why a failed run failed.
    [[nodiscard]] const QString &failure() const { return m_failure; }

    struct Shared;

Q_SIGNALS:
    // pages() has grown.
    void pagesArrived();
    // The outcome is no longer `running`: emitted once.
    void ended();

private:
    void receive();
    void end(Outcome outcome);

    std::shared_ptr<Shared> m_shared;
    LayoutConfig m_layout;
    QList<PageBounds> m_pages;
    Outcome m_outcome = Outcome::running;
    QString m_failure;
    bool m_started = false;
};
