#include "fonts/appfonts.h"
#include "pagination/pagecalculator.h"
#include "pagination/paginationnotifier.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

LayoutConfig layoutOfWidth(double width)
{
    return LayoutConfig{18, 1.7, 24, 24, width, 600};
}

// Opened by the test to let a calculation end.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool isOpen = false;
    void open()
    {
        isOpen = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// Pages that tell layouts apart: a hundredth of the viewport's width of them.
QList<PageBounds> pagesFor(const LayoutConfig &layout)
{
    QList<PageBounds> pages;
    for (int i = 0; i < int(layout.viewportWidth) / 100; ++i)
        pages.append(PageBounds{i, i + 1});
    return pages;
}

// A source of pages whose runs wait for their layout's gate.
struct GatedSource
{
    QHash<QString, Gate *> gates;
    int runs = 0;
    bool fails = false;
};

QCoro::Task<QList<PageBounds>> gatedPages(GatedSource *source, LayoutConfig layout)
{
    ++source->runs;
    if (Gate *gate = source->gates.value(layout.cacheKey()); gate && !gate->isOpen)
        co_await qCoro(gate, &Gate::opened);
    if (source->fails)
        throw Failure(u"measuring failed"_s);
    co_return pagesFor(layout);
}

Book makeBook(const QString &content)
{
    return Book{u"book-1"_s, u"Title"_s, u"Author"_s, content, BookSource::file, {}, {}};
}

QString prose()
{
    QString text;
    for (int i = 0; i < 60; ++i)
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
    GatedSource m_source;
    QList<std::shared_ptr<Gate>> m_gates;

    PaginationNotifier &withCalculator()
    {
        m_pagination = std::make_unique<PaginationNotifier>(
            *m_storage, *m_log, [this](QList<PageBounds> pages) { m_published.append(pages); });
        return *m_pagination;
    }

    PaginationNotifier &withGatedSource()
    {
        m_pagination = std::make_unique<PaginationNotifier>(
            *m_storage, *m_log, [this](QList<PageBounds> pages) { m_published.append(pages); },
            [this](QString, LayoutConfig layout) { return gatedPages(&m_source, layout); });
        return *m_pagination;
    }

    Gate *gateFor(const LayoutConfig &layout)
    {
        m_gates.append(std::make_shared<Gate>());
        m_source.gates.insert(layout.cacheKey(), m_gates.last().get());
        return m_gates.last().get();
    }

    std::optional<int> loggedTotal() const
    {
        return m_log->log() ? m_log->log()->totalPages() : std::nullopt;
    }

    // Runs a reading-log change that publishes; any total set before it
    // has been published by the time it returns.
    void settleLog() { syncWait(m_log->setCurrentPage(0)); }

    static bool shows(const PaginationState &state, const LayoutConfig &layout)
    {
        return state.layoutConfig && state.layoutConfig->matches(layout) && state.pages == pagesFor(layout) &&
               !state.isCalculating;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(AppFonts::registerAll()); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_storage =
            std::make_unique<StorageService>(m_dir->path(), std::make_shared<MemoryCredentialStore>());
        syncWait(m_storage->init());
        m_log = std::make_unique<ReadingLogNotifier>(*m_storage);
        m_published.clear();
        m_source = GatedSource{};
    }

    void cleanup()
    {
        m_pagination.reset();
        m_log.reset();
        m_storage.reset();
        m_gates.clear();
    }

    void storedPagesArePublishedAtOnce()
    {
        const LayoutConfig layout = layoutOfWidth(400);
        syncWait(m_storage->savePaginationCache(u"book-1"_s, layout, pagesFor(layout)));
        m_log->loadForBook(u"book-1"_s);
        PaginationNotifier &pagination = withGatedSource();
        QSignalSpy changed(&pagination, &PaginationNotifier::stateChanged);

        QCoro::Task<void> run = pagination.calculateForBook(makeBook(prose()), layout);
        // No calculating state, no 16 ms wait: done before the loop turns.
        QVERIFY(run.isReady());
        QCOMPARE(changed.count(), 1);
        QVERIFY(shows(pagination.state(), layout));
        QCOMPARE(m_published, QList<QList<PageBounds>>{pagesFor(layout)});
        QCOMPARE(m_source.runs, 0);
        settleLog();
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

        pagination.clear();
        QVERIFY(pagination.state().pages.isEmpty() && !pagination.state().layoutConfig);
        QVERIFY(m_published.last().isEmpty());
        changed.clear();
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
        syncWait(withGatedSource().calculateForBook(makeBook(prose()), layout));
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
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, layout), std::optional(QList<PageBounds>()));
        settleLog();
        QCOMPARE(loggedTotal(), std::optional<int>(0));

        QSignalSpy changed(&pagination, &PaginationNotifier::stateChanged);
        QVERIFY(pagination.calculateForBook(makeBook(QString()), layout).isReady());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!pagination.state().isCalculating);
    }

    void failureLeavesTheStateCalculating()
    {
        const LayoutConfig layout = layoutOfWidth(400);
        m_log->loadForBook(u"book-1"_s);
        settleLog();
        m_source.fails = true;
        PaginationNotifier &pagination = withGatedSource();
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
        StorageService closed;
        PaginationNotifier pagination(closed, *m_log,
                                      [this](QList<PageBounds> pages) { m_published.append(pages); });
        QVERIFY_THROWS_EXCEPTION(
            Failure, syncWait(pagination.calculateForBook(makeBook(prose()), layoutOfWidth(400))));
        QVERIFY(!pagination.state().isCalculating);
        QVERIFY(m_published.isEmpty());
    }

    // Two runs for two layouts; whichever ends last, the pages left are
    // those of the layout asked for last, and both are stored.
    void overlappingRunsKeepTheLastRequest_data()
    {
        QTest::addColumn<bool>("firstEndsLast");
        QTest::newRow("first run ends last") << true;
        QTest::newRow("first run ends first") << false;
    }
    void overlappingRunsKeepTheLastRequest()
    {
        QFETCH(bool, firstEndsLast);
        const LayoutConfig first = layoutOfWidth(400);
        const LayoutConfig second = layoutOfWidth(700);
        Gate *firstGate = gateFor(first);
        Gate *secondGate = gateFor(second);
        m_log->loadForBook(u"book-1"_s);
        PaginationNotifier &pagination = withGatedSource();

        QCoro::Task<void> firstRun = pagination.calculateForBook(makeBook(prose()), first);
        QCoro::Task<void> secondRun = pagination.calculateForBook(makeBook(prose()), second);
        QVERIFY(pagination.state().isCalculating);
        if (firstEndsLast) {
            secondGate->open();
            syncWait(std::move(secondRun));
            QVERIFY(shows(pagination.state(), second));
            firstGate->open();
            syncWait(std::move(firstRun));
        } else {
            firstGate->open();
            syncWait(std::move(firstRun));
            QVERIFY(pagination.state().isCalculating);
            secondGate->open();
            syncWait(std::move(secondRun));
        }
        QVERIFY(shows(pagination.state(), second));
        QCOMPARE(m_published, QList<QList<PageBounds>>{pagesFor(second)});
        QCOMPARE(m_source.runs, 2);
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, first), std::optional(pagesFor(first)));
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, second), std::optional(pagesFor(second)));
        settleLog();
        QCOMPARE(loggedTotal(), std::optional<int>(7));
    }

    // Back to the layout on show while another is calculated: the shown
    // pages stay, the state stops calculating, the other run only stores.
    void askingAgainForTheShownLayoutWhileAnotherRuns()
    {
        const LayoutConfig shown = layoutOfWidth(400);
        const LayoutConfig other = layoutOfWidth(900);
        syncWait(m_storage->savePaginationCache(u"book-1"_s, shown, pagesFor(shown)));
        Gate *otherGate = gateFor(other);
        PaginationNotifier &pagination = withGatedSource();
        syncWait(pagination.calculateForBook(makeBook(prose()), shown));

        QCoro::Task<void> otherRun = pagination.calculateForBook(makeBook(prose()), other);
        QVERIFY(pagination.state().isCalculating);
        QVERIFY(pagination.calculateForBook(makeBook(prose()), shown).isReady());
        QVERIFY(shows(pagination.state(), shown));
        otherGate->open();
        syncWait(std::move(otherRun));
        QVERIFY(shows(pagination.state(), shown));
        QCOMPARE(m_published, QList<QList<PageBounds>>{pagesFor(shown)});
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, other), std::optional(pagesFor(other)));
    }

    // Opening another book clears the state; a run for the book before must
    // not bring its pages back.
    void clearDuringARunPublishesNothing()
    {
        const LayoutConfig layout = layoutOfWidth(400);
        Gate *gate = gateFor(layout);
        PaginationNotifier &pagination = withGatedSource();
        QCoro::Task<void> run = pagination.calculateForBook(makeBook(prose()), layout);
        pagination.clear();
        gate->open();
        syncWait(std::move(run));
        QVERIFY(pagination.state().pages.isEmpty());
        QVERIFY(!pagination.state().isCalculating);
        QVERIFY(!pagination.state().layoutConfig);
        QCOMPARE(m_published, QList<QList<PageBounds>>{QList<PageBounds>()});
        QCOMPARE(m_storage->getCachedPagination(u"book-1"_s, layout), std::optional(pagesFor(layout)));
    }
};

QTEST_MAIN(TestPaginationNotifier)
#include "tst_paginationnotifier.moc"
