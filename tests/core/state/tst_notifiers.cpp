#include "companion/claudeservice.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"

#include "util/syncwait.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

Book makeBook(const QString &id, const QString &title = {})
{
    return Book{id, title.isEmpty() ? u"Title "_s + id : title, u"Author"_s, u"Text"_s, BookSource::file, {},
                {}};
}

QStringList ids(const QList<Book> &books)
{
    QStringList result;
    for (const Book &book : books)
        result.append(book.id);
    return result;
}

} // namespace

class TestNotifiers : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<MemoryCredentialStore> m_keys;
    std::unique_ptr<AppState> m_state;

    AppState &state()
    {
        if (!m_state) {
            auto storage = std::make_unique<StorageService>(m_dir->path(), m_keys);
            syncWait(storage->init());
            m_state = std::make_unique<AppState>(std::move(storage));
        }
        return *m_state;
    }

    void reopen() { m_state.reset(); }

private Q_SLOTS:
    void init()
    {
        m_state.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_keys = std::make_shared<MemoryCredentialStore>();
    }
    void cleanup() { m_state.reset(); }

    void notifiersAreMadeOnce()
    {
        QCOMPARE(&state().books(), &state().books());
        QCOMPARE(&state().readingLog(), &state().readingLog());
    }

    void booksComeMostRecentFirst()
    {
        BooksNotifier &books = state().books();
        QVERIFY(books.books().isEmpty());
        QSignalSpy changed(&books, &BooksNotifier::booksChanged);
        // Ids whose key order is none of the orders expected below.
        syncWait(books.addBook(makeBook(u"m"_s)));
        syncWait(books.addBook(makeBook(u"c"_s)));
        syncWait(books.addBook(makeBook(u"x"_s)));
        QCOMPARE(ids(books.books()), (QStringList{u"x"_s, u"c"_s, u"m"_s}));
        QCOMPARE(changed.count(), 3);

        syncWait(books.markOpened(u"c"_s));
        QCOMPARE(ids(books.books()), (QStringList{u"c"_s, u"x"_s, u"m"_s}));
        QCOMPARE(changed.count(), 4);
        // Opening the first book, or one not listed, changes nothing.
        syncWait(books.markOpened(u"c"_s));
        syncWait(books.markOpened(u"nope"_s));
        QCOMPARE(changed.count(), 4);
        books.refresh();
        QCOMPARE(ids(books.books()), (QStringList{u"c"_s, u"x"_s, u"m"_s}));

        reopen();
        QCOMPARE(ids(state().books().books()), (QStringList{u"c"_s, u"x"_s, u"m"_s}));

        // Deleting an unknown id still goes to storage and publishes.
        BooksNotifier &again = state().books();
        QSignalSpy changedAgain(&again, &BooksNotifier::booksChanged);
        syncWait(again.deleteBook(u"nope"_s));
        QCOMPARE(changedAgain.count(), 1);
        syncWait(again.deleteBook(u"x"_s));
        QCOMPARE(ids(again.books()), (QStringList{u"c"_s, u"m"_s}));
        reopen();
        QCOMPARE(ids(state().books().books()), (QStringList{u"c"_s, u"m"_s}));
    }

    // Imported books the order does not know yet come after the others,
    // most recently read first, then unread ones by title, and keep that
    // place across restarts whether or not the list was refreshed.
    void importedBooksTakeAFixedPlace_data()
    {
        QTest::addColumn<bool>("refreshAfterImport");
        QTest::newRow("refreshed after the import") << true;
        QTest::newRow("restarted after the import") << false;
    }
    void importedBooksTakeAFixedPlace()
    {
        QFETCH(bool, refreshAfterImport);
        BooksNotifier &books = state().books();
        syncWait(books.addBook(makeBook(u"m"_s)));
        syncWait(books.addBook(makeBook(u"c"_s)));
        syncWait(books.markOpened(u"m"_s));

        auto logOf = [](const QString &bookId, const QString &updatedAt) {
            const LocalDateTime at = *LocalDateTime::parse(updatedAt);
            return QString::fromUtf8(json::dump(
                ReadingLog(ReadingLog::Fields{.bookId = bookId, .createdAt = at, .updatedAt = at}).toJson()));
        };
        auto book = [](const QString &id, const QString &title) {
            return QString::fromUtf8(json::dump(makeBook(id, title).toJson()));
        };
        const QString document = uR"({"books":[%1,%2,%3,%4],"readingLogs":[%5,%6]})"_s.arg(
            book(u"b"_s, u"Unread, second by title"_s), book(u"a"_s, u"Read long ago"_s),
            book(u"z"_s, u"Read lately"_s), book(u"y"_s, u"an unread one, first by title"_s),
            logOf(u"a"_s, u"2024-01-01T10:00:00.000"_s), logOf(u"z"_s, u"2025-06-01T10:00:00.000"_s));
        syncWait(state().storage().importData(document));
        const QStringList expected{u"m"_s, u"c"_s, u"z"_s, u"a"_s, u"y"_s, u"b"_s};
        if (refreshAfterImport) {
            books.refresh();
            QCOMPARE(ids(books.books()), expected);
        }
        reopen();
        QCOMPARE(ids(state().books().books()), expected);
        // Reading an imported book now does not move it: its place is kept.
        ReadingLog log = *state().storage().getReadingLogForBook(u"a"_s);
        log.setCurrentPage(3);
        syncWait(state().storage().saveReadingLog(log));
        reopen();
        QCOMPARE(ids(state().books().books()), expected);
    }

    void settingsPublishThenSave()
    {
        SettingsNotifier &settings = state().settings();
        QSignalSpy changed(&settings, &SettingsNotifier::settingsChanged);
        syncWait(settings.setFontSize(22));
        syncWait(settings.setDarkMode(false));
        syncWait(settings.setApiKey(u"sk-1"_s));
        QCOMPARE(changed.count(), 3);
        QVERIFY(settings.settings().hasApiKey());
        syncWait(settings.setApiKey(u""_s));
        QVERIFY(!settings.settings().hasApiKey());
        reopen();
        const AppSettings stored = state().settings().settings();
        QCOMPARE(stored.fontSize, 22.0);
        QVERIFY(!stored.darkMode);
    }

    // After a reset or an import the notifier holds what storage holds, so
    // the next change saves that and not what was held before.
    void reloadTakesTheStoredSettings_data()
    {
        QTest::addColumn<bool>("reset");           // else an import
        QTest::addColumn<AppSettings>("expected"); // after reloading and then setting font size 20
        AppSettings afterReset;
        afterReset.fontSize = 20;
        AppSettings afterImport;
        afterImport.apiKey = u"sk-old"_s; // the document carries none, so the stored one stays
        afterImport.darkMode = false;
        afterImport.fontSize = 20;
        afterImport.chatDrawerSize = 0.25;
        QTest::newRow("reset") << true << afterReset;
        QTest::newRow("import") << false << afterImport;
    }
    void reloadTakesTheStoredSettings()
    {
        QFETCH(bool, reset);
        QFETCH(AppSettings, expected);
        SettingsNotifier &settings = state().settings();
        syncWait(settings.setApiKey(u"sk-old"_s));
        syncWait(settings.setFontSize(26));
        StorageService &storage = state().storage();
        if (reset)
            syncWait(storage.clearAllData());
        else
            syncWait(storage.importData(
                uR"({"settings":{"darkMode":false,"fontSize":24,"chatDrawerSize":0.25}})"_s));

        QSignalSpy changed(&settings, &SettingsNotifier::settingsChanged);
        settings.reload();
        settings.reload(); // the same settings again tell nobody
        syncWait(settings.setFontSize(20));
        QCOMPARE(settings.settings(), expected);
        QCOMPARE(storage.getSettings(), expected);
        QCOMPARE(syncWait(m_keys->read()), expected.apiKey);
        QCOMPARE(changed.count(), 2); // the reload, then the font size
        reopen();
        QCOMPARE(state().settings().settings(), expected);
    }

    void readingLogWithoutBookDoesNothing()
    {
        ReadingLogNotifier &logs = state().readingLog();
        QSignalSpy changed(&logs, &ReadingLogNotifier::logChanged);
        syncWait(logs.setCurrentPage(3));
        syncWait(logs.setTotalPages(30));
        syncWait(logs.addMessage(ChatMessage::assistant(u"Hi"_s)));
        syncWait(logs.addSummary(PageSummary{.pageNumber = 1, .summary = u"s"_s}));
        syncWait(logs.restart());
        QCOMPARE(changed.count(), 0);
        QVERIFY(state().storage().getAllReadingLogs().isEmpty());

        // After clear, a page turn is ignored again.
        logs.loadForBook(u"b"_s);
        logs.clear();
        QVERIFY(!logs.log());
        syncWait(logs.setCurrentPage(5));
        QVERIFY(!logs.log());
        QCOMPARE(state().storage().getReadingLogForBook(u"b"_s)->currentPage(), 0);
    }

    void loadPublishesAtOnceAndKeepsPosition()
    {
        ReadingLogNotifier &logs = state().readingLog();
        logs.loadForBook(u"book"_s);
        QVERIFY(logs.log());
        QCOMPARE(logs.log()->currentPage(), 0);
        QVERIFY(!logs.log()->totalPages());
        const QString id = logs.log()->id();
        syncWait(logs.setTotalPages(120));
        syncWait(logs.setCurrentPage(7));
        syncWait(logs.addMessage(ChatMessage::user(u"Why?"_s, 8, std::nullopt)));
        QCOMPARE(logs.log()->currentPage(), 7);
        QCOMPARE(logs.log()->chatMessages().size(), 1);

        reopen();
        ReadingLogNotifier &again = state().readingLog();
        again.loadForBook(u"book"_s);
        QCOMPARE(again.log()->id(), id);
        QCOMPARE(again.log()->currentPage(), 7);
        QCOMPARE(again.log()->totalPages(), std::optional<int>(120));
        QCOMPARE(again.log()->chatMessages().size(), 1);
    }

    void publishedCopyIsNotTheHeldLog()
    {
        ReadingLogNotifier &logs = state().readingLog();
        logs.loadForBook(u"book"_s);
        const ReadingLog before = *logs.log();
        syncWait(logs.addMessage(ChatMessage::assistant(u"One"_s)));
        // A copy taken earlier does not see later changes.
        QCOMPARE(before.chatMessages().size(), 0);
        QCOMPARE(logs.log()->chatMessages().size(), 1);
    }

    void addSummaryReplacesSameTierOnly()
    {
        ReadingLogNotifier &logs = state().readingLog();
        logs.loadForBook(u"book"_s);
        syncWait(logs.addSummary(PageSummary{.pageNumber = 3, .summary = u"first"_s}));
        syncWait(logs.addSummary(PageSummary{.pageNumber = 1, .summary = u"page one"_s}));
        syncWait(
            logs.addSummary(PageSummary{.pageNumber = 3, .endPage = 7, .tier = 1, .summary = u"span"_s}));
        syncWait(logs.addSummary(PageSummary{.pageNumber = 3, .summary = u"second"_s}));
        const auto &summaries = logs.log()->pageSummaries();
        QCOMPARE(summaries.size(), 3);
        QCOMPARE(summaries.first().pageNumber, 1);
        QStringList pageThree;
        for (const PageSummary &s : summaries)
            if (s.pageNumber == 3)
                pageThree.append(s.summary);
        pageThree.sort();
        QCOMPARE(pageThree, (QStringList{u"second"_s, u"span"_s}));
    }

    // Summaries made in different layouts may share a page number but not
    // their text: a new one replaces only the one for the same text.
    void addSummaryReplacesOnlyTheSameText()
    {
        ReadingLogNotifier &logs = state().readingLog();
        logs.loadForBook(u"book"_s);
        const auto pageThree = [](qint64 start, qint64 end, const QString &text) {
            return PageSummary{.pageNumber = 3, .summary = text, .startChar = start, .endChar = end};
        };
        syncWait(logs.addSummary(pageThree(200, 300, u"small pages"_s)));
        syncWait(logs.addSummary(pageThree(300, 450, u"large pages"_s)));
        syncWait(logs.addSummary(pageThree(200, 300, u"small pages again"_s)));
        QStringList texts;
        for (const PageSummary &summary : logs.log()->pageSummaries())
            texts.append(summary.summary);
        texts.sort();
        QCOMPARE(texts, (QStringList{u"large pages"_s, u"small pages again"_s}));
    }

    // A complete page list sets the total, and places summaries stored
    // without a range when it is the layout the log last recorded; in
    // another layout they stay unplaced (and unused), never misplaced.
    void adoptLayoutPlacesOldSummaries_data()
    {
        QTest::addColumn<int>("recorded"); // -1: none
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("placed");
        QTest::newRow("the layout they were made in") << 10 << 10 << true;
        QTest::newRow("no layout recorded") << -1 << 10 << true;
        QTest::newRow("another layout") << 12 << 10 << false;
    }
    void adoptLayoutPlacesOldSummaries()
    {
        QFETCH(int, recorded);
        QFETCH(int, count);
        QFETCH(bool, placed);
        ReadingLog old(ReadingLog::Fields{
            .bookId = u"book"_s,
            .pageSummaries = {PageSummary{.pageNumber = 2, .summary = u"two"_s},
                              PageSummary{.pageNumber = 1, .endPage = 5, .tier = 1, .summary = u"span"_s}},
            .currentPage = 6,
            .totalPages = recorded >= 0 ? std::optional(recorded) : std::nullopt,
        });
        syncWait(state().storage().saveReadingLog(old));
        ReadingLogNotifier &logs = state().readingLog();
        logs.loadForBook(u"book"_s);
        QList<PageBounds> pages;
        for (int page = 0; page < count; ++page)
            pages.append(PageBounds{page * 100, page * 100 + 100});
        syncWait(logs.adoptLayout(pages));

        reopen();
        const std::optional<ReadingLog> stored = state().storage().getReadingLogForBook(u"book"_s);
        QVERIFY(stored);
        QCOMPARE(stored->totalPages(), std::optional(count));
        QCOMPARE(stored->currentPage(), 6);
        QCOMPARE(stored->pageSummaries().size(), 2);
        for (const PageSummary &summary : stored->pageSummaries()) {
            QCOMPARE(summary.hasRange(), placed);
            if (placed && summary.tier == 0) {
                QCOMPARE(summary.startChar, std::optional<qint64>(100));
                QCOMPARE(summary.endChar, std::optional<qint64>(200));
            } else if (placed) {
                QCOMPARE(summary.startChar, std::optional<qint64>(0));
                QCOMPARE(summary.endChar, std::optional<qint64>(500));
            }
        }
    }

    void restartMakesANewLog()
    {
        ReadingLogNotifier &logs = state().readingLog();
        logs.loadForBook(u"book"_s);
        const QString oldId = logs.log()->id();
        syncWait(logs.setCurrentPage(12));
        syncWait(logs.restart());
        QVERIFY(logs.log()->id() != oldId);
        QCOMPARE(logs.log()->currentPage(), 0);
        QCOMPARE(logs.log()->bookId(), u"book"_s);
        const QList<ReadingLog> stored = state().storage().getAllReadingLogs();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().id(), logs.log()->id());
    }

    void claudeClientsPerKey()
    {
        AppState &app = state();
        QCOMPARE(app.claudeService(std::nullopt), nullptr);
        QCOMPARE(app.claudeService(u""_s), nullptr);
        ClaudeService *first = app.claudeService(u"sk-a"_s);
        QVERIFY(first);
        QCOMPARE(app.claudeService(u"sk-a"_s), first);
        ClaudeService *second = app.claudeService(u"sk-b"_s);
        QVERIFY(second && second != first);
        // A key seen before gets its client back, not a new one.
        QCOMPARE(app.claudeService(u"sk-a"_s), first);
    }

    void simpleStates()
    {
        AppState &app = state();
        QSignalSpy bookChanged(&app, &AppState::currentBookChanged);
        app.setCurrentBook(makeBook(u"b"_s));
        QCOMPARE(app.currentBook()->id, u"b"_s);
        app.setPageLayout({PageBounds{0, 4}});
        QCOMPARE(app.pageLayout().size(), 1);
        app.setCurrentBook(std::nullopt);
        QCOMPARE(bookChanged.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestNotifiers)
#include "tst_notifiers.moc"
