#pragma once

#include "models/book.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

class BooksNotifier;
class StorageService;

// The library's books as rows for the grid, in the notifier's order. A
// book added, deleted or moved to the front becomes one inserted, removed
// or moved row, so the grid keeps its place and its other cards.
class BookListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library screen's controller makes its book list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        BookIdRole = Qt::UserRole + 1,
        TitleRole,
        AuthorRole,
        CoverUrlRole,
        // "Page 13 of 240", or empty without a page count
        ProgressRole,
    };
    Q_ENUM(Role)

    BookListModel(BooksNotifier &books, StorageService &storage, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    // The book of a row, or nullptr outside the list.
    [[nodiscard]] const Book *bookAt(int row) const;
    // The listed book with this id, or nullptr.
    [[nodiscard]] const Book *bookWithId(const QString &bookId) const;

    // The reading progress of a book as the card shows it: "Page " and the
    // current page plus one, " of " and the page count, when the book has a
    // reading log with a page count above 0; otherwise empty.
    [[nodiscard]] static QString progressText(const StorageService &storage, const QString &bookId);

public Q_SLOTS:
    // Reads every card's progress again, e.g. when the library shows again
    // after the reader.
    void refreshProgress();

Q_SIGNALS:
    void countChanged();

private:
    void follow();
    [[nodiscard]] static std::optional<std::pair<int, int>> singleMove(const QStringList &before,
                                                                       const QStringList &after);

    BooksNotifier &m_books;
    StorageService &m_storage;
    // The notifier's list as last seen; its texts are shared, not copied.
    QList<Book> m_rows;
};
