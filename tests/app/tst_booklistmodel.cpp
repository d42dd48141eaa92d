#include "library/booklistmodel.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

Book makeBook(const QString &id, const QString &title)
{
    return Book{id, title, u"Author of "_s + title, u"Text."_s, BookSource::file, std::nullopt, std::nullopt};
}

QStringList titles(const BookListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.data(model.index(row), BookListModel::TitleRole).toString());
    return result;
}

} // namespace

class TestBookListModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppState> m_state;

    void saveLog(const QString &bookId, int currentPage, std::optional<int> totalPages)
    {
        ReadingLog::Fields fields;
        fields.bookId = bookId;
        fields.currentPage = currentPage;
        fields.totalPages = totalPages;
        syncWait(m_state->storage().saveReadingLog(ReadingLog(fields)));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        auto storage =
            std::make_unique<StorageService>(m_dir->path(), std::make_shared<MemoryCredentialStore>());
        syncWait(storage->init());
        m_state = std::make_unique<AppState>(std::move(storage));
    }
    void cleanup() { m_state.reset(); }

    // Adding, opening and deleting a book each change one row, so the grid
    // keeps its other cards; the order then holds through a reload.
    void addsMovesAndDeletesAsSingleRows()
    {
        BooksNotifier &books = m_state->books();
        BookListModel model(books, m_state->storage());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &BookListModel::countChanged);

        syncWait(books.addBook(makeBook(u"b"_s, u"Bleak House"_s)));
        syncWait(books.addBook(makeBook(u"a"_s, u"Adam Bede"_s)));
        syncWait(books.addBook(makeBook(u"c"_s, u"Cranford"_s)));
        QCOMPARE(titles(model), (QStringList{u"Cranford"_s, u"Adam Bede"_s, u"Bleak House"_s}));
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(inserted.last().at(1).toInt(), 0);

        syncWait(books.markOpened(u"b"_s));
        QCOMPARE(titles(model), (QStringList{u"Bleak House"_s, u"Cranford"_s, u"Adam Bede"_s}));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().at(1).toInt(), 2); // from the last row
        QCOMPARE(moved.first().at(4).toInt(), 0); // to the first
        syncWait(books.markOpened(u"a"_s));
        QCOMPARE(titles(model), (QStringList{u"Adam Bede"_s, u"Bleak House"_s, u"Cranford"_s}));

        syncWait(books.deleteBook(u"b"_s));
        QCOMPARE(titles(model), (QStringList{u"Adam Bede"_s, u"Cranford"_s}));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(model.count(), 2);

        books.refresh();
        QCOMPARE(titles(model), (QStringList{u"Adam Bede"_s, u"Cranford"_s}));
        QCOMPARE(reset.size(), 0);
        QCOMPARE(count.size(), 4);
    }

    void rolesCarryTheBook()
    {
        Book book = makeBook(u"x"_s, u"Middlemarch"_s);
        book.coverUrl = u"https://example.org/cover.jpg"_s;
        syncWait(m_state->storage().saveBook(book));
        BookListModel model(m_state->books(), m_state->storage());
        const QModelIndex index = model.index(0);
        QCOMPARE(model.data(index, BookListModel::BookIdRole).toString(), u"x"_s);
        QCOMPARE(model.data(index, BookListModel::AuthorRole).toString(), u"Author of Middlemarch"_s);
        QCOMPARE(model.data(index, BookListModel::CoverUrlRole).toString(),
                 u"https://example.org/cover.jpg"_s);
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(BookListModel::TitleRole), QByteArray("title"));
        QCOMPARE(roles.value(BookListModel::ProgressRole), QByteArray("progress"));
        QCOMPARE(roles.value(BookListModel::CoverUrlRole), QByteArray("coverUrl"));
    }

    void progressText_data()
    {
        QTest::addColumn<bool>("hasLog");
        QTest::addColumn<int>("currentPage");
        QTest::addColumn<std::optional<int>>("totalPages");
        QTest::addColumn<QString>("text");
        QTest::newRow("no log") << false << 0 << std::optional<int>() << QString();
        QTest::newRow("never paginated") << true << 0 << std::optional<int>() << QString();
        QTest::newRow("zero pages") << true << 0 << std::optional<int>(0) << QString();
        QTest::newRow("first page") << true << 0 << std::optional<int>(240) << u"Page 1 of 240"_s;
        QTest::newRow("page 13") << true << 12 << std::optional<int>(240) << u"Page 13 of 240"_s;
        QTest::newRow("last page") << true << 8 << std::optional<int>(9) << u"Page 9 of 9"_s;
    }
    void progressText()
    {
        QFETCH(bool, hasLog);
        QFETCH(int, currentPage);
        QFETCH(std::optional<int>, totalPages);
        QFETCH(QString, text);
        syncWait(m_state->storage().saveBook(makeBook(u"x"_s, u"Middlemarch"_s)));
        if (hasLog)
            saveLog(u"x"_s, currentPage, totalPages);
        BookListModel model(m_state->books(), m_state->storage());
        QCOMPARE(model.data(model.index(0), BookListModel::ProgressRole).toString(), text);
    }

    void refreshingProgressReadsTheLogAgain()
    {
        syncWait(m_state->storage().saveBook(makeBook(u"x"_s, u"Middlemarch"_s)));
        saveLog(u"x"_s, 0, 50);
        BookListModel model(m_state->books(), m_state->storage());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const ReadingLog log = *m_state->storage().getReadingLogForBook(u"x"_s);
        ReadingLog moved = log;
        moved.setCurrentPage(20);
        syncWait(m_state->storage().saveReadingLog(moved));
        model.refreshProgress();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{BookListModel::ProgressRole});
        QCOMPARE(model.data(model.index(0), BookListModel::ProgressRole).toString(), u"Page 21 of 50"_s);
    }
};

QTEST_GUILESS_MAIN(TestBookListModel)
#include "tst_booklistmodel.moc"
