/*
 * Tests PaginationNotifier against a real StorageService in a fresh temporary directory, a
 * ReadingLogNotifier and a publish callback that appends every page list it is handed to
 * m_published. A Pacer is installed as the notifier's pacer. It records the highest page count it
 * is called with for each layout and, unless freed, blocks on a semaphore, so a test can hold a
 * measuring run at a known page and then supersede, join, cancel or clear it. Pages seeded into
 * storage come from pagesFor, which gives a distinct count for each width. Pages that are really
 * measured are compared with expectedPages, worked out on this thread. init builds everything anew
 * for each test, and cleanup frees the pacer before it tears the objects down.
 */
#include "fonts/appfonts.h"
#include "pagination/pagecalculator.h"
#include "pagination/paginationnotifier.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include <QCoroTask>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Only the width varies, so each test tells its layouts apart by width alone.
LayoutConfig layoutOfWidth(double width)
{
    return LayoutConfig{18, 1.7, 24, 24, width, 600};
}

// Pages that tell layouts apart: a hundredth of the viewport's width of them.
QList<PageBounds> pagesFor(const LayoutConfig &layout)
{
    // Width 400 gives four pages, {0,1} up to {3,4}, which is why a stored layout of width 400
    // leads to a logged total of 4.
    QList<PageBounds> pages;
    for (int i = 0; i < int(layout.viewportWidth) / 100; ++i)
        pages.append(PageBounds{i, i + 1});
    return pages;
}

// Holds the worker before each page until the test lets it measure more,
// and records how far each layout's run went.
struct Pacer
{
    // Each permit lets one waiting pacer call go on.
    QSemaphore permits;
    std::atomic<bool> free{false};
    // Checked after the wait, so a failing run still waits for permission first. The thrown
    // Failure is what failureLeavesTheStateCalculating expects to reach the caller of
    // calculateForBook.
    std::atomic<bool> fails{false};
    QMutex mutex;
    QHash<QString, qsizetype> measured; // the most pages a layout's run had measured

    // The count is recorded before any wait, so measuredFor shows how far a held worker got while
    // it is blocked. std::max keeps a lower count from overwriting a higher one.
    void operator()(const LayoutConfig &layout, qsizetype pages)
    {
        {
            const QMutexLocker lock(&mutex);
            measured[layout.cacheKey()] = std::max(measured.value(layout.cacheKey()), pages);
        }
        if (!free)
            permits.acquire();
        if (fails)
            throw Failure(u"measuring failed"_s);
    }
    // -1 means the pacer was never called for that layout, as happens when the pages come from
    // storage.
    qsizetype measuredFor(const LayoutConfig &layout)
    {
        const QMutexLocker lock(&mutex);
        return measured.value(layout.cacheKey(), -1);
    }
    // Releases that many permits, so a held run gets that many more pacer calls through.
    void allow(int pages) { permits.release(pages); }
    // Lets every run go to its end.
    void release()
    {
        // free is set before the permits are released, so later calls skip the semaphore. 1 << 20
        // permits cover any calls already waiting, and cleanup relies on this to unblock a held
        // worker.
        free = true;
        permits.release(1 << 20);
    }
};

// Every book has the id book-1, so pages the tests save in storage under that id are found for
// these books.
Book makeBook(const QString &content)
{
    return Book{u"book-1"_s, u"Title"_s, u"Author"_s, content, BookSource::file, {}, {}};
}

// Every fifth sentence ends with a blank line, so the default 60 sentences make 12 paragraphs.
QString prose(int sentences = 60)
{
    QString text;
    for (int i = 0; i < sentences; ++i)
        text += u"It was a quiet morning, and the river ran slowly under the old stone bridges. "_s +
                (i % 5 == 4 ? u"\n\n"_s : QString());
    return text;
}

} // namespace

