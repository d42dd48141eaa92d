#include "companion/companionrequest.h"
#include "models/textcoverage.h"
#include "state/readinglognotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/json.h"
#include "util/syncwait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// An export document written before reading logs kept the reader's place
// in the text and summaries their ranges: it imports, exports and opens as
// it did, and its summaries are used as far as they can be placed.
namespace {

Json oldDocument()
{
    QFile file(QStringLiteral(OLD_DOCUMENT));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The stored old export document is missing: %s", OLD_DOCUMENT);
    return json::parse(file.readAll().toStdString());
}

// Twelve pages of equal length over the book's text, as if measured.
QList<PageBounds> pagesOf(const Book &book, int count)
{
    QList<PageBounds> pages;
    const qint64 length = book.content.size();
    for (int page = 0; page < count; ++page)
        pages.append(PageBounds{length * page / count, length * (page + 1) / count});
    return pages;
}

} // namespace

class TestOldDocuments : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageService> m_storage;
    Json m_document;
    QString m_bookId;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_storage =
            std::make_unique<StorageService>(m_dir->path(), std::make_shared<MemoryCredentialStore>());
        syncWait(m_storage->init());
        m_document = oldDocument();
        m_bookId = json::toQString(m_document["books"][0]["id"].get<std::string>());
        syncWait(m_storage->importData(QString::fromUtf8(json::dump(m_document))));
    }

    // Nothing is added on the way in or out: the log reads as it was
    // written, and exports byte for byte as it came.
    void importsAndExportsUnchanged()
    {
        const std::optional<ReadingLog> log = m_storage->getReadingLogForBook(m_bookId);
        QVERIFY(log);
        QCOMPARE(log->currentPage(), 7);
        QCOMPARE(log->currentChar(), std::nullopt);
        QCOMPARE(log->totalPages(), std::optional(12));
        QCOMPARE(log->pageSummaries().size(), 8);
        QCOMPARE(json::dump(log->toJson()), json::dump(m_document["readingLogs"][0]));

        const Json exported = json::parse(syncWait(m_storage->exportAllData()).toStdString());
        QCOMPARE(json::dump(exported["readingLogs"]), json::dump(m_document["readingLogs"]));
        QCOMPARE(json::dump(exported["books"]), json::dump(m_document["books"]));
    }

    // Opened in the layout its summaries were made in (the page count the
    // log recorded), the old summaries take the text of their pages and
    // are sent; in another layout they cannot be placed, so none is sent,
    // and all are kept.
    void opensWithItsSummariesPlaced_data()
    {
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<bool>("placed");
        QTest::newRow("the layout they were made in") << 12 << true;
        QTest::newRow("another layout") << 15 << false;
    }
    void opensWithItsSummariesPlaced()
    {
        QFETCH(int, pageCount);
        QFETCH(bool, placed);
        const Book book = *m_storage->getBook(m_bookId);
        ReadingLogNotifier logs(*m_storage);
        logs.loadForBook(m_bookId);
        QCOMPARE(logs.log()->currentPage(), 7);
        const QList<PageBounds> pages = pagesOf(book, pageCount);
        syncWait(logs.adoptLayout(pages));

        const std::optional<ReadingLog> stored = m_storage->getReadingLogForBook(m_bookId);
        QCOMPARE(stored->currentPage(), 7);
        QCOMPARE(stored->pageSummaries().size(), 8);
        QCOMPARE(stored->chatMessages().size(), 2);
        for (const PageSummary &summary : stored->pageSummaries())
            QCOMPARE(summary.hasRange(), placed);

        // Reading page 8: pages 6, 7 and 8 in full, the summaries before.
        const CompanionRequest request =
            assembleRequest(*logs.log(), book, pages, 7, std::nullopt, u"And now?"_s);
        QCOMPARE(request.summaries.isEmpty(), !placed);
        if (placed) {
            QCOMPARE(request.summaries,
                     u"<summaries>\n<pages from=\"1\" to=\"5\">Pages 1 to 5 in brief.</pages>\n"
                     u"</summaries>"_s);
        }
        QVERIFY(request.pages.startsWith(u"<page number=\"6\">"_s));
        QCOMPARE(request.turns.size(), 3u);
    }
};

QTEST_GUILESS_MAIN(TestOldDocuments)
#include "tst_olddocuments.moc"
