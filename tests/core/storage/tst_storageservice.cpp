#include "boxstore/box.h"
#include "boxstore/boxerror.h"
#include "parsing/booklimits.h"
#include "storage/importdocument.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"

#include "util/failure.h"
#include "util/json.h"
#include "util/syncwait.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

Book makeBook(const QString &id, const QString &title = u"Title"_s, const QString &content = u"Text"_s)
{
    return Book{id, title, u"Author"_s, content, BookSource::file, {}, {}};
}

QStringList ids(const QList<Book> &books)
{
    QStringList result;
    for (const Book &book : books)
        result.append(book.id);
    return result;
}

LayoutConfig layout(double width)
{
    return LayoutConfig{18, 1.7, 24, 24, width, 600};
}

} // namespace

class TestStorageService : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<MemoryCredentialStore> m_keys;
    std::unique_ptr<StorageService> m_storage;

    // Ahead: the boxes open on a thread of their own, as at the app's start.
    StorageService &open(bool ahead = false)
    {
        m_storage.reset();
        m_storage = std::make_unique<StorageService>(m_dir->path(), m_keys);
        if (ahead)
            m_storage->beginOpening();
        syncWait(m_storage->init());
        return *m_storage;
    }

    static QList<QByteArray> cards(const StorageService &storage)
    {
        QList<QByteArray> result;
        for (const Book &book : storage.getLibraryBooks())
            result.append(json::dump(book.toJson()));
        return result;
    }

    QByteArray readSettingsFile() const
    {
        QFile file(m_dir->filePath(Box::fileName(u"settings"_s)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString importExpectingFailure(const QString &document)
    {
        try {
            syncWait(m_storage->importData(document));
        } catch (const Failure &failure) {
            return failure.message();
        }
        return {};
    }

private Q_SLOTS:
    void init()
    {
        // A fresh folder per test; the service is gone before its folder.
        m_storage.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_keys = std::make_shared<MemoryCredentialStore>();
        open();
    }

    void cleanup() { m_storage.reset(); }

    void unopenedServiceFails()
    {
        StorageService closed;
        QVERIFY_THROWS_EXCEPTION(Failure, (void)closed.getAllBooks());
        QVERIFY_THROWS_EXCEPTION(Failure, syncWait(closed.saveBook(makeBook(u"a"_s))));
    }

    void emptyStore()
    {
        QVERIFY(m_storage->getAllBooks().isEmpty());
        const AppSettings settings = m_storage->getSettings();
        QVERIFY(settings.darkMode);
        QCOMPARE(settings.fontSize, 18.0);
        QCOMPARE(settings.chatDrawerSize, 0.5);
        QVERIFY(!settings.apiKey);
        const Json exported = json::parse(syncWait(m_storage->exportAllData()).toStdString());
        QCOMPARE(json::dump(exported["version"]), QByteArray("2"));
        QCOMPARE(json::dump(exported["books"]), QByteArray("[]"));
        QCOMPARE(json::dump(exported["readingLogs"]), QByteArray("[]"));
        QCOMPARE(json::dump(exported["settings"]),
                 QByteArray(R"({"darkMode":true,"fontSize":18.0,"chatDrawerSize":0.5,"justifyText":true})"));
        QVERIFY(LocalDateTime::parse(QString::fromStdString(exported["exportedAt"].get<std::string>())));
    }

    void booksListInKeyOrderAndSurviveReopen()
    {
        auto &storage = *m_storage;
        syncWait(storage.saveBook(makeBook(u"m"_s)));
        syncWait(storage.saveBook(makeBook(u"c"_s)));
        syncWait(storage.saveBook(makeBook(u"x"_s, u"Émile — “Ü”"_s)));
        QCOMPARE(ids(storage.getAllBooks()), (QStringList{u"c"_s, u"m"_s, u"x"_s}));
        const QList<Book> books = open().getAllBooks();
        QCOMPARE(ids(books), (QStringList{u"c"_s, u"m"_s, u"x"_s}));
        QCOMPARE(books.last().title, u"Émile — “Ü”"_s);
    }

    void deleteBookRemovesLogsAndCache()
    {
        auto &storage = *m_storage;
        syncWait(storage.saveBook(makeBook(u"book1"_s)));
        syncWait(storage.saveBook(makeBook(u"book2"_s)));
        for (const QString &book : {u"book1"_s, u"book1"_s, u"book2"_s})
            syncWait(storage.saveReadingLog(ReadingLog(book)));
        syncWait(storage.savePaginationCache(u"book1"_s, layout(800), {PageBounds{0, 2}}));
        syncWait(storage.savePaginationCache(u"book1"_s, layout(900), {PageBounds{0, 4}}));
        syncWait(storage.savePaginationCache(u"book2"_s, layout(800), {PageBounds{0, 3}}));
        // A book whose id merely starts with the other's keeps its pages.
        syncWait(storage.savePaginationCache(u"book1x"_s, layout(800), {PageBounds{0, 5}}));

        syncWait(storage.deleteBook(u"book1"_s));
        QCOMPARE(ids(storage.getAllBooks()), QStringList{u"book2"_s});
        const QList<ReadingLog> logs = storage.getAllReadingLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().bookId(), u"book2"_s);
        QVERIFY(!storage.getReadingLogForBook(u"book1"_s));
        QVERIFY(!storage.getCachedPagination(u"book1"_s, layout(800)));
        QVERIFY(!storage.getCachedPagination(u"book1"_s, layout(900)));
        QCOMPARE(storage.getCachedPagination(u"book2"_s, layout(800)), (QList<PageBounds>{PageBounds{0, 3}}));
        QCOMPARE(storage.getCachedPagination(u"book1x"_s, layout(800)),
                 (QList<PageBounds>{PageBounds{0, 5}}));
    }

    void readingLogLookup()
    {
        auto &storage = *m_storage;
        ReadingLog first(ReadingLog::Fields{.id = u"b-log"_s, .bookId = u"book"_s, .currentPage = 4});
        ReadingLog second(ReadingLog::Fields{.id = u"a-log"_s, .bookId = u"book"_s, .currentPage = 9});
        syncWait(storage.saveReadingLog(first));
        QCOMPARE(storage.getReadingLogForBook(u"book"_s)->currentPage(), 4);
        // The log whose id is smaller as text wins, whatever the save order.
        syncWait(storage.saveReadingLog(second));
        QCOMPARE(storage.getReadingLogForBook(u"book"_s)->id(), u"a-log"_s);
        // A change is seen by the next look-up.
        second.setCurrentPage(10);
        syncWait(storage.saveReadingLog(second));
        QCOMPARE(storage.getReadingLogForBook(u"book"_s)->currentPage(), 10);
        syncWait(storage.deleteReadingLog(u"a-log"_s));
        QCOMPARE(storage.getReadingLogForBook(u"book"_s)->id(), u"b-log"_s);
        QVERIFY(!storage.getReadingLogForBook(u"other"_s));
        // After a reopen the same answers come from the file.
        QCOMPARE(open().getReadingLogForBook(u"book"_s)->currentPage(), 4);
    }

    // Pages broken by the rules before a paragraph's lines were kept
    // together are measured again rather than shown; pages saved now are
    // found again.
    void paginationByOlderRulesIsNotUsed()
    {
        m_storage.reset();
        const QString key = u"old_"_s + layout(800).cacheKey();
        {
            auto box = Box::open(u"pagination_cache"_s, m_dir->path());
            syncWait(box->put(key, uR"({"bookId":"old","layoutKey":")"_s + layout(800).cacheKey() +
                                       uR"(","pages":[{"startChar":0,"endChar":2}]})"_s));
        }
        auto &storage = open();
        QVERIFY(!storage.getCachedPagination(u"old"_s, layout(800)));
        syncWait(storage.savePaginationCache(u"old"_s, layout(800), {PageBounds{0, 7}}));
        QCOMPARE(storage.getCachedPagination(u"old"_s, layout(800)), (QList<PageBounds>{PageBounds{0, 7}}));
    }

    void lookupSkipsLogsThatDoNotDecode()
    {
        m_storage.reset();
        {
            // Written behind the service's back, as a damaged or foreign
            // value would be: it names the book but lacks its messages.
            auto box = Box::open(u"reading_logs"_s, m_dir->path());
            syncWait(box->put(
                u"a-broken"_s,
                uR"({"id":"a-broken","bookId":"book","createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000"})"_s));
            syncWait(box->put(u"c-garbage"_s, u"not json"_s));
        }
        auto &storage = open();
        QVERIFY(!storage.getReadingLogForBook(u"book"_s));
        ReadingLog good(ReadingLog::Fields{.id = u"b-good"_s, .bookId = u"book"_s, .currentPage = 2});
        syncWait(storage.saveReadingLog(good));
        QCOMPARE(storage.getReadingLogForBook(u"book"_s)->id(), u"b-good"_s);
        QCOMPARE(storage.getAllReadingLogs().size(), 1);
    }

    // A stored log that cannot be read must not stop a deletion half-way:
    // the book and everything of it that can be read goes, and the log that
    // cannot stays in the box, reported once.
    void deleteBookGoesPastLogsThatDoNotDecode_data()
    {
        QTest::addColumn<QString>("unreadable");
        QTest::newRow("not JSON") << u"not json"_s;
        QTest::newRow("names the book, lacks its messages")
            << uR"({"id":"a-broken","bookId":"book","createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000"})"_s;
        QTest::newRow("a JSON array") << u"[1,2]"_s;
    }
    void deleteBookGoesPastLogsThatDoNotDecode()
    {
        QFETCH(QString, unreadable);
        m_storage.reset();
        {
            auto box = Box::open(u"reading_logs"_s, m_dir->path());
            syncWait(box->put(u"a-broken"_s, unreadable));
        }
        auto &storage = open();
        syncWait(storage.saveBook(makeBook(u"book"_s)));
        syncWait(storage.saveBook(makeBook(u"other"_s)));
        syncWait(
            storage.saveReadingLog(ReadingLog(ReadingLog::Fields{.id = u"b-good"_s, .bookId = u"book"_s})));
        syncWait(
            storage.saveReadingLog(ReadingLog(ReadingLog::Fields{.id = u"c-other"_s, .bookId = u"other"_s})));
        syncWait(storage.savePaginationCache(u"book"_s, layout(800), {PageBounds{0, 2}}));
        syncWait(storage.savePaginationCache(u"other"_s, layout(800), {PageBounds{0, 3}}));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"reading log \"a-broken\" does not decode"_s));
        QTest::failOnWarning(QRegularExpression(u"does not decode"_s));
        syncWait(storage.deleteBook(u"book"_s));
        QCOMPARE(ids(storage.getAllBooks()), QStringList{u"other"_s});
        QVERIFY(!storage.getReadingLogForBook(u"book"_s));
        QVERIFY(!storage.getCachedPagination(u"book"_s, layout(800)));
        QCOMPARE(storage.getAllReadingLogs().size(), 1);
        QVERIFY(storage.getCachedPagination(u"other"_s, layout(800)));
        // A retry goes through as well, and says nothing more.
        syncWait(storage.deleteBook(u"book"_s));
        m_storage.reset();
        auto box = Box::open(u"reading_logs"_s, m_dir->path());
        QCOMPARE(box->keys(), (QStringList{u"a-broken"_s, u"c-other"_s}));
    }

    void libraryOrderStaysOutOfSettingsAndExport()
    {
        auto &storage = *m_storage;
        QVERIFY(storage.getLibraryOrder().isEmpty());
        syncWait(storage.saveLibraryOrder({u"b2"_s, u"b1"_s}));
        QCOMPARE(open().getLibraryOrder(), (QStringList{u"b2"_s, u"b1"_s}));
        QCOMPARE(m_storage->getSettings(), AppSettings());
        const Json exported = json::parse(syncWait(m_storage->exportAllData()).toStdString());
        QCOMPARE(json::dump(exported["settings"]),
                 QByteArray(R"({"darkMode":true,"fontSize":18.0,"chatDrawerSize":0.5,"justifyText":true})"));
        QVERIFY(!syncWait(m_storage->exportAllData()).contains(u"b2"_s));
        syncWait(m_storage->clearAllData());
        QVERIFY(m_storage->getLibraryOrder().isEmpty());
    }

    void settingsAndKey()
    {
        auto &storage = *m_storage;
        AppSettings settings;
        settings.apiKey = u"sk-ant-123"_s;
        settings.darkMode = false;
        settings.fontSize = 22;
        syncWait(storage.saveSettings(settings));
        QCOMPARE(syncWait(m_keys->read()), std::optional<QString>(u"sk-ant-123"_s));
        const AppSettings back = open().getSettings();
        QCOMPARE(back.apiKey, std::optional<QString>(u"sk-ant-123"_s));
        QVERIFY(!back.darkMode);
        QCOMPARE(back.fontSize, 22.0);

        settings.apiKey = u""_s;
        syncWait(m_storage->saveSettings(settings));
        QCOMPARE(syncWait(m_keys->read()), std::nullopt);
        QVERIFY(!m_storage->getSettings().apiKey);
    }

    // A settings value written by an older version still carries the key.
    // Once the credential store keeps it, no copy may stay in the settings
    // file, not even in a frame the value has replaced; a store that keeps
    // nothing past the run leaves the value, the only lasting copy, as it was.
    void keyInStoredSettingsMovesToCredentialStore_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("store keeps keys") << true;
        QTest::newRow("store forgets at exit") << false;
    }
    void keyInStoredSettingsMovesToCredentialStore()
    {
        QFETCH(bool, persistent);
        const QByteArray secret = "sk-ant-api03-MOVED-0123456789";
        m_storage.reset();
        {
            auto box = Box::open(u"settings"_s, m_dir->path());
            syncWait(box->put(u"app_settings"_s,
                              uR"({"apiKey":"%1","darkMode":false})"_s.arg(QString::fromLatin1(secret))));
        }
        m_keys = std::make_shared<MemoryCredentialStore>(persistent);
        open();
        const AppSettings settings = m_storage->getSettings();
        QCOMPARE(settings.apiKey, std::optional<QString>(QString::fromLatin1(secret)));
        QVERIFY(!settings.darkMode);
        QCOMPARE(syncWait(m_keys->read()), std::optional<QString>(QString::fromLatin1(secret)));

        const QByteArray file = readSettingsFile();
        QCOMPARE(file.contains(secret), !persistent);
        QVERIFY(file.contains("\"darkMode\":false"));
        // Read again from the files and the store alone.
        const AppSettings again = open().getSettings();
        QCOMPARE(again.apiKey, std::optional<QString>(QString::fromLatin1(secret)));
        QVERIFY(!again.darkMode);
    }

    // A damaged box file opens with what comes before the damage, and the
    // service says what was moved aside, so the reader can be told.
    void damagedBoxIsReported_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::newRow("opened in place") << false;
        QTest::newRow("opened on a thread") << true;
    }
    void damagedBoxIsReported()
    {
        QFETCH(bool, ahead);
        auto &storage = *m_storage;
        QVERIFY(storage.setAsideTails().isEmpty());
        syncWait(storage.saveBook(makeBook(u"a"_s)));
        syncWait(storage.saveBook(makeBook(u"b"_s)));
        m_storage.reset();
        const QString path = m_dir->filePath(Box::fileName(u"books"_s));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 whole = file.size();
        QVERIFY(file.seek(whole - 1));
        QVERIFY(file.write("\x5a") == 1);
        file.close();

        const QList<SetAsideTail> tails = open(ahead).setAsideTails();
        QCOMPARE(tails.size(), 1);
        QCOMPARE(tails.first().boxName, u"books"_s);
        QVERIFY(QFile::exists(tails.first().path));
        QCOMPARE(tails.first().offset + tails.first().bytes, whole);
        QCOMPARE(ids(m_storage->getAllBooks()), QStringList{u"a"_s});
        QCOMPARE(ids(m_storage->getLibraryBooks()), QStringList{u"a"_s});
        // Told once: the next start finds a whole file.
        QVERIFY(open(ahead).setAsideTails().isEmpty());
    }

    // Opened on a thread of its own, the library is what opening in place
    // gives; the cards read meanwhile give way once the books change, and
    // a failure there comes out of init() with the service left closed.
    void openingAheadEndsAsOpeningInPlace()
    {
        StorageService &storage = *m_storage;
        syncWait(storage.saveBook(makeBook(u"b-2"_s, u"Second"_s, QString(300000, u'w'))));
        syncWait(storage.saveBook(makeBook(u"b-1"_s, u"First"_s, u"Short text."_s)));
        syncWait(storage.saveReadingLog(
            ReadingLog(ReadingLog::Fields{.id = u"log"_s, .bookId = u"b-1"_s, .currentPage = 4})));
        const QList<QByteArray> inPlaceCards = cards(open());
        const QString inPlaceExport = syncWait(m_storage->exportAllData()).section(u"\"exportedAt\""_s, 0, 0);
        QCOMPARE(inPlaceCards.size(), 2);

        StorageService &ahead = open(true);
        QCOMPARE(cards(ahead), inPlaceCards);
        QCOMPARE(syncWait(ahead.exportAllData()).section(u"\"exportedAt\""_s, 0, 0), inPlaceExport);
        QCOMPARE(ahead.getReadingLogForBook(u"b-1"_s).value().currentPage(), 4);

        // Changed before its first listing, the library is read again.
        StorageService &changed = open(true);
        syncWait(changed.saveBook(makeBook(u"b-3"_s, u"Third"_s)));
        QCOMPARE(ids(changed.getLibraryBooks()), (QStringList{u"b-1"_s, u"b-2"_s, u"b-3"_s}));
        syncWait(changed.deleteBook(u"b-1"_s));
        QCOMPARE(ids(changed.getLibraryBooks()), (QStringList{u"b-2"_s, u"b-3"_s}));
        StorageService &deleted = open(true);
        syncWait(deleted.deleteBook(u"b-2"_s));
        QCOMPARE(ids(deleted.getLibraryBooks()), QStringList{u"b-3"_s});

        // The open service holds the boxes' locks.
        StorageService second(m_dir->path(), m_keys);
        second.beginOpening();
        QVERIFY_THROWS_EXCEPTION(BoxLockedError, syncWait(second.init()));
        QVERIFY(!second.isOpen());
        QVERIFY_THROWS_EXCEPTION(Failure, (void)second.getLibraryBooks());
        QCOMPARE(ids(deleted.getLibraryBooks()), QStringList{u"b-3"_s});
    }

    // A document's key never replaces the one in use, nor sets one.
    void importLeavesTheKeyAlone_data()
    {
        QTest::addColumn<QString>("stored"); // empty: none
        QTest::newRow("a key is stored") << u"sk-ant-kept"_s;
        QTest::newRow("no key is stored") << QString();
    }
    void importLeavesTheKeyAlone()
    {
        QFETCH(QString, stored);
        AppSettings settings;
        if (!stored.isEmpty())
            settings.apiKey = stored;
        syncWait(m_storage->saveSettings(settings));
        syncWait(m_storage->importData(uR"({"settings":{"apiKey":"sk-ant-imported","darkMode":false}})"_s));
        const std::optional<QString> expected =
            stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
        QCOMPARE(m_storage->getSettings().apiKey, expected);
        QVERIFY(!m_storage->getSettings().darkMode);
        QCOMPARE(syncWait(m_keys->read()), expected);
        QCOMPARE(open().getSettings().apiKey, expected);
    }

    void paginationCache()
    {
        auto &storage = *m_storage;
        QVERIFY(!storage.getCachedPagination(u"b"_s, layout(800)));
        const QList<PageBounds> pages{PageBounds{0, 950}, PageBounds{950, 2000}};
        syncWait(storage.savePaginationCache(u"b"_s, layout(800), pages));
        QCOMPARE(storage.getCachedPagination(u"b"_s, layout(800)), pages);
        // Sizes within the key's rounding are the same layout.
        QCOMPARE(storage.getCachedPagination(u"b"_s, layout(800.3)), pages);
        QVERIFY(!storage.getCachedPagination(u"b"_s, layout(801)));
        QCOMPARE(open().getCachedPagination(u"b"_s, layout(800)), pages);
    }

    // Deleting one book's pages leaves those of every other book, whatever
    // its id holds: the cache keys begin with the book id and "_", so one
    // id may begin another's key.
    void deletingPagesKeepsOtherBooks_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("id and a longer id") << u"abc"_s << u"abc_def"_s;
        QTest::newRow("longer id first") << u"abc_def"_s << u"abc"_s;
        QTest::newRow("id that looks like a font size") << u"abc"_s << u"abc_18.0"_s;
        QTest::newRow("id that looks like a layout") << u"a"_s << u"a_18.0_1.70_24_24_800_600"_s;
        QTest::newRow("empty and underscore") << u"_"_s << u"__"_s;
    }
    void deletingPagesKeepsOtherBooks()
    {
        QFETCH(QString, deleted);
        QFETCH(QString, kept);
        auto &storage = *m_storage;
        syncWait(storage.saveBook(makeBook(deleted)));
        syncWait(storage.saveBook(makeBook(kept)));
        for (const double width : {800.0, 1200.0}) {
            syncWait(storage.savePaginationCache(deleted, layout(width), {PageBounds{0, 1}}));
            syncWait(storage.savePaginationCache(kept, layout(width), {PageBounds{0, 2}}));
        }
        syncWait(storage.deleteBook(deleted));
        QVERIFY(!storage.getCachedPagination(deleted, layout(800)));
        QVERIFY(!storage.getCachedPagination(deleted, layout(1200)));
        for (const double width : {800.0, 1200.0})
            QCOMPARE(open().getCachedPagination(kept, layout(width)), (QList<PageBounds>{PageBounds{0, 2}}));
    }

    // Numbers no reader could have chosen are brought into range as the
    // document is read, before anything is saved.
    void importBoundsNumbers()
    {
        syncWait(m_storage->importData(uR"({"books":[{"id":"b","title":"T","author":"A","content":"Text"}],
            "readingLogs":[{"id":"l","bookId":"b","chatMessages":[],"currentPage":2147483647,"totalPages":120,
                            "createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-01T00:00:00.000"}],
            "settings":{"fontSize":1e308,"chatDrawerSize":-3}})"_s));
        auto &storage = open();
        const AppSettings settings = storage.getSettings();
        QCOMPARE(settings.fontSize, 24.0);
        QCOMPARE(settings.chatDrawerSize, 0.1);
        const std::optional<ReadingLog> log = storage.getReadingLogForBook(u"b"_s);
        QVERIFY(log);
        QCOMPARE(log->currentPage(), 119);
        QCOMPARE(log->totalPages(), std::optional<int>(120));
    }

    // A document with a fault anywhere saves nothing, not even what comes
    // before the fault.
    void importFailures_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("error"); // the message, when it is the service's own
        const QString good = uR"({"id":"b1","title":"T","author":"A","content":"Text"})"_s;
        QTest::newRow("not JSON") << u"{\"books\": ["_s << QString();
        QTest::newRow("not an object") << u"[1,2]"_s << QString();
        QTest::newRow("books not an array") << u"{\"books\":{}}"_s << QString();
        QTest::newRow("book not an object") << u"{\"books\":[\"b\"]}"_s << QString();
        QTest::newRow("second book lacks title")
            << uR"({"books":[%1,{"id":"b2","author":"A","content":"Text"}],"settings":{"darkMode":false}})"_s
                   .arg(good)
            << QString();
        QTest::newRow("second book without text")
            << uR"({"books":[%1,{"id":"b2","title":"Emma","author":"A"}],"settings":{"darkMode":false}})"_s
                   .arg(good)
            << u"Book \"Emma\" has no text"_s;
        QTest::newRow("book with empty text")
            << uR"({"books":[{"id":"b2","title":"Emma","author":"A","content":""}]})"_s
            << u"Book \"Emma\" has no text"_s;
        QTest::newRow("book with only white space")
            << uR"({"books":[{"id":"b2","title":"Emma","author":"A","content":" \n\t\u00a0\u3000\ufeff "}]})"_s
            << u"Book \"Emma\" has no text"_s;
        QTest::newRow("logs not an array") << uR"({"books":[%1],"readingLogs":5})"_s.arg(good) << QString();
        QTest::newRow("log lacks messages")
            << uR"({"books":[%1],"readingLogs":[{"id":"l","bookId":"b","createdAt":"2025-01-01T00:00:00.000",
                   "updatedAt":"2025-01-01T00:00:00.000"}],"settings":{"darkMode":false}})"_s.arg(good)
            << QString();
        QTest::newRow("settings not an object")
            << uR"({"books":[%1],"settings":[]})"_s.arg(good) << QString();
        QTest::newRow("settings with text font size")
            << uR"({"books":[%1],"settings":{"fontSize":"20"}})"_s.arg(good) << QString();
        const QString log =
            uR"({"id":"%1","bookId":"%2","chatMessages":[],"createdAt":"2025-01-01T00:00:00.000",
                                 "updatedAt":"2025-01-01T00:00:00.000"})"_s;
        QTest::newRow("second book with an empty id")
            << uR"({"books":[%1,{"id":"","title":"T","author":"A","content":"Text"}]})"_s.arg(good)
            << u"books[1].id: an id must not be empty"_s;
        QTest::newRow("book id too long for a key")
            << uR"({"books":[{"id":"%1","title":"T","author":"A","content":"Text"}]})"_s.arg(
                   u"é"_s.repeated(101))
            << u"books[0].id: an id must be at most 200 bytes long"_s;
        QTest::newRow("log with an empty id")
            << uR"({"books":[%1],"readingLogs":[%2]})"_s.arg(good, log.arg(QString(), u"b1"_s))
            << u"readingLogs[0].id: an id must not be empty"_s;
        // A later format may hold what this version would misread.
        const QString newer = u"This file was exported by a newer version of Ambleleaf (export format %1); "
                              u"this version reads format 2 and older. Update Ambleleaf to import it."_s;
        QTest::newRow("a later version") << uR"({"version":999,"books":[%1]})"_s.arg(good) << newer.arg(999);
        QTest::newRow("the next version") << uR"({"version":3,"books":[%1]})"_s.arg(good) << newer.arg(3);
        QTest::newRow("a version past any integer")
            << uR"({"version":18446744073709551615,"books":[%1]})"_s.arg(good)
            << newer.arg(u"18446744073709551615"_s);
        QTest::newRow("version as text") << uR"({"version":"2","books":[%1]})"_s.arg(good)
                                         << u"version: expected an integer, found a string"_s;
        QTest::newRow("version as a real") << uR"({"version":2.5,"books":[%1]})"_s.arg(good)
                                           << u"version: expected an integer, found a real"_s;
        // The second would silently replace the first.
        QTest::newRow("two books with one id")
            << uR"({"books":[%1,{"id":"b2","title":"U","author":"A","content":"More"},
                   {"id":"b1","title":"V","author":"A","content":"Other"}]})"_s.arg(good)
            << u"books[2] has the same id as books[0] (\"b1\"); each may be in a document only once"_s;
        QTest::newRow("two logs with one id")
            << uR"({"books":[%1],"readingLogs":[%2,%3]})"_s.arg(good, log.arg(u"l1"_s, u"b1"_s),
                                                                log.arg(u"l1"_s, u"b2"_s))
            << u"readingLogs[1] has the same id as readingLogs[0] (\"l1\"); each may be in a document only once"_s;
        QTest::newRow("log for an empty book id")
            << uR"({"books":[%1],"readingLogs":[%2,%3]})"_s.arg(good, log.arg(u"l1"_s, u"b1"_s),
                                                                log.arg(u"l2"_s, QString()))
            << u"readingLogs[1].bookId: an id must not be empty"_s;
    }
    void importFailures()
    {
        QFETCH(QString, document);
        QFETCH(QString, error);
        syncWait(m_storage->saveBook(makeBook(u"kept"_s)));
        const QString message = importExpectingFailure(document);
        QVERIFY2(!message.isEmpty(), "import did not fail");
        if (!error.isEmpty())
            QCOMPARE(message, error);
        QCOMPARE(ids(m_storage->getAllBooks()), QStringList{u"kept"_s});
        QVERIFY(m_storage->getAllReadingLogs().isEmpty());
        QVERIFY(m_storage->getSettings().darkMode);
    }

    void importTakesTheVersionsItKnows_data()
    {
        QTest::addColumn<QString>("version"); // the member as written, "" for none
        QTest::newRow("2") << u"\"version\":2,"_s;
        QTest::newRow("1") << u"\"version\":1,"_s;
        QTest::newRow("null") << u"\"version\":null,"_s;
        QTest::newRow("none") << QString();
    }
    void importTakesTheVersionsItKnows()
    {
        QFETCH(QString, version);
        syncWait(m_storage->importData(
            u"{"_s + version + uR"("books":[{"id":"b1","title":"Emma","author":"A","content":"Text"}]})"_s));
        QCOMPARE(ids(m_storage->getAllBooks()), QStringList{u"b1"_s});
    }

    // A book is held to what a book file may give, however it comes.
    void importRefusesBooksLongerThanABookFile()
    {
        Book book{u"long"_s,        u"Long"_s, u"A"_s, QString(booklimits::maxContentLength, u'x'),
                  BookSource::file, {},        {}};
        ImportDocument::checkBook(book, 0);
        book.content.append(u'x');
        try {
            ImportDocument::checkBook(book, 0);
            QFAIL("a book longer than a book file may give was taken");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), u"Book \"Long\" is too long to import: its text has 67,108,865 "
                                        u"characters, more than the 67,108,864 a book may have"_s);
        }

        syncWait(m_storage->saveBook(makeBook(u"kept"_s)));
        QString document = u"{\"books\":[{\"id\":\"b1\",\"title\":\"Emma\",\"author\":\"A\","
                           u"\"content\":\"Text\"},{\"id\":\"long\",\"title\":\"Long\",\"author\":\"A\","
                           u"\"content\":\""_s;
        document += book.content;
        book.content.clear();
        document += u"\"}]}"_s;
        const QString message = importExpectingFailure(document);
        QVERIFY2(message.startsWith(u"Book \"Long\" is too long to import"_s), qPrintable(message.left(200)));
        QCOMPARE(ids(m_storage->getAllBooks()), QStringList{u"kept"_s});
    }

    // A book's own contents survive a restart, and an export imported
    // into another library.
    void contentsSurviveRestartAndExport()
    {
        Book book = makeBook(u"e1"_s, u"An EPUB"_s, u"I\n\nText.\n\nII\n\nMore."_s);
        book.contents = {{u"I"_s, 0, 0}, {u"A part"_s, 3, 1}, {u"II"_s, 10, 0}};
        syncWait(m_storage->saveBook(book));
        open();
        QCOMPARE(m_storage->getAllBooks().first().contents, book.contents);
        const QString exported = syncWait(m_storage->exportAllData());

        m_dir = std::make_unique<QTemporaryDir>();
        open();
        QVERIFY(m_storage->getAllBooks().isEmpty());
        syncWait(m_storage->importData(exported));
        QCOMPARE(m_storage->getAllBooks().size(), 1);
        QCOMPARE(m_storage->getAllBooks().first().contents, book.contents);
    }

    void importTakesBooksWithText()
    {
        syncWait(m_storage->importData(
            uR"({"books":[{"id":"b1","title":"Emma","author":"A","content":"\n  It begins.  "}]})"_s));
        QCOMPARE(ids(m_storage->getAllBooks()), QStringList{u"b1"_s});
        QCOMPARE(m_storage->getAllBooks().first().content, u"\n  It begins.  "_s);
    }

    void importMergesAndIsIdempotent()
    {
        auto &storage = *m_storage;
        syncWait(storage.saveBook(makeBook(u"keep"_s)));
        syncWait(storage.saveBook(makeBook(u"b1"_s, u"Old title"_s)));
        AppSettings withKey;
        withKey.apiKey = u"sk-ant-kept"_s;
        syncWait(storage.saveSettings(withKey));
        ReadingLog log(u"b1"_s);
        log.addMessage(ChatMessage::user(u"Why?"_s, 3, u"a passage"_s));
        const QString document = uR"({"version":2,"books":null,"extra":1,"readingLogs":[%1],
            "settings":{"darkMode":false,"fontSize":20,"chatDrawerSize":"0.75"}})"_s.arg(
            QString::fromUtf8(json::dump(log.toJson())));
        const QString withBooks =
            uR"({"books":[{"id":"b1","title":"New title","author":"A","content":"Text"}]})"_s;

        syncWait(storage.importData(document));
        syncWait(storage.importData(withBooks));
        const QString once = syncWait(storage.exportAllData());
        syncWait(storage.importData(document));
        syncWait(storage.importData(withBooks));
        const QString twice = syncWait(storage.exportAllData());

        auto withoutTime = [](const QString &text) {
            Json value = json::parse(text.toStdString());
            value.erase("exportedAt");
            return json::dump(value);
        };
        QCOMPARE(withoutTime(twice), withoutTime(once));
        QCOMPARE(ids(storage.getAllBooks()), (QStringList{u"b1"_s, u"keep"_s}));
        QCOMPARE(storage.getAllBooks().first().title, u"New title"_s);
        QCOMPARE(storage.getReadingLogForBook(u"b1"_s)->chatMessages().size(), 1);
        const AppSettings settings = storage.getSettings();
        QVERIFY(!settings.darkMode);
        QCOMPARE(settings.fontSize, 20.0);
        QCOMPARE(settings.chatDrawerSize, 0.75);
        // The document carried no key, so the stored one stays.
        QCOMPARE(settings.apiKey, std::optional<QString>(u"sk-ant-kept"_s));
    }

    void importOfChangedBookDropsItsPages()
    {
        auto &storage = *m_storage;
        syncWait(storage.saveBook(makeBook(u"same"_s, u"T"_s, u"Same text"_s)));
        syncWait(storage.saveBook(makeBook(u"changed"_s, u"T"_s, u"Old text"_s)));
        syncWait(storage.savePaginationCache(u"same"_s, layout(800), {PageBounds{0, 9}}));
        syncWait(storage.savePaginationCache(u"changed"_s, layout(800), {PageBounds{0, 8}}));
        syncWait(
            storage.importData(uR"({"books":[{"id":"same","title":"T2","author":"A","content":"Same text"},
                          {"id":"changed","title":"T","author":"A","content":"New, longer text"}]})"_s));
        QVERIFY(storage.getCachedPagination(u"same"_s, layout(800)));
        QVERIFY(!storage.getCachedPagination(u"changed"_s, layout(800)));
    }

    void apiKeyNeverReachesFilesOrExport()
    {
        const QByteArray secret = "sk-ant-api03-LEAKCHECK-0123456789";
        AppSettings settings;
        settings.apiKey = QString::fromLatin1(secret);
        // Enough rewrites of the one settings value to compact its box.
        for (int i = 0; i < 70; ++i) {
            settings.fontSize = 12 + (i % 7) * 2;
            syncWait(m_storage->saveSettings(settings));
        }
        syncWait(m_storage->saveBook(makeBook(u"b"_s)));
        const QString exported = syncWait(m_storage->exportAllData());
        QVERIFY(!exported.toUtf8().contains(secret));
        QCOMPARE(m_storage->getSettings().apiKey, std::optional<QString>(QString::fromLatin1(secret)));

        int files = 0;
        QDirIterator it(m_dir->path(), QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(secret), qPrintable(file.fileName()));
            ++files;
        }
        QVERIFY(files >= 4);
    }

    // The library reads books without their text and the reader reads one
    // whole; both give what a full decoding gives, for texts with every
    // kind of escape, and for records in another shape or with a text that
    // does not decode.
    void booksWithoutAndWithTheirText_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("plain") << u"It was a dark night."_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("escapes") << u"\"Quoted,\" she said\\ \t\n\nNext\r\u0001 / end"_s;
        QTest::newRow("beyond ASCII") << u"naïve café — 日本語 😀 \u2028"_s;
        QTest::newRow("keys inside the text") << u"\",\"source\":\"gutenberg\",\"content\":\""_s;
        // Longer than the ends of a record the library reads for its cards.
        QTest::newRow("longer than the ends read") << QString(200000, u'x') + u"\"end\", \"title\":\"x\""_s;
    }
    // A book whose stored bytes changed under the open box is left out of
    // the library; the others are still listed.
    void aDamagedBookLeavesTheOthersListed()
    {
        StorageService &storage = open();
        const Book first{u"b-1"_s, u"First Title"_s, u"Ann"_s, u"The first text."_s, BookSource::file, {},
                         {}};
        const Book second{u"b-2"_s, u"Second Title"_s, u"Bea"_s, u"The second text."_s, BookSource::file, {},
                          {}};
        syncWait(storage.saveBook(first));
        syncWait(storage.saveBook(second));
        QFile file(m_dir->filePath(Box::fileName(u"books"_s)));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("First Title");
        QVERIFY(at > 0);
        bytes[at] = 'f';
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        const QList<Book> listed = storage.getLibraryBooks();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().title, second.title);
    }

    void booksWithoutAndWithTheirText()
    {
        QFETCH(QString, content);
        StorageService &storage = open();
        Book book{u"b-1"_s, u"A \"Title\""_s,      u"Ann Author"_s,
                  content,  BookSource::gutenberg, u"https://example.org/c.jpg"_s,
                  u"1342"_s};
        syncWait(storage.saveBook(book));
        const QList<Book> listed = storage.getLibraryBooks();
        QCOMPARE(listed.size(), 1);
        Book withoutText = book;
        withoutText.content = QString();
        QCOMPARE(json::dump(listed[0].toJson()), json::dump(withoutText.toJson()));
        const std::optional<Book> whole = storage.getBook(book.id);
        QVERIFY(whole);
        QCOMPARE(json::dump(whole->toJson()), json::dump(book.toJson()));
        QCOMPARE(storage.getBook(u"absent"_s), std::nullopt);
    }

    void storedBooksInOtherShapes()
    {
        StorageService &storage = open();
        syncWait(storage.saveBook(makeBook(u"a"_s, u"First"_s, u"Alpha"_s)));
        m_storage.reset();
        {
            auto box = Box::open(u"books"_s, m_dir->path());
            // Keys in another order, a null text, a text of the wrong kind,
            // and a string with a bad escape.
            syncWait(box->put(
                u"b"_s, uR"({"content":"Beta","id":"b","title":"Second","author":"X","source":"file"})"_s));
            syncWait(box->put(
                u"c"_s,
                uR"({"id":"c","title":"Third","author":"X","content":null,"source":"file","coverUrl":null,"gutenbergId":null})"_s));
            syncWait(box->put(
                u"d"_s,
                uR"({"id":"d","title":"Fourth","author":"X","content":7,"source":"file","coverUrl":null,"gutenbergId":null})"_s));
            syncWait(box->put(
                u"e"_s,
                uR"({"id":"e","title":"Fifth","author":"X","content":"bad \q","source":"file","coverUrl":null,"gutenbergId":null})"_s));
        }
        StorageService &reopened = open();
        QStringList titles;
        for (const Book &book : reopened.getLibraryBooks()) {
            titles.append(book.title);
            QVERIFY(book.content.isEmpty());
        }
        QCOMPARE(titles, (QStringList{u"First"_s, u"Second"_s, u"Third"_s, u"Fifth"_s}));
        QCOMPARE(reopened.getBook(u"a"_s)->content, u"Alpha"_s);
        QCOMPARE(reopened.getBook(u"b"_s)->content, u"Beta"_s);
        QCOMPARE(reopened.getBook(u"c"_s)->content, QString());
        QVERIFY_THROWS_EXCEPTION(Failure, (void)reopened.getBook(u"d"_s));
        QVERIFY_THROWS_EXCEPTION(Failure, (void)reopened.getBook(u"e"_s));
        // The export still carries every text as stored.
        const QString exported = syncWait(reopened.exportAllData());
        QVERIFY(exported.contains(u"\"content\":\"Alpha\""_s));
        QVERIFY(exported.contains(u"\"content\":\"Beta\""_s));
    }
};

QTEST_GUILESS_MAIN(TestStorageService)
#include "tst_storageservice.moc"
