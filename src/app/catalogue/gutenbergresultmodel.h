#pragma once

#include "catalogue/gutenbergbook.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The entries of the last catalogue answer as rows for the result list, in
// the order the catalogue gave them.
class GutenbergResultModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The catalogue screen's controller makes its result list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TitleRole,
        AuthorRole,
        CoverUrlRole,
    };
    Q_ENUM(Role)

    explicit GutenbergResultModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(m_entries.size()); }
    // The entry of a row, or nullptr outside the list.
    [[nodiscard]] const GutenbergBook *entryAt(int row) const;
    [[nodiscard]] const QList<GutenbergBook> &entries() const { return m_entries; }

    // Shows another answer. The same list again changes nothing, so the
    // cards (and the one showing a download) stay as they are.
    void setEntries(const QList<GutenbergBook> &entries);

Q_SIGNALS:
    void countChanged();

private:
    QList<GutenbergBook> m_entries;
};