// The pagination state: stored pages first, calculated pages stored before
// they are shown, the reading log's total, failures, and overlapping runs.
class TestPaginationNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageService> m_storage;
    std::unique_ptr<ReadingLogNotifier> m_log;
    std::unique_ptr<PaginationNotifier> m_pagination;
    QList<QList<PageBounds>> m_published;
    // The notifier's pacer holds a raw pointer to this object, so it has to outlive the notifier;
    // cleanup resets them in that order.
    std::unique_ptr<Pacer> m_pacer;

    // A notifier whose worker measures freely, unless `held`: then each
    // page waits for the test's permission.
    PaginationNotifier &withCalculator(bool held = false)
    {
        // Each call replaces any earlier notifier with a new one that publishes into m_published.
        m_pagination = std::make_unique<PaginationNotifier>(
            *m_storage, *m_log, [this](QList<PageBounds> pages) { m_published.append(pages); });
        // Setting free before any run starts keeps the worker from ever waiting.
        if (!held)
            m_pacer->free = true;
        m_pagination->setPacer([pacer = m_pacer.get()](const LayoutConfig &layout, qsizetype measured) {
            (*pacer)(layout, measured);
        });
        return *m_pagination;
    }

    // The full pages of `text` for `layout`, by the calculator on this thread.
    static QList<PageBounds> expectedPages(const QString &text, const LayoutConfig &layout)
    {
        return QCoro::waitFor(PageCalculator::calculatePages(
            text, layout.padding(), ReadingStyle::forLayout(layout), layout.viewportSize()));
    }

    // Gives nullopt both when no log is loaded and when the loaded log has no total yet.
    std::optional<int> loggedTotal() const
    {
        return m_log->log() ? m_log->log()->totalPages() : std::nullopt;
    }

    // Runs a reading-log change that publishes; any total set before it
    // has been published by the time it returns.
    void settleLog() { syncWait(m_log->setCurrentPage(0)); }

    static bool shows(const PaginationState &state, const LayoutConfig &layout)
    {
        // The pages must be those of pagesFor, so only pages seeded into storage can pass this
        // check, never measured ones.
        return state.layoutConfig && state.layoutConfig->matches(layout) && state.pages == pagesFor(layout) &&
               !state.isCalculating;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(AppFonts::registerAll()); }

    void init()
    {
        // A fresh directory and storage for each test keep stored pages and logs from carrying
        // over between tests. The log starts unloaded until a test calls loadForBook.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_storage =
            std::make_unique<StorageService>(m_dir->path(), std::make_shared<MemoryCredentialStore>());
        syncWait(m_storage->init());
        m_log = std::make_unique<ReadingLogNotifier>(*m_storage);
        m_published.clear();
        m_pacer = std::make_unique<Pacer>();
    }

    void cleanup()
    {
        // A held worker would keep the notifier from ever letting it go.
        m_pacer->release();
        // The notifier goes first, because it refers to the log and the storage; the pacer goes
        // last, because the notifier's pacer points to it.
        m_pagination.reset();
        m_log.reset();
        m_storage.reset();
        m_pacer.reset();
    }

    void storedPagesArePublishedAtOnce()
    {
        const LayoutConfig layout = layoutOfWidth(400);
        syncWait(m_storage->savePaginationCache(u"book-1"_s, layout, pagesFor(layout)));
        m_log->loadForBook(u"book-1"_s);
        PaginationNotifier &pagination = withCalculator();
        QSignalSpy changed(&pagination, &PaginationNotifier::stateChanged);

        // A stored entry needs no measuring, so the task is complete when it is returned.
        QCoro::Task<void> run = pagination.calculateForBook(makeBook(prose()), layout);
        // No calculating state, no waiting: done before the loop turns.
        QVERIFY(run.isReady());
        QCOMPARE(changed.count(), 1);
        QVERIFY(shows(pagination.state(), layout));
        QCOMPARE(m_published, QList<QList<PageBounds>>{pagesFor(layout)});
        QCOMPARE(pagination.measuringRuns(), 0);
        QCOMPARE(m_pacer->measuredFor(layout), -1);
        settleLog();
        // Four stored pages for width 400 give the total of 4.
        QCOMPARE(loggedTotal(), std::optional<int>(4));
    }

    void sameLayoutAgainChangesNothing()
    {
        const LayoutConfig layout = layoutOfWidth(800);
        m_log->loadForBook(u"book-1"_s);
        PaginationNotifier &pagination = withCalculator();
        syncWait(pagination.calculateForBook(makeBook(prose()), layout));
        settleLog();
        // With the stored entry gone, reading storage would recalculate.
        syncWait(m_storage->clearPaginationCacheForBook(u"book-1"_s));
        QSignalSpy changed(&pagination, &PaginationNotifier::stateChanged);
        QSignalSpy logChanged(m_log.get(), &ReadingLogNotifier::logChanged);
        const qsizetype published = m_published.size();

        // Storage was cleared above, so a ready task with no change, no log publication and
        // nothing published shows that the notifier answered from the pages it already shows.
        QCoro::Task<void> again = pagination.calculateForBook(makeBook(prose()), layout);
        QVERIFY(again.isReady());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(logChanged.count(), 0);
        QCOMPARE(m_published.size(), published);
    }

    void calculatedOnceThenFoundInStorage()
    {
        const LayoutConfig layout = layoutOfWidth(500);
        const Book book = makeBook(prose());
        m_log->loadForBook(book.id);
        PaginationNotifier &pagination = withCalculator();
        QSignalSpy changed(&pagination, &PaginationNotifier::stateChanged);

        QCoro::Task<void> run = pagination.calculateForBook(book, layout);
        // Measuring has begun: the one state change marks the state calculating, and no layout is
        // set until pages arrive.
        QVERIFY(!run.isReady());
        QCOMPARE(changed.count(), 1);
        QVERIFY(pagination.state().isCalculating);
        QVERIFY(!pagination.state().layoutConfig);
        syncWait(std::move(run));

        const QList<PageBounds> expected = QCoro::waitFor(PageCalculator::calculatePages(
            book.content, layout.padding(), ReadingStyle::forLayout(layout), layout.viewportSize()));
        QVERIFY(expected.size() > 3);
        QCOMPARE(pagination.state().pages, expected);
        QVERIFY(!pagination.state().isCalculating);
        QCOMPARE(m_storage->getCachedPagination(book.id, layout), std::optional(expected));
        QCOMPARE(m_published.last(), expected);
        settleLog();
        QCOMPARE(loggedTotal(), std::optional(int(expected.size())));

        // clear publishes an empty list and forgets the layout, so the next request has to go to
        // storage.
        pagination.clear();
        QVERIFY(pagination.state().pages.isEmpty() && !pagination.state().layoutConfig);
        QVERIFY(m_published.last().isEmpty());
        changed.clear();
        // It is ready at once and makes a single state change, so the pages came from the stored
        // entry and were not measured again.
        QVERIFY(pagination.calculateForBook(book, layout).isReady());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(pagination.state().pages, expected);
    }

    void totalReachesTheLogOnlyWhenItDiffers_data()
    {
        QTest::addColumn<bool>("logLoaded");
        QTest::addColumn<std::optional<int>>("totalBefore");
        QTest::addColumn<std::optional<int>>("totalAfter");
        QTest::addColumn<int>("publications");
        // The publication count covers the calculation and settleLog. settleLog publishes once
        // when a log is loaded, and the total adds one more only when it differs from the one
        // already logged: in the same-total row, 4 is already there, so the count is 1.
        QTest::newRow("no log") << false << std::optional<int>() << std::optional<int>() << 0;
        QTest::newRow("no total yet") << true << std::optional<int>() << std::optional<int>(4) << 2;
        QTest::newRow("another total") << true << std::optional<int>(9) << std::optional<int>(4) << 2;
        QTest::newRow("same total") << true << std::optional<int>(4) << std::optional<int>(4) << 1;
    }
    void totalReachesTheLogOnlyWhenItDiffers()
    {
        QFETCH(bool, logLoaded);
        QFETCH(std::optional<int>, totalBefore);
        QFETCH(std::optional<int>, totalAfter);
        QFETCH(int, publications);
        const LayoutConfig layout = layoutOfWidth(400);
        syncWait(m_storage->savePaginationCache(u"book-1"_s, layout, pagesFor(layout)));
        if (logLoaded) {
            m_log->loadForBook(u"book-1"_s);
            if (totalBefore)
                syncWait(m_log->setTotalPages(*totalBefore));
        }
        QSignalSpy logChanged(m_log.get(), &ReadingLogNotifier::logChanged);
        syncWait(withCalculator().calculateForBook(makeBook(prose()), layout));
        settleLog();
        QCOMPARE(logChanged.count(), publications);
        QCOMPARE(loggedTotal(), totalAfter);
        if (!logLoaded)
            QVERIFY(m_storage->getAllReadingLogs().isEmpty());
    }

    // An empty stored list is a list: published, and looked up every time.
    void emptyBookIsLookedUpEveryTime()
    {
        const LayoutConfig layout = layoutOfWidth(600);
        m_log->loadForBook(u"book-1"_s);
        PaginationNotifier &pagination = withCalculator();
        syncWait(pagination.calculateForBook(makeBook(QString()), layout));
        QVERIFY(pagination.state().pages.isEmpty());
        QVERIFY(pagination.state().layoutConfig);
        // The stored value is an empty list, not nullopt, so the empty book counts as paginated.
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, layout), std::optional(QList<PageBounds>()));
        settleLog();
        QCOMPARE(loggedTotal(), std::optional<int>(0));

        QSignalSpy changed(&pagination, &PaginationNotifier::stateChanged);
        // A second request is answered from storage with one state change and no calculating
        // state.
        QVERIFY(pagination.calculateForBook(makeBook(QString()), layout).isReady());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!pagination.state().isCalculating);
    }

    void failureLeavesTheStateCalculating()
    {
        const LayoutConfig layout = layoutOfWidth(400);
        m_log->loadForBook(u"book-1"_s);
        // Settling before the spy is made keeps this publication out of logChanged's count.
        settleLog();
        m_pacer->fails = true;
        PaginationNotifier &pagination = withCalculator();
        QSignalSpy logChanged(m_log.get(), &ReadingLogNotifier::logChanged);
        try {
            syncWait(pagination.calculateForBook(makeBook(prose()), layout));
            QFAIL("the failure did not reach the caller");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), u"measuring failed"_s);
        }
        QVERIFY(pagination.state().isCalculating);
        QVERIFY(m_published.isEmpty());
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, layout), std::nullopt);
        QCOMPARE(logChanged.count(), 0);
        QCOMPARE(loggedTotal(), std::nullopt);
    }

    void failureToReadStorageChangesNothing()
    {
        // This storage gets no directory and no init, so reading the stored pages throws. The
        // state has not yet turned calculating at that point, and nothing is published.
        StorageService closed;
        PaginationNotifier pagination(closed, *m_log,
                                      [this](QList<PageBounds> pages) { m_published.append(pages); });
        QVERIFY_THROWS_EXCEPTION(
            Failure, syncWait(pagination.calculateForBook(makeBook(prose()), layoutOfWidth(400))));
        QVERIFY(!pagination.state().isCalculating);
        QVERIFY(m_published.isEmpty());
    }

    // The first page is published as soon as it is measured, and the
    // others as they come, each list the start of the next; the state says
    // the pages are still being counted until the last one, and nothing is
    // stored nor totalled before.
    void pagesArePublishedAsTheyComeAndStoredOnceComplete()
    {
        const LayoutConfig layout = layoutOfWidth(400);
        // Six hundred sentences give more than 20 pages at width 400, so a run can be held well
        // before its end.
        const Book book = makeBook(prose(600));
        const QList<PageBounds> expected = expectedPages(book.content, layout);
        QVERIFY(expected.size() > 20);
        m_log->loadForBook(book.id);
        settleLog();
        PaginationNotifier &pagination = withCalculator(true);

        QCoro::Task<void> run = pagination.calculateForBook(book, layout);
        QVERIFY(pagination.state().isCalculating);
        QVERIFY(pagination.state().pages.isEmpty());
        // Exactly one page gets through, and QTRY waits until the notifier has taken it in.
        m_pacer->allow(1);
        QTRY_COMPARE(pagination.state().pages.size(), 1);
        QVERIFY(pagination.state().isCounting());
        QVERIFY(pagination.state().layoutConfig && pagination.state().layoutConfig->matches(layout));
        QCOMPARE(pagination.state().pages.first(), expected.first());
        QCOMPARE(m_published.last(), pagination.state().pages);

        m_pacer->allow(9);
        QTRY_COMPARE(pagination.state().pages.size(), 10);
        QCOMPARE(pagination.state().pages, expected.first(10));
        QVERIFY(pagination.state().isCounting());
        QVERIFY(!run.isReady());
        // Part of a book is neither stored nor its count.
        QCOMPARE(m_storage->getCachedPagination(book.id, layout), std::nullopt);
        QCOMPARE(loggedTotal(), std::nullopt);

        m_pacer->release();
        syncWait(std::move(run));
        QCOMPARE(pagination.state().pages, expected);
        QVERIFY(!pagination.state().isCalculating && !pagination.state().isPartial);
        QCOMPARE(m_storage->getCachedPagination(book.id, layout), std::optional(expected));
        // Each published list starts with the one before it, so the pages shown only ever grow.
        for (qsizetype i = 1; i < m_published.size(); ++i)
            QCOMPARE(m_published[i].first(m_published[i - 1].size()), m_published[i - 1]);
        QCOMPARE(m_published.last(), expected);
        settleLog();
        QCOMPARE(loggedTotal(), std::optional(int(expected.size())));
        QCOMPARE(pagination.measuringRuns(), 1);
    }

    // A request for another layout stops the run still measuring at once:
    // its task ends, its worker measures no further page, and nothing of
    // it is stored; the pages left are those of the layout asked for last.
    void aSupersededRunIsCancelled_data()
    {
        QTest::addColumn<bool>("secondIsStored");
        QTest::newRow("second layout measured") << false;
        QTest::newRow("second layout stored") << true;
    }
    void aSupersededRunIsCancelled()
    {
        QFETCH(bool, secondIsStored);
        const LayoutConfig first = layoutOfWidth(400);
        const LayoutConfig second = layoutOfWidth(700);
        const Book book = makeBook(prose(600));
        const QList<PageBounds> secondPages = expectedPages(book.content, second);
        if (secondIsStored)
            syncWait(m_storage->savePaginationCache(book.id, second, secondPages));
        m_log->loadForBook(book.id);
        PaginationNotifier &pagination = withCalculator(true);

        // The first run is held after two pages; the request for the second layout must end its
        // task without the pacer being released.
        QCoro::Task<void> firstRun = pagination.calculateForBook(book, first);
        m_pacer->allow(2);
        QTRY_COMPARE(pagination.state().pages.size(), 2);
        QCoro::Task<void> secondRun = pagination.calculateForBook(book, second);
        QTRY_VERIFY(firstRun.isReady());
        // A stored second layout completes at once, while a measured one waits on its own held
        // run.
        QCOMPARE(secondRun.isReady(), secondIsStored);

        m_pacer->release();
        syncWait(std::move(secondRun));
        // The superseded run's task ends without throwing.
        syncWait(std::move(firstRun));
        QCOMPARE(pagination.state().pages, secondPages);
        QVERIFY(!pagination.state().isCalculating && !pagination.state().isPartial);
        QCOMPARE(m_storage->getCachedPagination(book.id, first), std::nullopt);
        QCOMPARE(m_storage->getCachedPagination(book.id, second), std::optional(secondPages));
        // The worker had measured two pages of the first layout when it was
        // told to stop, and measured none after.
        QCOMPARE(m_pacer->measuredFor(first), 2);
        // When the second layout is stored, only the first layout is measured, which makes one
        // run; otherwise each layout is measured, which makes two.
        QCOMPARE(pagination.measuringRuns(), secondIsStored ? 1 : 2);
        QCOMPARE(m_published.last(), secondPages);
        settleLog();
        QCOMPARE(loggedTotal(), std::optional(int(secondPages.size())));
    }

    // A second request for the layout being measured waits for the same
    // run, which measures the book once.
    void theSameLayoutAgainJoinsItsRun()
    {
        const LayoutConfig layout = layoutOfWidth(500);
        const Book book = makeBook(prose(300));
        PaginationNotifier &pagination = withCalculator(true);
        QCoro::Task<void> first = pagination.calculateForBook(book, layout);
        m_pacer->allow(1);
        QTRY_COMPARE(pagination.state().pages.size(), 1);
        // The second request is not ready, so it waits on the held run, and measuringRuns stays at
        // 1.
        QCoro::Task<void> second = pagination.calculateForBook(book, layout);
        QVERIFY(!second.isReady());
        m_pacer->release();
        syncWait(std::move(second));
        syncWait(std::move(first));
        QCOMPARE(pagination.measuringRuns(), 1);
        QCOMPARE(pagination.state().pages, expectedPages(book.content, layout));
    }

    // Back to the layout on show while another is measured: the shown
    // pages stay, the state stops calculating, the other run stops.
    void askingAgainForTheShownLayoutWhileAnotherRuns()
    {
        const LayoutConfig shown = layoutOfWidth(400);
        const LayoutConfig other = layoutOfWidth(900);
        syncWait(m_storage->savePaginationCache(u"book-1"_s, shown, pagesFor(shown)));
        PaginationNotifier &pagination = withCalculator(true);
        // Stored pages never reach the pacer, so this completes even though the pacer holds.
        syncWait(pagination.calculateForBook(makeBook(prose()), shown));

        QCoro::Task<void> otherRun = pagination.calculateForBook(makeBook(prose()), other);
        QVERIFY(pagination.state().isCalculating);
        // The request for the shown layout is ready at once and ends the other run's task, though
        // the pacer still holds that run.
        QVERIFY(pagination.calculateForBook(makeBook(prose()), shown).isReady());
        QTRY_VERIFY(otherRun.isReady());
        QVERIFY(shows(pagination.state(), shown));
        m_pacer->release();
        QTest::qWait(50);
        QVERIFY(shows(pagination.state(), shown));
        // Only the stored list was ever published: asking again for the shown layout publishes
        // nothing, and the other run published nothing before it stopped.
        QCOMPARE(m_published, QList<QList<PageBounds>>{pagesFor(shown)});
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, other), std::nullopt);
    }

    // The book closed mid-run (cancel), or another book opened (clear):
    // the run stops, nothing is stored, and no page of it comes after.
    void aBookClosedMidRunStopsItsRun_data()
    {
        QTest::addColumn<bool>("anotherBookOpened");
        QTest::newRow("reader closed") << false;
        QTest::newRow("another book opened") << true;
    }
    void aBookClosedMidRunStopsItsRun()
    {
        QFETCH(bool, anotherBookOpened);
        const LayoutConfig layout = layoutOfWidth(400);
        const Book book = makeBook(prose(600));
        PaginationNotifier &pagination = withCalculator(true);
        QCoro::Task<void> run = pagination.calculateForBook(book, layout);
        m_pacer->allow(3);
        QTRY_COMPARE(pagination.state().pages.size(), 3);
        const QList<PageBounds> shown = pagination.state().pages;
        if (anotherBookOpened)
            pagination.clear();
        else
            pagination.cancel();
        // The task ends and currentRun becomes null while the worker is still blocked in the
        // pacer.
        QTRY_VERIFY(run.isReady());
        QVERIFY(!pagination.state().isCalculating);
        QCOMPARE(pagination.currentRun(), nullptr);
        const qsizetype published = m_published.size();
        m_pacer->release();
        // The wait gives the released worker time to measure and publish, so the unchanged counts
        // show that it did neither.
        QTest::qWait(100);
        QCOMPARE(m_pacer->measuredFor(layout), 3);
        QCOMPARE(m_published.size(), published);
        QCOMPARE(m_storage->getCachedPagination(book.id, layout), std::nullopt);
        if (anotherBookOpened) {
            QVERIFY(pagination.state().pages.isEmpty() && !pagination.state().layoutConfig);
            QVERIFY(m_published.last().isEmpty());
            return;
        }
        // The pages so far stay, known to be partial: asked for again, the
        // book is measured to its end.
        QCOMPARE(pagination.state().pages, shown);
        QVERIFY(pagination.state().isPartial);
        // Partial pages are not taken as the shown layout, so asking again starts a second run
        // that measures the whole book.
        QCoro::Task<void> again = pagination.calculateForBook(book, layout);
        QVERIFY(!again.isReady());
        syncWait(std::move(again));
        QCOMPARE(pagination.state().pages, expectedPages(book.content, layout));
        QCOMPARE(pagination.measuringRuns(), 2);
    }
};

QTEST_MAIN(TestPaginationNotifier)
#include "tst_paginationnotifier.moc"
